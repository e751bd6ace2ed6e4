/*
 * Checks how the tree converts to and from its wire form, grows and shrinks, keeps its hashes
 * current and resolves nodes. Trees are built either by adding leaves one by one or from a
 * hand-written node array, in which even positions are leaves and odd positions are parents, so
 * leaf i is node 2i. Hash tests rebuild a tree from its wire form and use the freshly computed
 * hash as the reference for one that may come from the cache.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/validation.h"
#include "support/default_suite.h"

#include <gtest/gtest.h>

namespace {

using namespace mls;
using tree::Tree;

using testsupport::suite;

// Leaves told apart by their keys; nothing here checks signatures.
LeafNode leafNamed(uint8_t n) {
    LeafNode l;
    l.content.encryptionKey = Bytes(32, n);
    // The offset keeps a leaf's signature key different from its encryption key.
    l.content.signatureKey = Bytes(32, static_cast<uint8_t>(n + 100));
    l.content.credential = Credential{BasicCredential{Bytes{n}}};
    l.content.source = Lifetime{0, 1};
    return l;
}

Node parentNode(uint8_t n, std::vector<LeafIndex> unmerged = {}) {
    return Node{ParentNode{Bytes(32, static_cast<uint8_t>(200 + n)), {}, std::move(unmerged)}};
}

Tree treeOf(uint32_t leaves) {
    // A tree starts with one leaf, so the loop begins at 1 and leaf i is named i.
    Tree t(leafNamed(0));
    for (uint32_t i = 1; i < leaves; ++i)
        t.addLeaf(leafNamed(static_cast<uint8_t>(i)));
    return t;
}

TEST(RatchetTree, SerialisedTreeIsRefusedWhenEmptyEndingBlankOrMisplaced) {
    struct Case {
        const char* name;
        RatchetTree wire;
    };
    // Each array breaks one rule: the last node is blank, a parent stands at even position 0, or a
    // leaf stands at odd position 1.
    RatchetTree endsBlank;
    endsBlank.nodes = {Node{leafNamed(0)}, std::nullopt};
    RatchetTree parentAtLeaf;
    parentAtLeaf.nodes = {parentNode(0)};
    RatchetTree leafAtParent;
    leafAtParent.nodes = {Node{leafNamed(0)}, Node{leafNamed(1)}, Node{leafNamed(2)}};
    for (const Case& c :
         {Case{"empty", {}}, Case{"ends in a blank", endsBlank},
          Case{"parent at a leaf slot", parentAtLeaf}, Case{"leaf at a parent slot", leafAtParent}})
        EXPECT_THROW(Tree::fromWire(c.wire), ProtocolError) << c.name;
}

TEST(RatchetTree, WireFormDropsTrailingBlanksAndPadsBack) {
    Tree t = treeOf(3); // four leaf slots, the last blank
    EXPECT_EQ(t.leafCount(), LeafCount(4));
    const RatchetTree wire = t.toWire();
    // Four leaf slots make seven nodes. Node 6 is the blank leaf 3 and node 5 its parent, which
    // adding leaves never filled, so five nodes remain on the wire.
    EXPECT_EQ(wire.nodes.size(), 5u);
    const Tree back = Tree::fromWire(wire);
    EXPECT_EQ(back.leafCount(), LeafCount(4));
    EXPECT_EQ(back, t);
    EXPECT_EQ(back.treeHash(suite()), t.treeHash(suite()));
}

TEST(RatchetTree, AddFillsLeftmostBlankThenDoublesAndKeepsUnmergedSorted) {
    RatchetTree wire;
    // Leaves 0..3 with leaf 1 blank, and a root holding unmerged leaf 3.
    wire.nodes = {
        Node{leafNamed(0)}, std::nullopt, std::nullopt,      parentNode(3, {LeafIndex(3)}),
        Node{leafNamed(2)}, std::nullopt, Node{leafNamed(3)}};
    Tree t = Tree::fromWire(wire);
    // Leaf 1 lands below the filled root, which must list it as unmerged, ahead of the 3 already
    // there.
    EXPECT_EQ(t.addLeaf(leafNamed(9)), LeafIndex(1));
    EXPECT_EQ(t.parent(NodeIndex(3))->unmergedLeaves,
              (std::vector<LeafIndex>{LeafIndex(1), LeafIndex(3)}))
        << "unmerged leaves must stay in ascending order";
    // No blank slot is left, so the four slots become eight. Node 3 now covers just the left half,
    // leaves 0 to 3, and must not list leaf 4.
    EXPECT_EQ(t.addLeaf(leafNamed(10)), LeafIndex(4));
    EXPECT_EQ(t.leafCount(), LeafCount(8));
    EXPECT_EQ(t.parent(NodeIndex(3))->unmergedLeaves.size(), 2u)
        << "a leaf outside the subtree was recorded as unmerged";
}

TEST(RatchetTree, RemoveBlanksThePathAndTruncatesOnlyBlankRightHalves) {
    Tree t = treeOf(5); // eight leaf slots
    EXPECT_EQ(t.leafCount(), LeafCount(8));
    t.removeLeaf(LeafIndex(4));
    EXPECT_EQ(t.leafCount(), LeafCount(4));
    t.removeLeaf(LeafIndex(1));
    EXPECT_EQ(t.leafCount(), LeafCount(4)) << "a right half with members was dropped";
    // Leaf 2 still holds the right half after this removal. Removing it next cuts four slots to
    // two, and then to one because leaf 1 is already blank.
    t.removeLeaf(LeafIndex(3));
    t.removeLeaf(LeafIndex(2));
    EXPECT_EQ(t.leafCount(), LeafCount(1));
    EXPECT_THROW(t.removeLeaf(LeafIndex(1)), ProtocolError);
}

TEST(RatchetTree, CachedHashesFollowEveryChange) {
    Tree t = treeOf(4);
    // Hashing before the change fills the cache, so a stale entry on the path of leaf 2 would show
    // up in the next hash.
    const Bytes before = t.treeHash(suite());
    t.updateLeaf(LeafIndex(2), leafNamed(42));
    const Bytes afterUpdate = t.treeHash(suite());
    EXPECT_NE(afterUpdate, before);
    // A tree rebuilt from its wire form, with nothing cached, hashes the same.
    EXPECT_EQ(Tree::fromWire(t.toWire()).treeHash(suite()), afterUpdate);
    t.removeLeaf(LeafIndex(3));
    EXPECT_EQ(Tree::fromWire(t.toWire()).treeHash(suite()), t.treeHash(suite()));
}

// Four leaves with a filled parent on each side, a blank parent, and an unmerged leaf.
Tree mixedTree() {
    RatchetTree wire;
    wire.nodes = {
        Node{leafNamed(0)}, parentNode(1), Node{leafNamed(1)}, parentNode(3, {LeafIndex(2)}),
        Node{leafNamed(2)}, std::nullopt,  Node{leafNamed(3)}};
    return Tree::fromWire(wire);
}

// Kept hashes are taken only once they prove to be this tree's own; whatever is wrong with them,
// the tree then still hashes itself correctly.
TEST(RatchetTree, KeptNodeHashesAreTakenOnlyWhenTheyCheckOut) {
    // The one-leaf tree is the edge case in which the root is itself a leaf and there is a single
    // hash.
    for (const Tree& original : {mixedTree(), treeOf(1)}) {
        const Bytes root = original.treeHash(suite());
        const Bytes kept = original.nodeHashes(suite());
        // The hashes lie end to end in node order, so node x starts at x times nh(). With 32-byte
        // hashes, seven nodes take 224 bytes.
        ASSERT_EQ(kept.size(), original.nodeCount() * suite().nh());

        Tree loaded = Tree::fromWire(original.toWire());
        EXPECT_TRUE(loaded.adoptNodeHashes(suite(), kept, root));
        EXPECT_EQ(loaded.treeHash(suite()), root);
        for (uint32_t x = 0; x < original.nodeCount(); ++x)
            EXPECT_EQ(loaded.nodeHash(suite(), NodeIndex(x)),
                      original.nodeHash(suite(), NodeIndex(x)));
        // Adopted hashes are invalidated by a change like computed ones.
        loaded.updateLeaf(LeafIndex(0), leafNamed(42));
        EXPECT_EQ(loaded.treeHash(suite()), Tree::fromWire(loaded.toWire()).treeHash(suite()));

        struct Case {
            std::string what;
            Bytes hashes;
            Bytes root;
        };
        auto flipped = [&](uint32_t node) {
            Bytes b = kept;
            // Flips one bit inside the chosen node's hash; for node 3 and 32-byte hashes that is
            // byte 101.
            b[node * suite().nh() + 5] ^= 0x01;
            return b;
        };
        std::vector<Case> cases = {
            {"another root", kept, Bytes(suite().nh(), 7)},
            {"one byte short", Bytes(kept.begin(), kept.end() - 1), root},
            {"none", {}, root},
        };
        // Blank nodes are included, since they have a hash in the list too.
        for (uint32_t x = 0; x < original.nodeCount(); ++x)
            cases.push_back({"changed hash of node " + std::to_string(x), flipped(x), root});
        for (const auto& c : cases) {
            // A fresh tree for each case, so nothing kept from an earlier attempt can affect the
            // result.
            Tree t = Tree::fromWire(original.toWire());
            EXPECT_FALSE(t.adoptNodeHashes(suite(), c.hashes, c.root)) << c.what;
            // Compared with the real root, not c.root: a refused list must leave no trace in the
            // tree's own hash.
            EXPECT_EQ(t.treeHash(suite()), root) << c.what;
        }
    }
}

TEST(RatchetTree, ResolutionSkipsExcludedLeavesAndListsUnmerged) {
    RatchetTree wire;
    wire.nodes = {Node{leafNamed(0)}, parentNode(1, {LeafIndex(1)}), Node{leafNamed(1)}};
    const Tree t = Tree::fromWire(wire);
    // A filled parent stands for its subtree except for its unmerged leaves, so node 1 is followed
    // by node 2, which is leaf 1. Excluding leaf 1 leaves node 1 alone, and resolving the excluded
    // leaf itself gives nothing.
    EXPECT_EQ(t.resolution(NodeIndex(1)), (std::vector<NodeIndex>{NodeIndex(1), NodeIndex(2)}));
    EXPECT_EQ(t.resolution(NodeIndex(1), {LeafIndex(1)}), (std::vector<NodeIndex>{NodeIndex(1)}));
    EXPECT_TRUE(t.resolution(NodeIndex(2), {LeafIndex(1)}).empty());
}

} // namespace
