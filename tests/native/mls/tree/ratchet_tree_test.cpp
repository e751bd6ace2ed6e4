#include "mls/crypto/cipher_suite.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/validation.h"

#include <gtest/gtest.h>

namespace {

using namespace mls;
using tree::Tree;

const CipherSuite& suite() {
    static const CipherSuite s(kSuiteX25519Aes128GcmSha256Ed25519);
    return s;
}

// Leaves told apart by their keys; nothing here checks signatures.
LeafNode leafNamed(uint8_t n) {
    LeafNode l;
    l.content.encryptionKey = Bytes(32, n);
    l.content.signatureKey = Bytes(32, static_cast<uint8_t>(n + 100));
    l.content.credential = Credential{BasicCredential{Bytes{n}}};
    l.content.source = Lifetime{0, 1};
    return l;
}

Node parentNode(uint8_t n, std::vector<LeafIndex> unmerged = {}) {
    return Node{ParentNode{Bytes(32, static_cast<uint8_t>(200 + n)), {}, std::move(unmerged)}};
}

Tree treeOf(uint32_t leaves) {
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
    EXPECT_EQ(t.addLeaf(leafNamed(9)), LeafIndex(1));
    EXPECT_EQ(t.parent(NodeIndex(3))->unmergedLeaves,
              (std::vector<LeafIndex>{LeafIndex(1), LeafIndex(3)}))
        << "unmerged leaves must stay in ascending order";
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
    t.removeLeaf(LeafIndex(3));
    t.removeLeaf(LeafIndex(2));
    EXPECT_EQ(t.leafCount(), LeafCount(1));
    EXPECT_THROW(t.removeLeaf(LeafIndex(1)), ProtocolError);
}

TEST(RatchetTree, CachedHashesFollowEveryChange) {
    Tree t = treeOf(4);
    const Bytes before = t.treeHash(suite());
    t.updateLeaf(LeafIndex(2), leafNamed(42));
    const Bytes afterUpdate = t.treeHash(suite());
    EXPECT_NE(afterUpdate, before);
    // A tree rebuilt from its wire form, with nothing cached, hashes the same.
    EXPECT_EQ(Tree::fromWire(t.toWire()).treeHash(suite()), afterUpdate);
    t.removeLeaf(LeafIndex(3));
    EXPECT_EQ(Tree::fromWire(t.toWire()).treeHash(suite()), t.treeHash(suite()));
}

TEST(RatchetTree, ResolutionSkipsExcludedLeavesAndListsUnmerged) {
    RatchetTree wire;
    wire.nodes = {Node{leafNamed(0)}, parentNode(1, {LeafIndex(1)}), Node{leafNamed(1)}};
    const Tree t = Tree::fromWire(wire);
    EXPECT_EQ(t.resolution(NodeIndex(1)), (std::vector<NodeIndex>{NodeIndex(1), NodeIndex(2)}));
    EXPECT_EQ(t.resolution(NodeIndex(1), {LeafIndex(1)}), (std::vector<NodeIndex>{NodeIndex(1)}));
    EXPECT_TRUE(t.resolution(NodeIndex(2), {LeafIndex(1)}).empty());
}

} // namespace
