#pragma once

// One member's view of an MLS group: its epoch, tree and secrets, and the verbs that move it.
// Every verb is atomic: it works on copies and replaces the state only once it has succeeded, so
// a refused message or a failed build changes nothing (no ratchet key is consumed either).

#include "mls/common/bytes.h"
#include "mls/common/types.h"
#include "mls/crypto/cipher_suite.h"
#include "mls/group/policy.h"
#include "mls/messages/framing.h"

#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace mls {

class Random;
struct KeyPackageBundle;

namespace group {

struct Member {
    LeafIndex leaf;
    Credential credential;
    Bytes signatureKey;
    bool operator==(const Member&) const = default;
};

// Outcomes of process().
struct Application {
    LeafIndex sender;
    Credential credential;
    Bytes data;
};
struct ProposalCached {
    Bytes ref;
    Sender sender;
};
struct CommitMerged {
    uint64_t epoch = 0;
};
struct OwnEcho {};
struct Removed {};
struct ExternalJoinRefused {};

using ProcessResult =
    std::variant<Application, ProposalCached, CommitMerged, OwnEcho, Removed, ExternalJoinRefused>;

struct CommitOptions {
    HandshakeFormat format = HandshakeFormat::PrivateMessage;
    // Our Welcomes always carry the tree; false only makes the Welcomes that out-of-band joins
    // are tested with.
    bool includeRatchetTree = true;
};

struct CommitOutput {
    Bytes commit;                 // MLSMessage
    std::optional<Bytes> welcome; // MLSMessage, when the commit adds members
    Bytes groupInfo;              // MLSMessage, signed GroupInfo of the new epoch
};

// What a joiner needs besides the Welcome.
struct JoinInputs {
    std::span<const KeyPackageBundle> keyPackages;
    std::optional<RatchetTree> outOfBandTree;
};

struct GroupState;
struct PendingCommit;

class Group {
public:
    // Epoch 0 with this device as the only member. `leaf` is a key package leaf of ours (its
    // encryption private key comes with it); the group's leaf is re-signed with source key
    // package as it stands.
    static Group create(const CipherSuite& suite, Bytes groupId, const KeyPackageBundle& own,
                        GroupPolicy policy, Extensions extensions = {});
    // Joins from an MLSMessage holding a Welcome.
    static Group join(BytesView welcome, const JoinInputs& inputs, GroupPolicy policy);

    Group(Group&&) noexcept;
    Group& operator=(Group&&) noexcept;
    ~Group();

    // One MLSMessage. Refusals throw ProtocolError, CryptoError or DecodeError and change nothing.
    ProcessResult process(BytesView message);

    // Adds and Removes by value, plus every proposal cached this epoch that is valid with them,
    // by reference. The commit always has a path. The result stays pending until confirm().
    CommitOutput commit(const std::vector<Proposal>& proposals, const crypto::SigningKey& signer,
                        Random& random, const CommitOptions& options = {});
    // Installs the pending commit's epoch; with nothing pending, does nothing. Returns the epoch.
    uint64_t confirm();
    void discard();
    bool hasPendingCommit() const;

    // A standalone proposal of ours, as an MLSMessage.
    Bytes propose(const Proposal& proposal, const crypto::SigningKey& signer, Random& random,
                  const CommitOptions& options = {});

    // A PrivateMessage with application data.
    Bytes protectApplication(BytesView data, const crypto::SigningKey& signer, Random& random,
                             BytesView authenticatedData = {});

    Secret exporter(std::string_view label, BytesView context, size_t length) const;

    std::vector<Member> members() const;
    uint64_t epoch() const;
    BytesView epochAuthenticator() const;
    LeafIndex ownLeaf() const;
    const GroupContext& context() const;
    RatchetTree ratchetTree() const;
    const CipherSuite& suite() const;
    bool frozenByReInit() const;
    bool removed() const;
    const GroupPolicy& policy() const { return policy_; }

    // The signed GroupInfo of the current epoch (MLSMessage), with the ratchet tree.
    Bytes groupInfo(const crypto::SigningKey& signer, bool withExternalPub = false) const;

    // Three separately stored parts: the epoch (context, tree, secrets, transcript), the fast part
    // (ratchet positions and proposal cache) and the pending commit.
    struct Serialized {
        Bytes slow;
        Bytes fast;
        Bytes pending;
        Bytes joined() const;
        bool operator==(const Serialized&) const = default;
    };
    Serialized serialize() const;
    // The fast part alone, as serialize() gives it, for a store that rewrites only that part after
    // an application message (the epoch part, with the whole tree, did not change).
    Bytes serializeFast() const;
    static Group deserialize(const Serialized& parts, GroupPolicy policy);

    // Test-only: the parts in the older format that keeps no tree hashes (loading it must still
    // work; benchmarks measure its cold first commit against the stored hashes).
    Serialized serializeWithoutTreeHashesForTesting() const;

    // Test-only: moves the epoch number (for tests of epoch arithmetic at large values).
    void setEpochForTesting(uint64_t epoch);

private:
    Group(std::unique_ptr<GroupState> state, GroupPolicy policy);
    Serialized serializeParts(bool withTreeHashes) const;
    // Tests that build messages our own verbs refuse to build reach the state through this.
    friend struct GroupTestAccess;

    std::unique_ptr<GroupState> state_;
    std::unique_ptr<PendingCommit> pending_;
    GroupPolicy policy_;
};

} // namespace group
} // namespace mls
