#include "mls/tools/check_support.h"
#include "mls/tree/tree_math.h"

#include <functional>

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
        if (want != (got ? std::optional<uint64_t>(*got) : std::nullopt)) {
            auto show = [](const auto& v) { return v ? std::to_string(*v) : std::string("null"); };
            return entry + ": expected " + show(want) + ", got " + show(got);
        }
    }
    return std::nullopt;
}

Verdict verifyTreeMath(const Json& testCase) {
    const uint64_t leaves = uintField(testCase, "n_leaves");
    if (leaves > UINT32_MAX || !tree::isValidLeafCount(LeafCount(static_cast<uint32_t>(leaves))))
        return "n_leaves: " + std::to_string(leaves) + " is not a power of two";
    const LeafCount n(static_cast<uint32_t>(leaves));
    const uint32_t width = tree::nodeWidth(n);
    if (uintField(testCase, "n_nodes") != width)
        return "n_nodes: expected " + std::to_string(uintField(testCase, "n_nodes")) + ", got " +
               std::to_string(width);
    const NodeIndex root = tree::root(n);
    if (uintField(testCase, "root") != root.value())
        return "root: expected " + std::to_string(uintField(testCase, "root")) + ", got " +
               std::to_string(root.value());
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
             return tree::parent(x, n).value();
         }},
        {"sibling",
         [&](NodeIndex x) -> std::optional<uint32_t> {
             if (x == root)
                 return std::nullopt;
             return tree::sibling(x, n).value();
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
