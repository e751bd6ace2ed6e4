/*
 * Checks that members of a group reach the same secrets from an update path. Private state is
 * loaded for the listed leaves and matched against the public tree, then each recorded path is
 * merged publicly and processed by the loaded members other than its sender. If the sender's
 * private state is known too, a newly created path is sent through the same members. The base tree
 * and loaded members are the shared starting point, so the work on each path is done on copies.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/tools/check_support.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/treekem/treekem.h"

#include <map>
#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

struct Member {
    LeafIndex index;
    Bytes signaturePriv;
    treekem::PrivateKeys keys;
};

// A leaf's private state, each key checked against the tree's public key at its node.
Member loadMember(const CipherSuite& suite, const tree::Tree& t, const Json& entry,
                  std::string& error) {
    Member m;
    m.index = LeafIndex(static_cast<uint32_t>(uintField(entry, "index")));
    m.signaturePriv = hexField(entry, "signature_priv");
    m.keys = treekem::PrivateKeys(m.index);
    const Bytes encPriv = hexField(entry, "encryption_priv");
    const HPKEPublicKey* leafKey = t.encryptionKey(toNode(m.index));
    // A mismatch is noted in error and loading goes on, so a later mismatch overwrites an earlier
    // one. The caller must test error before using the returned member.
    if (!leafKey || *leafKey != suite.hpkePublicKey(encPriv))
        error = "leaf " + std::to_string(m.index.value()) + ": encryption_priv does not match";
    m.keys.set(toNode(m.index), Secret(encPriv), leafKey ? *leafKey : Bytes{});
    for (const Json& ps : field(entry, "path_secrets")) {
        const NodeIndex x(static_cast<uint32_t>(uintField(ps, "node")));
        treekem::NodeKeys nk = treekem::nodeKeysFromPathSecret(suite, hexField(ps, "path_secret"));
        // The node number comes from the file, so it is checked against the tree's size before the
        // lookup; an out-of-range node is reported like one without a key.
        const HPKEPublicKey* key = x.value() < t.nodeCount() ? t.encryptionKey(x) : nullptr;
        if (!key || *key != nk.publicKey)
            error = "node " + std::to_string(x.value()) + ": path secret does not match the tree";
        m.keys.set(x, std::move(nk.privateKey), std::move(nk.publicKey));
    }
    return m;
}

Verdict verifyTreekem(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));
    const Bytes groupId = hexField(testCase, "group_id");
    const uint64_t epoch = uintField(testCase, "epoch");
    const Bytes confirmed = hexField(testCase, "confirmed_transcript_hash");
    const tree::Tree base =
        tree::Tree::fromWire(codec::decodeAll<RatchetTree>(hexField(testCase, "ratchet_tree")));
    // Takes the tree as a parameter because the tree hash in the context must be that of the tree
    // being worked on, while the other fields stay fixed for the case. It captures locals by
    // reference and is valid only within this function.
    const treekem::ContextBuilder context = [&](const tree::Tree& t) {
        GroupContext gc;
        gc.cipherSuite = suite.id();
        gc.groupId = groupId;
        gc.epoch = epoch;
        gc.treeHash = t.treeHash(suite);
        gc.confirmedTranscriptHash = confirmed;
        return codec::encodeToBytes(gc);
    };

    std::map<uint32_t, Member> members;
    for (const Json& entry : field(testCase, "leaves_private")) {
        std::string error;
        Member m = loadMember(suite, base, entry, error);
        if (!error.empty())
            return "leaves_private: " + error;
        members.emplace(m.index.value(), std::move(m));
    }

    const Json& paths = field(testCase, "update_paths");
    for (size_t p = 0; p < paths.size(); ++p) {
        const Json& up = paths[p];
        const std::string at = "update_paths[" + std::to_string(p) + "]";
        const LeafIndex sender(static_cast<uint32_t>(uintField(up, "sender")));
        const UpdatePath path = codec::decodeAll<UpdatePath>(hexField(up, "update_path"));
        const Bytes commitSecret = hexField(up, "commit_secret");
        const Json& secrets = field(up, "path_secrets");

        tree::Tree merged = base;
        // Uses the public part of the path alone, so the resulting tree can be checked before any
        // member decrypts.
        treekem::mergeUpdatePathPublic(suite, merged, sender, path, groupId);
        if (!merged.parentHashesValid(suite))
            return at + ": merged tree is not parent-hash valid";
        if (Verdict v = compareBytes(at + ".tree_hash_after", merged.treeHash(suite),
                                     hexField(up, "tree_hash_after")))
            return v;

        for (const auto& [index, member] : members) {
            if (index == sender.value())
                continue;
            tree::Tree t = base;
            // Processing is handed the keys to work on, so a copy keeps the member's original
            // state for the next path, which also starts from the base tree.
            treekem::PrivateKeys keys = member.keys;
            const treekem::ProcessedPath got =
                treekem::processUpdatePath(suite, t, keys, sender, path, groupId, {}, context);
            const std::string who = at + " leaf " + std::to_string(index);
            // The list is indexed by leaf number. A null or absent entry skips only the path
            // secret comparison; the commit secret is still checked for that member.
            if (index < secrets.size() && !secrets[index].is_null()) {
                if (Verdict v = compareBytes(who + " path secret", got.pathSecret,
                                             fromHex(secrets[index].get<std::string>())))
                    return v;
            }
            if (Verdict v = compareBytes(who + " commit secret", got.commitSecret, commitSecret))
                return v;
        }

        // A fresh path from the same sender reaches every other member with one commit secret.
        auto senderState = members.find(sender.value());
        // Without the sender's signature key and private state no path can be created for it, so
        // only the recorded path is checked.
        if (senderState == members.end())
            continue;
        tree::Tree t = base;
        // The leaf is known to be occupied: loadMember found an encryption key there for this
        // index.
        const LeafNode& old = *base.leaf(sender);
        const treekem::LeafTemplate leaf{old.content.signatureKey, old.content.credential,
                                         old.content.capabilities, old.content.extensions};
        // The path is built from fresh randomness, so there is no recorded value to compare with;
        // the sender's own commit secret and updated tree serve as the reference for the
        // receivers.
        const treekem::CreatedPath created = treekem::createUpdatePath(
            suite, t, senderState->second.keys, leaf, groupId, senderState->second.signaturePriv,
            {}, context, systemRandom());
        for (const auto& [index, member] : members) {
            if (index == sender.value())
                continue;
            tree::Tree rt = base;
            treekem::PrivateKeys keys = member.keys;
            const treekem::ProcessedPath got = treekem::processUpdatePath(
                suite, rt, keys, sender, created.path, groupId, {}, context);
            if (Verdict v = compareBytes(at + " fresh path, leaf " + std::to_string(index),
                                         got.commitSecret, created.commitSecret))
                return v;
            // Matching secrets alone would not show a difference in the public state, so the
            // receiver's whole tree is compared with the sender's.
            if (!(rt == t))
                return at + " fresh path: trees differ between sender and receiver";
        }
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND(
    {"treekem", {}, {"ratchet_tree", "leaves_private", "update_paths"}, &verifyTreekem});

} // namespace mls::vectors
