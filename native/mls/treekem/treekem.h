#pragma once

// TreeKEM: a member's private keys in the ratchet tree, making an UpdatePath for a commit and
// taking in someone else's.

#include "mls/common/bytes.h"
#include "mls/common/types.h"
#include "mls/crypto/secret.h"
#include "mls/messages/tree.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mls {
class CipherSuite;
class Random;
namespace crypto {
class SigningKey;
}
namespace tree {
class Tree;
}
} // namespace mls

namespace mls::treekem {

// The private keys one member holds: its leaf's and those of the parents on its direct path that
// it learnt from path secrets. Each entry keeps the public key it belongs to, so that a key whose
// node has since changed is recognised and dropped without any scalar multiplication.
class PrivateKeys {
public:
    struct Entry {
        Secret privateKey;
        Bytes publicKey;
    };

    PrivateKeys() = default;
    explicit PrivateKeys(LeafIndex own)
        : own_(own) {}
    PrivateKeys(const PrivateKeys& other);
    PrivateKeys& operator=(const PrivateKeys& other);
    PrivateKeys(PrivateKeys&&) noexcept = default;
    PrivateKeys& operator=(PrivateKeys&&) noexcept = default;

    LeafIndex own() const { return own_; }
    void setOwn(LeafIndex own) { own_ = own; }

    void set(NodeIndex x, Secret privateKey, Bytes publicKey);
    const Entry* find(NodeIndex x) const;
    const std::map<uint32_t, Entry>& entries() const { return entries_; }

    // Drops every key whose node is blank or holds another public key now.
    void prune(const tree::Tree& tree);

    // From the path secret of node `start`: the key pair of that node and of every non-blank
    // ancestor, each checked against the tree's public key (ProtocolError when one differs).
    // Returns the commit secret, the path secret one step above the last node.
    Secret implant(const CipherSuite& suite, const tree::Tree& tree, NodeIndex start,
                   BytesView pathSecret);

private:
    LeafIndex own_;
    std::map<uint32_t, Entry> entries_;
};

// The HPKE key pair of a node from its path secret.
struct NodeKeys {
    Secret privateKey;
    Bytes publicKey;
};
NodeKeys nodeKeysFromPathSecret(const CipherSuite& suite, BytesView pathSecret);

// The encoded GroupContext of the new epoch, built from the tree with the path merged in.
using ContextBuilder = std::function<Bytes(const tree::Tree&)>;

// What the leaf of a new path carries besides its keys and source.
struct LeafTemplate {
    Bytes signatureKey;
    Credential credential;
    Capabilities capabilities;
    Extensions extensions;
};

struct CreatedPath {
    UpdatePath path;
    Secret commitSecret;
    // The path secret of each node of the filtered direct path, bottom up, for welcomes.
    std::vector<NodeIndex> nodes;
    std::vector<Secret> pathSecrets;
    // Our keys after the path: the fresh leaf key and every key on the path.
    PrivateKeys keys;
};

// Makes a fresh path for `keys.own()` in `tree` (the tree after the commit's proposals) and merges
// it there: fresh leaf key, leaf node with source commit and parent hash, signed. The path
// secrets are encrypted to the copath resolutions without the `excluded` (sorted) new leaves.
CreatedPath createUpdatePath(const CipherSuite& suite, tree::Tree& tree, const PrivateKeys& keys,
                             const LeafTemplate& leaf, BytesView groupId,
                             const crypto::SigningKey& signer,
                             const std::vector<LeafIndex>& excluded, const ContextBuilder& context,
                             Random& random);

struct ProcessedPath {
    Secret commitSecret;
    // The path secret we decrypted and the node it belongs to.
    NodeIndex node;
    Secret pathSecret;
};

// Takes in a path from `sender`: checks its leaf (source commit, signature, parent hash) and the
// path's length, merges it into `tree`, decrypts our path secret and updates `keys`.
// ProtocolError or CryptoError on any failure; callers work on copies.
ProcessedPath processUpdatePath(const CipherSuite& suite, tree::Tree& tree, PrivateKeys& keys,
                                LeafIndex sender, const UpdatePath& path, BytesView groupId,
                                const std::vector<LeafIndex>& excluded,
                                const ContextBuilder& context);

// Merges a path that carries no secret for us (we are being removed, or an observer): checks and
// merges its public part only.
void mergeUpdatePathPublic(const CipherSuite& suite, tree::Tree& tree, LeafIndex sender,
                           const UpdatePath& path, BytesView groupId);

} // namespace mls::treekem
