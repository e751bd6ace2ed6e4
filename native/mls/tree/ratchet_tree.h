#pragma once

// The public ratchet tree of a group: a full array tree of optional nodes, with cached subtree
// hashes. Node contents are the wire structures; this class adds the tree's arithmetic (resolution,
// filtered direct path), the hashes (tree hash, parent hash) and the evolution steps (add, update,
// remove, truncate, merging an UpdatePath).

#include "mls/common/bytes.h"
#include "mls/common/types.h"
#include "mls/messages/tree.h"

#include <optional>
#include <vector>

namespace mls {
class CipherSuite;
}

namespace mls::tree {

class Tree {
public:
    // A tree of one blank leaf; only a starting point for fromWire-less construction.
    Tree();
    // A tree holding just this leaf, for a group's creator.
    explicit Tree(LeafNode firstLeaf);

    // Pads the serialised tree back to a full tree. Refuses an empty tree, a last node that is
    // blank, and a leaf at an odd or a parent at an even index (ProtocolError).
    static Tree fromWire(const RatchetTree& wire);
    // Trailing blank nodes dropped.
    RatchetTree toWire() const;

    LeafCount leafCount() const { return leaves_; }
    uint32_t nodeCount() const { return static_cast<uint32_t>(nodes_.size()); }

    bool blank(NodeIndex x) const { return !nodes_.at(x.value()).has_value(); }
    const Node* node(NodeIndex x) const;
    const LeafNode* leaf(LeafIndex i) const;
    const ParentNode* parent(NodeIndex x) const;
    // The HPKE public key at a non-blank node, nothing at a blank one.
    const HPKEPublicKey* encryptionKey(NodeIndex x) const;

    // Non-blank leaves in index order.
    std::vector<LeafIndex> memberLeaves() const;

    // Resolution of x; leaves listed in `excluded` (sorted ascending) are left out wherever they
    // would appear, as nodes or as unmerged leaves.
    std::vector<NodeIndex> resolution(NodeIndex x,
                                      const std::vector<LeafIndex>& excluded = {}) const;
    // The direct path without the nodes whose copath child has an empty resolution.
    std::vector<NodeIndex> filteredDirectPath(LeafIndex leaf) const;

    // The hash of the whole tree (the root's tree hash) and of any subtree.
    Bytes treeHash(const CipherSuite& suite) const;
    Bytes nodeHash(const CipherSuite& suite, NodeIndex x) const;

    // Every node's hash in node order, nodeCount() * Nh bytes, computing any not cached: what a
    // stored group keeps, so that its first commit after a load does not rehash the whole tree.
    Bytes nodeHashes(const CipherSuite& suite) const;
    // Takes hashes kept by nodeHashes for this tree, once they are shown to be its true hashes:
    // the root's equals `treeHash` (the group context's), and each parent's is the hash of that
    // node over its children's kept hashes. By the hash's collision resistance that pins every
    // kept hash, leaves included, to the true one, while hashing only the parents, which are
    // short. False, and nothing taken, when any check fails.
    bool adoptNodeHashes(const CipherSuite& suite, BytesView hashes, BytesView treeHash);

    // ParentHash(P, S): the hash a child of P carries, S being P's other child. The sibling's tree
    // hash is taken with P's unmerged leaves removed from it.
    Bytes parentHash(const CipherSuite& suite, NodeIndex p, NodeIndex sibling) const;
    // Whether every non-blank parent is covered by exactly one parent-hash link from a descendant.
    bool parentHashesValid(const CipherSuite& suite) const;

    // Evolution. addLeaf fills the leftmost blank leaf or doubles the tree, and records the new
    // leaf as unmerged at every non-blank parent above it.
    LeafIndex addLeaf(LeafNode leaf);
    // Replaces the leaf and blanks its direct path.
    void updateLeaf(LeafIndex i, LeafNode leaf);
    // Blanks the leaf and its direct path, then truncates.
    void removeLeaf(LeafIndex i);
    // While the right half holds only blank leaves, drops it.
    void truncate();

    // The leaf index a new leaf would take.
    LeafIndex nextFreeLeaf() const;

    // Replaces a leaf's direct path with fresh parent nodes: `keys` are the public keys of the
    // filtered direct path, bottom up. Parent hashes are computed top down, and the leaf's own
    // parent hash (what its LeafNode must carry) is returned. The leaf is not touched.
    Bytes mergePath(const CipherSuite& suite, LeafIndex sender, const std::vector<Bytes>& keys);
    // Sets a leaf without blanking anything (after mergePath, for the path's leaf node).
    void setLeaf(LeafIndex i, LeafNode leaf);

    bool operator==(const Tree& other) const { return nodes_ == other.nodes_; }

private:
    void invalidate(NodeIndex x);
    void resize(LeafCount leaves);
    void blankPath(LeafIndex i);
    Bytes hashExcluding(const CipherSuite& suite, NodeIndex x,
                        const std::vector<LeafIndex>& excluded) const;
    Bytes hashNode(const CipherSuite& suite, NodeIndex x, BytesView left, BytesView right,
                   const std::vector<LeafIndex>* excluded) const;
    void resolutionInto(NodeIndex x, const std::vector<LeafIndex>& excluded,
                        std::vector<NodeIndex>& out) const;

    LeafCount leaves_;
    std::vector<HeapOptional<Node>> nodes_;
    // Empty when not computed since the node's subtree last changed.
    mutable std::vector<Bytes> hashCache_;
};

} // namespace mls::tree
