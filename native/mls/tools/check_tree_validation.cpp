/*
 * Validates a decoded ratchet tree against recorded values and then against its own contents. Node
 * by node it compares the tree hash and the resolution, and afterwards it checks the parent hashes
 * of the tree and the signature of each member's leaf.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/tools/check_support.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/validation.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict verifyTreeValidation(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));
    const tree::Tree t =
        tree::Tree::fromWire(codec::decodeAll<RatchetTree>(hexField(testCase, "tree")));
    const Bytes groupId = hexField(testCase, "group_id");

    const Json& hashes = field(testCase, "tree_hashes");
    const Json& resolutions = field(testCase, "resolutions");
    // Both lists hold one entry per node, blank ones included, and this check keeps the indexing
    // below in range.
    if (hashes.size() != t.nodeCount() || resolutions.size() != t.nodeCount())
        return "tree_hashes/resolutions: expected " + std::to_string(t.nodeCount()) + " entries";
    for (uint32_t i = 0; i < t.nodeCount(); ++i) {
        const std::string at = "[" + std::to_string(i) + "]";
        if (Verdict v = compareBytes("tree_hashes" + at, t.nodeHash(suite, NodeIndex(i)),
                                     fromHex(hashes[i].get<std::string>())))
            return v;
        std::vector<uint64_t> want;
        for (const Json& n : resolutions[i])
            want.push_back(n.get<uint64_t>());
        std::vector<uint64_t> got;
        for (NodeIndex n : t.resolution(NodeIndex(i)))
            got.push_back(n.value());
        // Order counts as well as content: a resolution of 0, 2 does not match a recorded 2, 0.
        if (got != want)
            return "resolutions" + at + ": differs";
    }
    if (!t.parentHashesValid(suite))
        return "parent hashes do not verify";
    for (LeafIndex i : t.memberLeaves()) {
        // The group id and leaf index are passed because signatures on leaves from updates and
        // commits cover them. The dereference relies on memberLeaves yielding only occupied
        // leaves.
        if (!tree::leafSignatureValid(suite, *t.leaf(i), groupId, i))
            return "leaf " + std::to_string(i.value()) + ": signature does not verify";
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"tree-validation",
                 {},
                 {"tree", "group_id", "tree_hashes", "resolutions"},
                 &verifyTreeValidation});

} // namespace mls::vectors
