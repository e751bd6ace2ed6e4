/*
 * Checks node arithmetic for a tree of a given leaf count: its width, its root, and the left,
 * right, parent and sibling of each node. The scalar values come first because the width fixes the
 * expected list length and the root decides which nodes have no parent or sibling. One comparison
 * loop serves the four relations, each passed in as a function that returns nothing where the file
 * should hold null.
 */
#include "mls/tools/check_support.h"
#include "mls/tree/tree_math.h"

#include <functional>
#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict compareNodes(const Json& testCase, std::string_view name, uint32_t width,
                     const std::function<std::optional<uint32_t>(NodeIndex)>& compute) {
    const Json& list = field(testCase, name);
    if (!list.is_array())
        throw FieldError(std::string(name) + ": not an array");
    if (list.size() != width)
        return std::string(name) + ": expected " + std::to_string(width) + " entries, got " +
               std::to_string(list.size());
    for (uint32_t i = 0; i < width; ++i) {
        const std::string entry = std::string(name) + "[" + std::to_string(i) + "]";
        const std::optional<uint64_t> want = optionalUint(list[i], entry);
        const std::optional<uint32_t> got = compute(NodeIndex(i));
        // The computed value is widened so that both sides have the same optional type. Two absent
        // values are equal, and a null against a number is a mismatch.
        if (want != (got ? std::optional<uint64_t>(*got) : std::nullopt)) {
            auto show = [](const auto& v) { return v ? std::to_string(*v) : std::string("null"); };
            return entry + ": expected " + show(want) + ", got " + show(got);
        }
    }
    return std::nullopt;
}

// A tree that is not full does not arise in RFC 9420, but a file may still list one; its values
// then follow Appendix C's formulas literally, which agree with the engine on full trees.
uint32_t literalParent(uint32_t x) {
    // For node 5, level k is 1 and bit b is (5 >> 2) & 1 = 1, so the result is (5 | 2) ^ (1 << 2)
    // = 7 ^ 4 = 3. No tree size is involved: with 3 leaves, node 4 gets parent 5 although the last
    // node is 4.
    const uint32_t k = tree::level(NodeIndex(x));
    const uint32_t b = (x >> (k + 1)) & 1u;
    return (x | (uint32_t{1} << k)) ^ (b << (k + 1));
}

Verdict verifyTreeMath(const Json& testCase) {
    const uint64_t leaves = uintField(testCase, "n_leaves");
    if (leaves == 0 || leaves > (uint64_t{1} << 31))
        return "n_leaves: " + std::to_string(leaves) + " is outside 1 to 2^31";
    const LeafCount n(static_cast<uint32_t>(leaves));
    const bool full = tree::isValidLeafCount(n);
    // Three leaves give 2 * 2 + 1 = 5 nodes. At the limit of 2^31 leaves the result is 2^32 - 1,
    // which still fits in uint32_t.
    const uint32_t width = 2 * (n.value() - 1) + 1;
    if (full && tree::nodeWidth(n) != width)
        return "n_nodes: engine width disagrees";
    if (uintField(testCase, "n_nodes") != width)
        return "n_nodes: expected " + std::to_string(uintField(testCase, "n_nodes")) + ", got " +
               std::to_string(width);
    // With 3 leaves the width is 5, log2 rounds down to 2, and the root is 4 - 1 = 3.
    const NodeIndex root = full ? tree::root(n) : NodeIndex((uint32_t{1} << tree::log2(width)) - 1);
    if (uintField(testCase, "root") != root.value())
        return "root: expected " + std::to_string(uintField(testCase, "root")) + ", got " +
               std::to_string(root.value());
    auto parentOf = [&](NodeIndex x) {
        return full ? tree::parent(x, n).value() : literalParent(x.value());
    };
    // Each list's length is checked before any node is computed, so a huge declared tree costs
    // nothing.
    using Fn = std::function<std::optional<uint32_t>(NodeIndex)>;
    const std::pair<const char*, Fn> relations[] = {
        {"left",
         [](NodeIndex x) -> std::optional<uint32_t> {
             if (tree::isLeaf(x))
                 return std::nullopt;
             return tree::left(x).value();
         }},
        {"right",
         [](NodeIndex x) -> std::optional<uint32_t> {
             if (tree::isLeaf(x))
                 return std::nullopt;
             return tree::right(x).value();
         }},
        {"parent",
         [&](NodeIndex x) -> std::optional<uint32_t> {
             if (x == root)
                 return std::nullopt;
             return parentOf(x);
         }},
        {"sibling",
         [&](NodeIndex x) -> std::optional<uint32_t> {
             if (x == root)
                 return std::nullopt;
             if (full)
                 return tree::sibling(x, n).value();
             const NodeIndex p(parentOf(x));
             // A node below its parent's index is the left child, so its sibling is the right one,
             // and the reverse.
             return (x < p ? tree::right(p) : tree::left(p)).value();
         }},
    };
    for (const auto& [name, fn] : relations) {
        if (Verdict v = compareNodes(testCase, name, width, fn))
            return v;
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"tree-math", {}, {"n_leaves", "n_nodes", "root"}, &verifyTreeMath});

} // namespace mls::vectors
