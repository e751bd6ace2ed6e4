/*
 * Declares the nodes of the MLS ratchet tree, the update path sent with a commit, and the
 * structures hashed to bind the tree together. RatchetTree stores optional nodes by position,
 * UpdatePath carries a new leaf with new keys for the nodes above it, and TreeHashInput and
 * ParentHashInput feed the two kinds of hash.
 */
#pragma once

#include "mls/messages/box.h"
#include "mls/messages/key_package.h"

#include <optional>
#include <variant>
#include <vector>

namespace mls {

struct ParentNode {
    HPKEPublicKey encryptionKey;
    Bytes parentHash;
    // In MLS these are leaves below this node that were added without learning its private key, so
    // encrypting to the node must address them separately.
    std::vector<LeafIndex> unmergedLeaves;

    static ParentNode decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ParentNode&) const = default;
};

// The alternative order matters: type treats index 0 as a leaf and anything else as a parent.
struct Node {
    std::variant<LeafNode, ParentNode> content;

    NodeType type() const;
    static Node decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Node&) const = default;
};

// optional<Node> ratchet_tree<V>: blanks are kept where they stand, trailing ones included.
// A blank is one byte on the wire, so nodes are held on the heap.
struct RatchetTree {
    std::vector<HeapOptional<Node>> nodes;

    static RatchetTree decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const RatchetTree&) const = default;
};

struct UpdatePathNode {
    HPKEPublicKey encryptionKey;
    // In MLS there is one ciphertext for each node in the resolution of the sibling subtree, so
    // the count varies with blanks and unmerged leaves.
    std::vector<HPKECiphertext> encryptedPathSecret;

    static UpdatePathNode decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const UpdatePathNode&) const = default;
};

struct UpdatePath {
    LeafNode leafNode;
    // In MLS these run from the leaf's side up to the root.
    std::vector<UpdatePathNode> nodes;

    static UpdatePath decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const UpdatePath&) const = default;
};

struct LeafNodeHashInput {
    LeafIndex leafIndex;
    // Empty for a blank leaf, which is hashed along with its index all the same.
    std::optional<LeafNode> leafNode;
    bool operator==(const LeafNodeHashInput&) const = default;
};

struct ParentNodeHashInput {
    std::optional<ParentNode> parentNode;
    // Hashes of the left and right subtrees, through which a change in any descendant reaches the
    // root hash.
    Bytes leftHash;
    Bytes rightHash;
    bool operator==(const ParentNodeHashInput&) const = default;
};

struct TreeHashInput {
    std::variant<LeafNodeHashInput, ParentNodeHashInput> content;

    NodeType type() const;
    static TreeHashInput decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const TreeHashInput&) const = default;
};

struct ParentHashInput {
    HPKEPublicKey encryptionKey;
    Bytes parentHash;
    // In MLS this is the sibling's tree hash as it was before the unmerged leaves of this parent
    // were added, so later additions do not invalidate the parent hash.
    Bytes originalSiblingTreeHash;

    static ParentHashInput decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ParentHashInput&) const = default;
};

} // namespace mls
