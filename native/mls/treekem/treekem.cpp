/*
 * Keeps a member's private tree keys and makes or applies update paths. createUpdatePath derives a
 * chain of path secrets from one random secret, merges the public keys into the tree, signs the
 * new leaf and encrypts each secret to the other side of its node. processUpdatePath picks the
 * matching ciphertext and key, merges the path, decrypts, and then brings the private keys in line
 * through prune and implant. Both call the context builder only after the merge, so that sender
 * and receiver use the same encryption context. mergeUpdatePathPublic shares the checks and the
 * merge but decrypts nothing.
 */
#include "mls/treekem/treekem.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/schedule/labels.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/validation.h"

#include <algorithm>

namespace mls::treekem {

namespace {

// Shared by the encrypting and the decrypting side; a change to it makes paths from other members
// undecryptable.
constexpr std::string_view kUpdatePathLabel = "UpdatePathNode";

// Gives the child of p that does not lie above the leaf. For leaf 0 and p = 3 the left child 1
// covers the leaf, so the result is 5. The leaf must be below p, otherwise the answer is just the
// left child.
NodeIndex copathChild(NodeIndex p, LeafIndex leaf) {
    return tree::inSubtree(toNode(leaf), tree::left(p)) ? tree::right(p) : tree::left(p);
}

// Checks the path's shape and its leaf, merges the public keys and sets the leaf.
void mergeChecked(const CipherSuite& suite, tree::Tree& t, LeafIndex sender, const UpdatePath& path,
                  BytesView groupId) {
    if (!t.leaf(sender))
        throw ProtocolError("path_invalid", "update path from a blank leaf");
    const auto* commit = std::get_if<LeafNodeCommit>(&path.leafNode.content.source);
    if (!commit)
        throw ProtocolError("leaf_source", "update path leaf does not have source commit");
    // Verified before mergePath, so a path with a badly signed leaf is turned down while the tree
    // is still untouched.
    if (!tree::leafSignatureValid(suite, path.leafNode, groupId, sender))
        throw ProtocolError("leaf_signature", "update path leaf signature does not verify");
    std::vector<Bytes> keys;
    keys.reserve(path.nodes.size());
    for (const auto& n : path.nodes)
        keys.push_back(n.encryptionKey);
    // The expected parent hash is known only once the public keys are merged. A mismatch therefore
    // throws with the tree already changed but the new leaf not set, and the caller has to discard
    // that tree.
    const Bytes leafParentHash = t.mergePath(suite, sender, keys);
    if (leafParentHash != commit->parentHash)
        throw ProtocolError("parent_hash", "update path leaf carries the wrong parent hash");
    t.setLeaf(sender, path.leafNode);
}

} // namespace

PrivateKeys::PrivateKeys(const PrivateKeys& other)
    : own_(other.own_) {
    // Each private key is cloned explicitly, so the two objects hold separate secrets.
    for (const auto& [x, e] : other.entries_)
        entries_.emplace(x, Entry{e.privateKey.clone(), e.publicKey});
}

PrivateKeys& PrivateKeys::operator=(const PrivateKeys& other) {
    if (this != &other) {
        // The copy is completed before anything is replaced, so an exception while cloning leaves
        // this object as it was.
        PrivateKeys copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void PrivateKeys::set(NodeIndex x, Secret privateKey, Bytes publicKey) {
    entries_.insert_or_assign(x.value(), Entry{std::move(privateKey), std::move(publicKey)});
}

// The pointer refers into the map: it is null for an unknown node and stays valid until that entry
// is erased, for example by prune.
const PrivateKeys::Entry* PrivateKeys::find(NodeIndex x) const {
    auto it = entries_.find(x.value());
    return it == entries_.end() ? nullptr : &it->second;
}

void PrivateKeys::prune(const tree::Tree& t) {
    std::erase_if(entries_, [&](const auto& item) {
        // The tree may have become smaller since the key was stored, so the index is tested before
        // it is used for a lookup.
        if (item.first >= t.nodeCount())
            return true;
        const HPKEPublicKey* pub = t.encryptionKey(NodeIndex(item.first));
        return pub == nullptr || *pub != item.second.publicKey;
    });
}

NodeKeys nodeKeysFromPathSecret(const CipherSuite& suite, BytesView pathSecret) {
    // The "node" label separates the seed of the key pair from the "path" label that steps the
    // chain, so both can be derived from one path secret.
    const Secret nodeSecret = deriveSecret(suite, pathSecret, "node");
    crypto::KeyPair kp = suite.deriveHpkeKeyPair(nodeSecret);
    return NodeKeys{std::move(kp.privateKey), std::move(kp.publicKey)};
}

Secret PrivateKeys::implant(const CipherSuite& suite, const tree::Tree& t, NodeIndex start,
                            BytesView pathSecret) {
    Secret secret(pathSecret);
    // The start node is included even when blank, in which case the key check below throws. Blank
    // ancestors are left out and do not advance the chain: from node 1 with 3 blank and 7 filled,
    // the secret of 7 is one step above that of 1, and the returned one is two steps above.
    std::vector<NodeIndex> nodes{start};
    for (NodeIndex p : tree::directPath(start, t.leafCount())) {
        if (!t.blank(p))
            nodes.push_back(p);
    }
    for (NodeIndex x : nodes) {
        NodeKeys keys = nodeKeysFromPathSecret(suite, secret);
        const HPKEPublicKey* pub = t.encryptionKey(x);
        if (!pub || *pub != keys.publicKey)
            throw ProtocolError("path_secret", "path secret does not match the tree's key");
        set(x, std::move(keys.privateKey), std::move(keys.publicKey));
        secret = deriveSecret(suite, secret, "path");
    }
    return secret;
}

CreatedPath createUpdatePath(const CipherSuite& suite, tree::Tree& t, const PrivateKeys& keys,
                             const LeafTemplate& leaf, BytesView groupId,
                             const crypto::SigningKey& signer,
                             const std::vector<LeafIndex>& excluded, const ContextBuilder& context,
                             Random& random) {
    const LeafIndex own = keys.own();
    // An InternalError, unlike the ProtocolErrors elsewhere, because here the caller is at fault
    // and not a peer.
    if (!t.leaf(own))
        throw InternalError("update path for a blank leaf");
    const std::vector<NodeIndex> filtered = t.filteredDirectPath(own);

    CreatedPath out;
    out.keys = PrivateKeys(own);
    crypto::KeyPair leafKeys = suite.generateHpkeKeyPair(random);

    Secret secret(random.bytes(suite.nh()));
    std::vector<Bytes> publicKeys;
    // Node k uses secret k, and one further step gives the commit secret: two nodes take s0 and
    // s1, and s2 is the commit secret. With an empty filtered path the random secret itself
    // becomes the commit secret.
    for (NodeIndex x : filtered) {
        NodeKeys nk = nodeKeysFromPathSecret(suite, secret);
        publicKeys.push_back(nk.publicKey);
        out.keys.set(x, std::move(nk.privateKey), std::move(nk.publicKey));
        out.nodes.push_back(x);
        // Derived before the current secret is moved into the output, since the move empties it.
        Secret next = deriveSecret(suite, secret, "path");
        out.pathSecrets.push_back(std::move(secret));
        secret = std::move(next);
    }
    out.commitSecret = std::move(secret);

    // The merge has to precede the leaf, which carries the resulting parent hash under its
    // signature.
    const Bytes leafParentHash = t.mergePath(suite, own, publicKeys);
    LeafNode node;
    node.content.encryptionKey = leafKeys.publicKey;
    node.content.signatureKey = leaf.signatureKey;
    node.content.credential = leaf.credential;
    node.content.capabilities = leaf.capabilities;
    node.content.source = LeafNodeCommit{leafParentHash};
    node.content.extensions = leaf.extensions;
    // Signed last, once all content fields are filled in; a later change to one of them would
    // invalidate the signature.
    node.signature = tree::signLeafNode(suite, node.content, groupId, own, signer);
    t.setLeaf(own, node);
    out.keys.set(toNode(own), std::move(leafKeys.privateKey), leafKeys.publicKey);

    const Bytes ctx = context(t);
    out.path.leafNode = std::move(node);
    for (size_t k = 0; k < filtered.size(); ++k) {
        UpdatePathNode pn;
        pn.encryptionKey = publicKeys[k];
        // One ciphertext for each resolution node, in resolution order, because the receiver finds
        // its own by position. Excluded new leaves get none here; the stored path secrets serve
        // their welcomes.
        for (NodeIndex r : t.resolution(copathChild(filtered[k], own), excluded)) {
            pn.encryptedPathSecret.push_back(encryptWithLabel(
                suite, *t.encryptionKey(r), kUpdatePathLabel, ctx, out.pathSecrets[k], random));
        }
        out.path.nodes.push_back(std::move(pn));
    }
    return out;
}

ProcessedPath processUpdatePath(const CipherSuite& suite, tree::Tree& t, PrivateKeys& keys,
                                LeafIndex sender, const UpdatePath& path, BytesView groupId,
                                const std::vector<LeafIndex>& excluded,
                                const ContextBuilder& context) {
    const LeafIndex own = keys.own();
    if (sender == own)
        throw ProtocolError("path_invalid", "update path from our own leaf");
    const std::vector<NodeIndex> filtered = t.filteredDirectPath(sender);
    // Equal lengths also make path.nodes[k] below a valid access for each k of the filtered path.
    if (filtered.size() != path.nodes.size())
        throw ProtocolError("path_invalid",
                            "update path length differs from the filtered direct path");

    // The lowest node of the sender's path above us, and the one of our keys its secret is for.
    size_t k = 0;
    // The path runs bottom up, so the first match is the lowest. With 4 leaves, sender leaf 0 and
    // our leaf 2 (node 4), the path is 1, 3: node 1 covers only nodes 0 to 2, so k ends at 1.
    while (k < filtered.size() && !tree::inSubtree(toNode(own), filtered[k]))
        ++k;
    if (k == filtered.size())
        throw ProtocolError("path_invalid", "update path does not cover our leaf");
    const std::vector<NodeIndex> res = t.resolution(copathChild(filtered[k], sender), excluded);
    const auto& ciphertexts = path.nodes[k].encryptedPathSecret;
    // Ciphertexts are matched to resolution nodes by position, so the counts must agree before j
    // can index both lists.
    if (ciphertexts.size() != res.size())
        throw ProtocolError("path_invalid", "update path node has the wrong number of secrets");
    size_t j = 0;
    // The match may be our leaf or a parent whose key we hold.
    while (j < res.size() && keys.find(res[j]) == nullptr)
        ++j;
    if (j == res.size())
        throw ProtocolError("path_invalid", "no key of ours in the copath resolution");
    const Secret ourKey = keys.find(res[j])->privateKey.clone();
    // The key the sender encrypted to, taken before the merge may blank its node.
    const Bytes ourPublicKey = *t.encryptionKey(res[j]);

    mergeChecked(suite, t, sender, path, groupId);
    const Bytes ctx = context(t);
    ProcessedPath out;
    out.node = filtered[k];
    out.pathSecret = decryptWithLabel(suite, ourKey, ourPublicKey, kUpdatePathLabel, ctx,
                                      ciphertexts[j].kemOutput, ciphertexts[j].ciphertext);
    // Drops the keys that the merge made stale; implant then adds the new ones from the shared
    // node upwards.
    keys.prune(t);
    out.commitSecret = keys.implant(suite, t, filtered[k], out.pathSecret);
    return out;
}

void mergeUpdatePathPublic(const CipherSuite& suite, tree::Tree& t, LeafIndex sender,
                           const UpdatePath& path, BytesView groupId) {
    // mergeChecked does not compare the lengths itself, so this entry point has to do it first.
    if (t.filteredDirectPath(sender).size() != path.nodes.size())
        throw ProtocolError("path_invalid",
                            "update path length differs from the filtered direct path");
    mergeChecked(suite, t, sender, path, groupId);
}

} // namespace mls::treekem
