/*
 * Pins the index arithmetic of a tree stored as an array, with leaves on even indices and parents
 * on odd ones. Small trees are checked against tables worked out by hand, then the largest allowed
 * leaf count is tried for overflow. Relations that do not exist, such as the parent of the root,
 * must throw instead of returning some index.
 */
#include "mls/common/bytes.h"
#include "mls/tree/tree_math.h"

#include <gtest/gtest.h>

using namespace mls;
using namespace mls::tree;

namespace {

// Unwraps the indices so that they compare with, and print like, the plain numbers in the tables.
std::vector<uint32_t> values(const std::vector<NodeIndex>& nodes) {
    std::vector<uint32_t> out;
    for (NodeIndex n : nodes)
        out.push_back(n.value());
    return out;
}

// Paths of an 8-leaf tree (root 7), worked out by hand from the tree's picture.
TEST(TreeMath, DirectPathAndCopathClimbToTheRoot) {
    struct Case {
        uint32_t node;
        std::vector<uint32_t> directPath;
        std::vector<uint32_t> copath;
    };
    // A direct path leaves out the node itself and ends with the root. The copath holds the
    // sibling at each step: from node 0 that is 2, then 5 beside 1, then 11 beside 3. The root has
    // neither.
    const Case cases[] = {
        {0, {1, 3, 7}, {2, 5, 11}},
        {14, {13, 11, 7}, {12, 9, 3}},
        {5, {3, 7}, {1, 11}},
        {7, {}, {}},
    };
    const LeafCount n(8);
    for (const auto& c : cases) {
        EXPECT_EQ(values(directPath(NodeIndex(c.node), n)), c.directPath) << c.node;
        EXPECT_EQ(values(copath(NodeIndex(c.node), n)), c.copath) << c.node;
    }
}

TEST(TreeMath, CommonAncestorIsTheLowestSharedNode) {
    struct Case {
        uint32_t x, y, ancestor;
    };
    // Where one node lies above the other, the upper one is the answer in either argument order,
    // and a node is its own ancestor: 3 and 4 give 3, 6 and 6 give 6.
    const Case cases[] = {
        {0, 2, 1}, {0, 4, 3}, {2, 12, 7}, {8, 14, 11}, {3, 4, 3}, {4, 3, 3}, {6, 6, 6}, {1, 5, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commonAncestor(NodeIndex(c.x), NodeIndex(c.y)).value(), c.ancestor)
            << c.x << "," << c.y;
    // The second argument is the top of the subtree: node 3 spans nodes 0 to 6, node 4 just
    // itself.
    EXPECT_TRUE(inSubtree(NodeIndex(4), NodeIndex(3)));
    EXPECT_FALSE(inSubtree(NodeIndex(3), NodeIndex(4)));
}

TEST(TreeMath, LeafCountsThatAreNotFullTreesAreRefused) {
    for (uint32_t bad : {0u, 3u, 5u, 6u, 1000u, (1u << 31) + 1})
        EXPECT_FALSE(isValidLeafCount(LeafCount(bad))) << bad;
    EXPECT_TRUE(isValidLeafCount(LeafCount(1u << 31)));
    EXPECT_THROW(root(LeafCount(3)), InternalError);
    // Rounds up to a power of two and leaves a count that already is one alone.
    EXPECT_EQ(fullLeafCount(5).value(), 8u);
    EXPECT_EQ(fullLeafCount(8).value(), 8u);
}

// The largest tree still fits 32-bit node indices.
TEST(TreeMath, LargestTreeDoesNotOverflow) {
    const LeafCount n(1u << 31);
    // 2^31 leaves make 2^32 - 1 nodes, so the last index is 0xfffffffe, and there are 31 levels
    // above a leaf.
    EXPECT_EQ(nodeWidth(n), 0xfffffffeu + 1u);
    EXPECT_EQ(root(n).value(), (1u << 31) - 1);
    const NodeIndex lastLeaf(0xfffffffeu);
    EXPECT_EQ(directPath(lastLeaf, n).back(), root(n));
    EXPECT_EQ(directPath(lastLeaf, n).size(), 31u);
}

TEST(TreeMath, AskingForRelationsThatDoNotExistIsABug) {
    // Four leaves give nodes 0 to 6 with root 3. Even nodes have no children, and odd ones are not
    // leaves.
    const LeafCount n(4);
    EXPECT_THROW(left(NodeIndex(2)), InternalError);
    EXPECT_THROW(right(NodeIndex(0)), InternalError);
    EXPECT_THROW(parent(NodeIndex(3), n), InternalError);
    EXPECT_THROW(sibling(NodeIndex(3), n), InternalError);
    EXPECT_THROW(parent(NodeIndex(7), n), InternalError); // outside a 4-leaf tree
    EXPECT_THROW(toLeaf(NodeIndex(1)), InternalError);
    EXPECT_EQ(toLeaf(NodeIndex(6)), LeafIndex(3));
}

} // namespace
