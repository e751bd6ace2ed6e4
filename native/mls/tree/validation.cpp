/*
 * Builds and checks the signatures of leaf nodes, and decides whether a leaf or a whole ratchet
 * tree is acceptable. Signing and verifying both take their input from leafTbs, so the two sides
 * agree on the bytes. The void checks report failure through refuse, which throws at the first
 * broken rule, so their order decides which reason a caller sees. validateTree walks the node
 * array once to collect keys and credential types, then checks parent hashes, then runs
 * validateLeafNode on each member. The tree is only read and nothing is kept between calls.
 */
#include "mls/tree/validation.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/messages/extensions.h"
#include "mls/schedule/labels.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_math.h"

#include <algorithm>
#include <set>

namespace mls::tree {

namespace {

[[noreturn]] void refuse(const char* reason, const std::string& text) {
    throw ProtocolError(reason, text);
}

// A linear search, so an empty list supports nothing and fails a lookup of a non-default type.
template <class T> bool listed(const std::vector<T>& list, T v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// The group id and index go in only for sources other than KeyPackage, which ties such a signature
// to one place in one group: signed for leaf 3, it does not verify at leaf 4. For a key package
// leaf both arguments are ignored.
Bytes leafTbs(const LeafNodeContent& content, BytesView groupId, LeafIndex index) {
    codec::Writer w;
    content.encode(w);
    if (content.leafNodeSource() != LeafNodeSource::KeyPackage) {
        w.opaque(groupId);
        w.u32(index.value());
    }
    return w.take();
}

} // namespace

bool isDefaultExtension(ExtensionType t) {
    // A range test that relies on the type numbers being contiguous: 5 is a default, while 0 and 6
    // have to be listed.
    return t >= extension_type::kApplicationId && t <= extension_type::kExternalSenders;
}

bool isDefaultProposal(ProposalType t) {
    return t >= proposal_type::kAdd && t <= proposal_type::kGroupContextExtensions;
}

Bytes signLeafNode(const CipherSuite& suite, const LeafNodeContent& content, BytesView groupId,
                   LeafIndex index, const crypto::SigningKey& signer) {
    return signWithLabel(suite, signer, "LeafNodeTBS", leafTbs(content, groupId, index));
}

bool leafSignatureValid(const CipherSuite& suite, const LeafNode& leaf, BytesView groupId,
                        LeafIndex index) {
    return verifyWithLabel(suite, leaf.content.signatureKey, "LeafNodeTBS",
                           leafTbs(leaf.content, groupId, index), leaf.signature);
}

void checkLeafCapabilities(const LeafNode& leaf, const Extensions& groupExtensions) {
    const Capabilities& caps = leaf.content.capabilities;
    for (const Extension& e : groupExtensions) {
        if (!isDefaultExtension(e.type) && !listed(caps.extensions, e.type))
            refuse("leaf_capabilities", "leaf does not support a group context extension");
    }
    // A group without this extension asks for nothing beyond the context extensions checked above.
    if (auto required = findExtension<RequiredCapabilities>(groupExtensions)) {
        for (ExtensionType t : required->extensionTypes) {
            if (!isDefaultExtension(t) && !listed(caps.extensions, t))
                refuse("leaf_capabilities", "leaf lacks a required extension type");
        }
        for (ProposalType t : required->proposalTypes) {
            if (!isDefaultProposal(t) && !listed(caps.proposals, t))
                refuse("leaf_capabilities", "leaf lacks a required proposal type");
        }
        // Credential types have no default range, so each required one must be listed explicitly.
        for (CredentialType t : required->credentialTypes) {
            if (!listed(caps.credentials, t))
                refuse("leaf_capabilities", "leaf lacks a required credential type");
        }
    }
}

void validateLeafNode(const CipherSuite& suite, const LeafNode& leaf, BytesView groupId,
                      LeafIndex index, const Extensions& groupExtensions,
                      std::optional<LeafNodeSource> expectedSource) {
    const LeafNodeContent& c = leaf.content;
    // Without an expected source any source passes; validateTree relies on this, as it calls with
    // nullopt for each member.
    if (expectedSource && c.leafNodeSource() != *expectedSource)
        refuse("leaf_source", "leaf node has the wrong source");
    if (!leafSignatureValid(suite, leaf, groupId, index))
        refuse("leaf_signature", "leaf node signature does not verify");
    const Capabilities& caps = c.capabilities;
    if (!listed(caps.credentials, c.credential.type()))
        refuse("leaf_capabilities", "leaf does not list its own credential type");
    for (const Extension& e : c.extensions) {
        if (!isDefaultExtension(e.type) && !listed(caps.extensions, e.type))
            refuse("leaf_capabilities", "leaf carries an extension it does not list");
    }
    checkLeafCapabilities(leaf, groupExtensions);
}

void validateLeafAgainstTree(const Tree& tree, const LeafNode& leaf,
                             std::optional<LeafIndex> ignore) {
    const CredentialType own = leaf.content.credential.type();
    // Parents are visited too, because a new leaf's encryption key must also differ from the keys
    // of parent nodes.
    for (uint32_t xi = 0; xi < tree.nodeCount(); ++xi) {
        const NodeIndex x(xi);
        // The comparison is between node indices, so the leaf index is converted first: leaf 3 is
        // node 6.
        if (ignore && x == toNode(*ignore))
            continue;
        const HPKEPublicKey* key = tree.encryptionKey(x);
        // No key means a blank node. Skipping it here is what lets the leaf pointer below be
        // dereferenced without a test.
        if (!key)
            continue;
        if (*key == leaf.content.encryptionKey)
            refuse("duplicate_key", "encryption key already in the tree");
        if (!isLeaf(x))
            continue;
        const LeafNode& other = *tree.leaf(toLeaf(x));
        if (other.content.signatureKey == leaf.content.signatureKey)
            refuse("duplicate_key", "signature key already in the tree");
        // Support has to hold in both directions: the member must list the new leaf's credential
        // type, and the new leaf must list the member's.
        if (!listed(other.content.capabilities.credentials, own))
            refuse("leaf_capabilities", "a member does not support the leaf's credential type");
        if (!listed(leaf.content.capabilities.credentials, other.content.credential.type()))
            refuse("leaf_capabilities", "leaf does not support a member's credential type");
    }
}

void validateTree(const CipherSuite& suite, const Tree& tree, BytesView groupId,
                  const Extensions& groupExtensions) {
    // Cheap structural checks first, then the hashes and signatures.
    std::set<Bytes> hpkeKeys;
    std::set<Bytes> signatureKeys;
    std::set<CredentialType> credentialTypes;
    for (uint32_t xi = 0; xi < tree.nodeCount(); ++xi) {
        const NodeIndex x(xi);
        const HPKEPublicKey* key = tree.encryptionKey(x);
        if (!key)
            continue;
        // The set spans leaves and parents alike; insert reports false in second when the key was
        // already there.
        if (!hpkeKeys.insert(*key).second)
            refuse("duplicate_key", "an HPKE key appears twice in the tree");
        if (isLeaf(x)) {
            const LeafNode& leaf = *tree.leaf(toLeaf(x));
            if (!signatureKeys.insert(leaf.content.signatureKey).second)
                refuse("duplicate_key", "a signature key appears twice in the tree");
            credentialTypes.insert(leaf.content.credential.type());
            continue;
        }
        const ParentNode& p = *tree.parent(x);
        // The strict comparison refuses duplicates as well as disorder: {2, 5} passes, {5, 2} and
        // {2, 2} do not. Empty and one-element lists skip the loop.
        for (size_t k = 1; k < p.unmergedLeaves.size(); ++k) {
            if (!(p.unmergedLeaves[k - 1] < p.unmergedLeaves[k]))
                refuse("unmerged_leaves", "unmerged leaves are not sorted");
        }
        for (LeafIndex u : p.unmergedLeaves) {
            // The range test comes first, so that toNode and tree.leaf are reached only with an
            // index inside the tree.
            if (u.value() >= tree.leafCount().value() || !inSubtree(toNode(u), x) || !tree.leaf(u))
                refuse("unmerged_leaves", "unmerged leaf is not a non-blank leaf below its node");
            // Climbs from the leaf and stops at x. In a tree of 8 leaves with u = 0 and x = 7 the
            // path is 1, 3, 7, so nodes 1 and 3 are examined; a blank one has no list and is
            // passed over.
            for (NodeIndex between : directPath(toNode(u), tree.leafCount())) {
                if (between == x)
                    break;
                const ParentNode* bp = tree.parent(between);
                if (bp && !listed(bp->unmergedLeaves, u))
                    refuse("unmerged_leaves", "unmerged leaf missing from a node in between");
            }
        }
    }

    if (!tree.parentHashesValid(suite))
        refuse("parent_hash", "a parent node is not parent-hash valid");

    for (LeafIndex li : tree.memberLeaves()) {
        const LeafNode& leaf = *tree.leaf(li);
        validateLeafNode(suite, leaf, groupId, li, groupExtensions, std::nullopt);
        // Needs the first loop to have finished, since only then does the set hold the credential
        // type of each member.
        for (CredentialType t : credentialTypes) {
            if (!listed(leaf.content.capabilities.credentials, t))
                refuse("leaf_capabilities", "a leaf does not support a member's credential");
        }
    }
}

} // namespace mls::tree
