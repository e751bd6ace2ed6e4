/*
 * Applies one add, update or remove proposal to a decoded ratchet tree and checks the outcome. The
 * tree is changed in place between two rounds of comparison: its hash before, then its encoded
 * form and hash after.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/messages/proposals.h"
#include "mls/tools/check_support.h"
#include "mls/tree/ratchet_tree.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict verifyTreeOperations(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));
    tree::Tree t =
        tree::Tree::fromWire(codec::decodeAll<RatchetTree>(hexField(testCase, "tree_before")));
    // Checked before the proposal is applied, so a decoding or hashing fault is not blamed on the
    // operation.
    if (Verdict v = compareBytes("tree_hash_before", t.treeHash(suite),
                                 hexField(testCase, "tree_hash_before")))
        return v;

    const Proposal proposal = codec::decodeAll<Proposal>(hexField(testCase, "proposal"));
    const LeafIndex sender(static_cast<uint32_t>(uintField(testCase, "proposal_sender")));
    // Only an update uses the sender, since it replaces the sender's own leaf; a remove names its
    // target, and an add carries just the new leaf.
    if (const auto* add = std::get_if<Add>(&proposal.content))
        t.addLeaf(add->keyPackage.tbs.leafNode);
    else if (const auto* update = std::get_if<Update>(&proposal.content))
        t.updateLeaf(sender, update->leafNode);
    else if (const auto* remove = std::get_if<Remove>(&proposal.content))
        t.removeLeaf(remove->removed);
    else
        return "proposal: not an add, update or remove";

    // Comparing the encoded bytes covers the whole tree, and doing so before the hash shows
    // whether the structure or only the hashing differs.
    if (Verdict v = compareBytes("tree_after", codec::encodeToBytes(t.toWire()),
                                 hexField(testCase, "tree_after")))
        return v;
    return compareBytes("tree_hash_after", t.treeHash(suite),
                        hexField(testCase, "tree_hash_after"));
}

} // namespace

MLS_VECTOR_KIND({"tree-operations",
                 {},
                 {"tree_before", "proposal", "proposal_sender", "tree_after"},
                 &verifyTreeOperations});

} // namespace mls::vectors
