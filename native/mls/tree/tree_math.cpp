/*
 * Index arithmetic for a full binary tree stored in an array, where even indices are leaves and a
 * node's level is its number of trailing one bits. Children, parents and paths follow from
 * flipping bits near that level, with no stored links. Functions that take a leaf count need a
 * power of two and throw InternalError otherwise.
 */
#include "mls/tree/tree_math.h"

#include "mls/common/bytes.h"

namespace mls::tree {

namespace {

void requireValid(LeafCount n) {
    if (!isValidLeafCount(n))
        throw InternalError("leaf count is not a power of two");
}

void requireInTree(NodeIndex x, LeafCount n) {
    if (x.value() >= nodeWidth(n))
        throw InternalError("node index outside the tree");
}

} // namespace

uint32_t log2(uint32_t x) {
    uint32_t k = 0;
    while ((x >> k) > 1)
        ++k;
    return k;
}

uint32_t level(NodeIndex x) {
    uint32_t k = 0;
    // The bound stops the shift before it reaches 32, which would be undefined for a 32-bit value.
    while (k < 32 && ((x.value() >> k) & 1u) == 1)
        ++k;
    return k;
}

LeafIndex toLeaf(NodeIndex x) {
    if (!isLeaf(x))
        throw InternalError("parent node used as a leaf");
    return LeafIndex(x.value() / 2);
}

bool isValidLeafCount(LeafCount n) {
    const uint32_t v = n.value();
    // A power of two has a single bit set, so v & (v - 1) is zero; zero passes that test too and
    // is excluded separately.
    return v != 0 && (v & (v - 1)) == 0 && v <= (uint32_t{1} << 31);
}

uint32_t nodeWidth(LeafCount n) {
    requireValid(n);
    return 2 * (n.value() - 1) + 1;
}

LeafCount fullLeafCount(uint32_t leaves) {
    if (leaves == 0 || leaves > (uint32_t{1} << 31))
        throw InternalError("leaf count out of range");
    uint32_t n = 1;
    while (n < leaves)
        n <<= 1;
    return LeafCount(n);
}

NodeIndex root(LeafCount n) {
    // Four leaves give 7 nodes, log2 is 2, and the root is 4 - 1 = 3.
    return NodeIndex((uint32_t{1} << log2(nodeWidth(n))) - 1);
}

NodeIndex left(NodeIndex x) {
    const uint32_t k = level(x);
    if (k == 0)
        throw InternalError("leaf node has no children");
    return NodeIndex(x.value() ^ (uint32_t{1} << (k - 1)));
}

NodeIndex right(NodeIndex x) {
    const uint32_t k = level(x);
    if (k == 0)
        throw InternalError("leaf node has no children");
    // For node 3, at level 2, left flips 2 to give 1 and right flips 6 to give 5.
    return NodeIndex(x.value() ^ (uint32_t{3} << (k - 1)));
}

NodeIndex parent(NodeIndex x, LeafCount n) {
    requireInTree(x, n);
    if (x == root(n))
        throw InternalError("root node has no parent");
    const uint32_t k = level(x);
    const uint32_t b = (x.value() >> (k + 1)) & 1u;
    // For node 5 with four leaves, k and b are 1: 5 | 2 is 7, and flipping 4 gives 3.
    return NodeIndex((x.value() | (uint32_t{1} << k)) ^ (b << (k + 1)));
}

NodeIndex sibling(NodeIndex x, LeafCount n) {
    const NodeIndex p = parent(x, n);
    return x < p ? right(p) : left(p);
}

// Runs bottom up, leaves out x itself and ends with the root; for the root it is empty.
std::vector<NodeIndex> directPath(NodeIndex x, LeafCount n) {
    requireInTree(x, n);
    std::vector<NodeIndex> path;
    const NodeIndex r = root(n);
    while (x != r) {
        x = parent(x, n);
        path.push_back(x);
    }
    return path;
}

std::vector<NodeIndex> copath(NodeIndex x, LeafCount n) {
    requireInTree(x, n);
    std::vector<NodeIndex> out;
    const NodeIndex r = root(n);
    while (x != r) {
        out.push_back(sibling(x, n));
        x = parent(x, n);
    }
    return out;
}

NodeIndex commonAncestor(NodeIndex x, NodeIndex y) {
    const uint32_t lx = level(x) + 1;
    const uint32_t ly = level(y) + 1;
    const uint64_t xv = x.value();
    const uint64_t yv = y.value();
    // Covers one node lying in the other's subtree, including x equal to y, so the loop below runs
    // at least once and k - 1 cannot wrap.
    if (lx <= ly && (xv >> ly) == (yv >> ly))
        return y;
    if (ly <= lx && (xv >> lx) == (yv >> lx))
        return x;
    uint64_t xn = xv;
    uint64_t yn = yv;
    uint32_t k = 0;
    while (xn != yn) {
        xn >>= 1;
        yn >>= 1;
        ++k;
    }
    // The shared prefix is followed by a zero and k - 1 ones. Nodes 0 and 5 meet after three
    // shifts, giving 0 + 4 - 1 = 3.
    return NodeIndex(static_cast<uint32_t>((xn << k) + (uint64_t{1} << (k - 1)) - 1));
}

bool inSubtree(NodeIndex x, NodeIndex ancestor) {
    // A node counts as inside its own subtree.
    return commonAncestor(x, ancestor) == ancestor;
}

} // namespace mls::tree
