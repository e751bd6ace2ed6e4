#pragma once

// Array-based tree arithmetic: leaves at even node indices, a parent at level k between the
// subtrees of its two children. Trees are full, so a leaf count is a power of two.

#include "mls/common/types.h"

#include <cstdint>
#include <vector>

namespace mls::tree {

// floor(log2(x)), and 0 for 0.
uint32_t log2(uint32_t x);

// The number of trailing one bits: 0 for leaves.
uint32_t level(NodeIndex x);

inline bool isLeaf(NodeIndex x) {
    return (x.value() & 1u) == 0;
}

LeafIndex toLeaf(NodeIndex x);

// A count of leaves that a tree can have: a non-zero power of two no larger than 2^31.
bool isValidLeafCount(LeafCount n);

// The number of nodes in a tree of n leaves.
uint32_t nodeWidth(LeafCount n);

// The smallest full tree holding `leaves` leaves; `leaves` must be at least 1 and at most 2^31.
LeafCount fullLeafCount(uint32_t leaves);

NodeIndex root(LeafCount n);

// The children of a parent node; asking a leaf is a bug.
NodeIndex left(NodeIndex x);
NodeIndex right(NodeIndex x);

// The parent and sibling of a node other than the root of a tree of n leaves.
NodeIndex parent(NodeIndex x, LeafCount n);
NodeIndex sibling(NodeIndex x, LeafCount n);

// From the parent of x up to and including the root; empty for the root.
std::vector<NodeIndex> directPath(NodeIndex x, LeafCount n);
// The siblings of x and of each node of its direct path below the root.
std::vector<NodeIndex> copath(NodeIndex x, LeafCount n);

// The lowest node that has both x and y in its subtree (x itself when x is an ancestor of y).
NodeIndex commonAncestor(NodeIndex x, NodeIndex y);

// Whether x lies in the subtree rooted at ancestor.
bool inSubtree(NodeIndex x, NodeIndex ancestor);

} // namespace mls::tree
