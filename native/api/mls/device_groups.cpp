// The group, message and call-key operations of a device, on the engine under the product
// policy.

#include "api/mls/device.h"
#include "api/mls/engine_calls.h"
#include "api/mls/fixed_labels.h"
#include "bridge_generated/codec.h"
#include "mls/codec/tls_codec.h"
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/framing/welcome_protection.h"
#include "mls/group/group.h"
#include "mls/keypackage/key_package.h"
#include "mls/messages/framing.h"

#include <algorithm>
#include <ctime>

namespace qm {

namespace {

using mls::group::Group;

constexpr const char* kUnknownGroup = "unknown conversation";
constexpr const char* kMalformed = "malformed message";
// Must match the constant of the same name in device.cpp, which writes the entries parsed here.
constexpr uint8_t kEntryVersion = 0x01;
constexpr uint8_t kLastResortFlag = 0x01;

[[noreturn]] void failUnknownGroup() {
    throw MlsFailure(MlsFailureKind::unknownGroup, kUnknownGroup);
}

[[noreturn]] void failMalformed() {
    throw MlsFailure(MlsFailureKind::malformed, kMalformed);
}

const mls::CipherSuite& suite() {
    // Looked up once, on first use. Initialising a local static is thread-safe, which matters
    // because each device has its own lock and two may arrive here together.
    static const mls::CipherSuite s =
        *mls::CipherSuite::find(mls::kSuiteX25519Aes128GcmSha256Ed25519);
    return s;
}

mls::GroupPolicy productPolicy() {
    // The clock is passed as a function, so it is read when the policy calls it, not when the
    // policy is built. The longest range of our own packages is 315,360,000 + 3,600 = 315,363,600
    // seconds, within the accepted 315,446,400.
    return mls::GroupPolicy::product(mls::LifetimeCheck{
        [] { return static_cast<uint64_t>(std::time(nullptr)); }, lifetime::kMaxAcceptedRange});
}

// Identities leave the library as valid text whatever the credential holds.
std::string identityText(const mls::Credential& credential) {
    if (const auto* basic = std::get_if<mls::BasicCredential>(&credential.content))
        return lossyUtf8(basic->identity);
    // A credential of another type has no basic identity to show and becomes empty text.
    return {};
}

mls::MLSMessage decodeMessage(ByteView bytes) {
    try {
        return mls::codec::decodeAll<mls::MLSMessage>(bytes);
    } catch (const mls::DecodeError&) {
        failMalformed();
    }
}

// A key-package entry read back: the bundle the engine joins with, and whether it is the
// last-resort one.
struct StoredKeyPackage {
    mls::KeyPackageBundle bundle;
    bool lastResort = false;
};

// Walks an entry from front to back, checking the bounds before each read. A returned field is a
// view into the entry, so the entry's buffer must outlive it.
class EntryReader {
public:
    explicit EntryReader(ByteView v)
        : v_(v) {}
    uint8_t u8() {
        need(1);
        return v_[pos_++];
    }
    ByteView field() {
        need(4);
        // The casts come before the shifts because a byte promoted to int could overflow when
        // shifted by 24.
        const uint32_t n = uint32_t(v_[pos_]) << 24 | uint32_t(v_[pos_ + 1]) << 16 |
                           uint32_t(v_[pos_ + 2]) << 8 | uint32_t(v_[pos_ + 3]);
        pos_ += 4;
        need(n);
        const ByteView f = v_.subspan(pos_, n);
        pos_ += n;
        return f;
    }
    bool atEnd() const { return pos_ == v_.size(); }

private:
    void need(std::size_t n) const {
        // Compares with what is left instead of adding to pos_, so a huge length cannot wrap the
        // sum. With 10 bytes and pos_ at 6, a need of 5 exceeds the 4 left and fails. pos_ moves
        // only after a passed check, so it stays within the size and the subtraction cannot wrap
        // either.
        if (n > v_.size() - pos_)
            raiseFault("key-package entry is damaged");
    }
    ByteView v_;
    std::size_t pos_ = 0;
};

// Reverses the entry written by Device::makeKeyPackage. Leftover bytes after the last field count
// as damage, just like a field that runs past the end.
StoredKeyPackage parseKeyPackageEntry(ByteView key, ByteView value) {
    EntryReader in(value);
    if (in.u8() != kEntryVersion)
        raiseFault("key-package entry of an unknown format");
    StoredKeyPackage out;
    out.lastResort = (in.u8() & kLastResortFlag) != 0;
    out.bundle.initPrivateKey = mls::Secret(in.field());
    out.bundle.encryptionPrivateKey = mls::Secret(in.field());
    const ByteView kp = in.field();
    if (!in.atEnd())
        raiseFault("key-package entry is damaged");
    try {
        out.bundle.keyPackage = mls::codec::decodeAll<mls::KeyPackage>(kp);
    } catch (const mls::DecodeError&) {
        raiseFault("key-package entry holds no key package");
    }
    // The store key is one leading byte followed by the package reference, so skipping that byte
    // gives the reference back.
    out.bundle.ref = Bytes(key.begin() + 1, key.end());
    return out;
}

} // namespace

Group& Device::group(const std::string& groupId) {
    auto it = groups_.find(groupId);
    if (it == groups_.end())
        failUnknownGroup();
    return *it->second;
}

Group* Device::groupForTesting(const std::string& groupId) {
    auto it = groups_.find(groupId);
    return it == groups_.end() ? nullptr : it->second.get();
}

void Device::storeGroup(const std::string& groupId, const Group& g, bool fastOnly) {
    // After an application message only the ratchet part moved; the epoch part holds the whole
    // tree and is not encoded again for it.
    Group::Serialized parts = engineCall(MlsFailureKind::internal, [&] {
        if (!fastOnly)
            return g.serialize();
        Group::Serialized fast;
        // The other two parts stay empty here; the early return below keeps them from overwriting
        // the stored ones.
        fast.fast = g.serializeFast();
        return fast;
    });
    // The parts hold epoch secrets; whatever is not moved into the store is zeroed.
    struct Cleansed {
        Group::Serialized& p;
        ~Cleansed() {
            cleanse(p.slow);
            cleanse(p.fast);
            cleanse(p.pending);
        }
    } cleansed{parts};
    // Part '2' is the ratchet state, '1' the epoch state and '3' the pending commit; loadGroups
    // reads them back by the same digits.
    store_.put(store_key::group(groupId, '2'), std::move(parts.fast));
    if (fastOnly)
        return;
    store_.put(store_key::group(groupId, '1'), std::move(parts.slow));
    // A missing entry stands for no pending commit, so an old one must be erased once the commit
    // is settled, or a restore would bring it back.
    if (!g.hasPendingCommit())
        store_.erase(store_key::group(groupId, '3'));
    else
        store_.put(store_key::group(groupId, '3'), std::move(parts.pending));
}

void Device::dropGroup(const std::string& groupId) {
    groups_.erase(groupId);
    store_.erasePrefix(store_key::groupPrefix(groupId));
}

void Device::loadGroups(const std::vector<std::string>& groupIds) {
    for (const std::string& id : groupIds) {
        const auto slow = store_.get(store_key::group(id, '1'));
        const auto fast = store_.get(store_key::group(id, '2'));
        // Parts '1' and '2' are required, while a missing '3' is normal and is replaced below by
        // the engine's own form of no pending commit.
        if (!slow || !fast)
            failState();
        Group::Serialized parts;
        parts.slow = *slow;
        parts.fast = *fast;
        if (auto pending = store_.get(store_key::group(id, '3')))
            parts.pending = std::move(*pending);
        else
            parts.pending = kNoPendingPart;
        try {
            groups_[id] = std::make_unique<Group>(Group::deserialize(parts, productPolicy()));
        } catch (const std::bad_alloc&) {
            // Running out of memory says nothing about the stored state, so it passes through
            // unchanged; other exceptions become the state failure.
            throw;
        } catch (...) {
            cleanse(parts.slow);
            cleanse(parts.fast);
            cleanse(parts.pending);
            failState();
        }
        cleanse(parts.slow);
        cleanse(parts.fast);
        cleanse(parts.pending);
    }
}

void Device::createGroup(const std::string& groupId) {
    // Looks in the store as well as the map, so entries without a live group are not overwritten.
    if (groups_.count(groupId) != 0 || store_.get(store_key::group(groupId, '1')).has_value())
        failInternal("group already exists");
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    mls::KeyPackageOptions options;
    options.credential.content = mls::BasicCredential{Bytes(identity_.begin(), identity_.end())};
    options.signatureKey = publicKey_;
    options.lifetime.notBefore = now - lifetime::kNotBeforeSlack;
    options.lifetime.notAfter = now + lifetime::kRegular;
    auto g = engineCall(MlsFailureKind::internal, [&] {
        // This bundle serves only to found the group; unlike those from makeKeyPackage, it is not
        // put in the key store.
        const mls::KeyPackageBundle own =
            mls::makeKeyPackage(suite(), options, *signer_, mls::systemRandom());
        return std::make_unique<Group>(
            Group::create(suite(), Bytes(groupId.begin(), groupId.end()), own, productPolicy()));
    });
    // Stored before it enters the map, so an exception while storing leaves no new live group
    // behind.
    storeGroup(groupId, *g);
    groups_[groupId] = std::move(g);
}

MlsOutgoing Device::addMembers(const std::string& groupId, const std::vector<Bytes>& keyPackages) {
    std::vector<mls::Proposal> adds;
    const mls::GroupPolicy policy = productPolicy();
    // Each package is decoded and validated before the group is touched, so one bad package fails
    // the whole call without a commit.
    for (const Bytes& bytes : keyPackages) {
        mls::KeyPackage kp;
        try {
            kp = mls::codec::decodeAll<mls::KeyPackage>(bytes);
        } catch (const mls::DecodeError&) {
            failMalformed();
        }
        engineCall(MlsFailureKind::rejected,
                   [&] { mls::validateKeyPackage(suite(), kp, {}, policy.addLifetime); });
        adds.push_back(mls::Proposal{mls::Add{std::move(kp)}});
    }
    // Looked up after the packages, so a malformed or rejected package is reported ahead of an
    // unknown group.
    Group& g = group(groupId);
    if (adds.empty())
        failRejected("no key packages to add");
    mls::group::CommitOutput out = engineCall(
        MlsFailureKind::rejected, [&] { return g.commit(adds, *signer_, mls::systemRandom()); });
    // The full store is needed, not the fast one: it writes the pending commit to part '3', where
    // it survives an export and restore until confirmCommit or discardCommit settles it.
    storeGroup(groupId, g);
    return MlsOutgoing{std::move(out.commit), std::move(out.welcome)};
}

MlsOutgoing Device::removeMembers(const std::string& groupId,
                                  const std::vector<std::string>& identities) {
    Group& g = group(groupId);
    const mls::LeafIndex own = g.ownLeaf();
    std::vector<mls::Proposal> removes;
    for (const mls::group::Member& m : g.members()) {
        // Compares the same text that members() reports, and removes each leaf that carries it.
        // With members a, a and b, asking for a and x removes both a leaves and ignores x; asking
        // for x alone fails below.
        const std::string id = identityText(m.credential);
        if (std::find(identities.begin(), identities.end(), id) == identities.end())
            continue;
        // Naming this device fails the whole call before a commit is made, even when other names
        // match.
        if (m.leaf == own)
            failRejected("cannot remove this device");
        removes.push_back(mls::Proposal{mls::Remove{m.leaf}});
    }
    if (removes.empty())
        failRejected("no such member");
    mls::group::CommitOutput out = engineCall(
        MlsFailureKind::rejected, [&] { return g.commit(removes, *signer_, mls::systemRandom()); });
    storeGroup(groupId, g);
    // A removal adds nobody, so there is no Welcome to send.
    return MlsOutgoing{std::move(out.commit), std::nullopt};
}

int32_t Device::confirmCommit(const std::string& groupId) {
    Group& g = group(groupId);
    if (g.removed())
        failInternal("this device is no longer a member of the group");
    const uint64_t epoch = engineCall(MlsFailureKind::internal, [&] { return g.confirm(); });
    storeGroup(groupId, g);
    return epochForWire(epoch);
}

void Device::discardCommit(const std::string& groupId) {
    Group& g = group(groupId);
    // Having nothing pending is not an error: the call returns without rewriting the store, so it
    // may be repeated.
    if (!g.hasPendingCommit())
        return;
    g.discard();
    storeGroup(groupId, g);
}

std::string Device::join(ByteView welcomeBytes) {
    const mls::MLSMessage message = decodeMessage(welcomeBytes);
    const auto* welcome = std::get_if<mls::Welcome>(&message.content);
    if (!welcome)
        failMalformed();

    // The first key package of ours the Welcome names, read from the key store.
    std::optional<StoredKeyPackage> used;
    for (const mls::EncryptedGroupSecrets& s : welcome->secrets) {
        const Bytes key = store_key::keyPackage(s.newMember);
        if (auto entry = store_.get(key)) {
            used = parseKeyPackageEntry(key, *entry);
            // The raw entry holds both private keys, so it is wiped as soon as it has been parsed.
            cleanse(*entry);
            break;
        }
    }
    std::vector<mls::KeyPackageBundle> candidates;
    if (used)
        candidates.push_back(used->bundle.clone());
    auto g = engineCall(MlsFailureKind::rejected, [&] {
        return std::make_unique<Group>(Group::join(
            welcomeBytes, mls::group::JoinInputs{candidates, std::nullopt}, productPolicy()));
    });

    // Keyed by the id's text, so export and restore always find the group again.
    std::string groupId = lossyUtf8(g->context().groupId);
    // Must come before storeGroup: it erases by the group's prefix and would take the new entries
    // with it.
    dropGroup(groupId);
    storeGroup(groupId, *g);
    groups_[groupId] = std::move(g);
    // An ordinary package is used once, so its private keys are deleted, but not until the group
    // is stored; a join that fails earlier leaves them in place. The last-resort package stays
    // available for further Welcomes.
    if (used && !used->lastResort)
        store_.erase(store_key::keyPackage(used->bundle.ref));
    return groupId;
}

void Device::forgetGroup(const std::string& groupId) {
    // Does not go through group(), so forgetting an id that is not held does not fail as an
    // unknown conversation.
    dropGroup(groupId);
}

std::vector<MlsMember> Device::members(const std::string& groupId) {
    std::vector<MlsMember> out;
    for (const mls::group::Member& m : group(groupId).members())
        out.push_back(MlsMember{identityText(m.credential), m.signatureKey});
    return out;
}

int32_t Device::epoch(const std::string& groupId) {
    return epochForWire(group(groupId).epoch());
}

Bytes Device::encrypt(const std::string& groupId, ByteView plaintext) {
    Group& g = group(groupId);
    Bytes message = engineCall(MlsFailureKind::rejected, [&] {
        return g.protectApplication(plaintext, *signer_, mls::systemRandom());
    });
    // The advanced ratchet reaches the store before the message is returned, so no caller holds a
    // ciphertext whose step is missing from a later export.
    storeGroup(groupId, g, true);
    return message;
}

MlsReceived Device::process(const std::string& groupId, ByteView bytes) {
    const mls::MLSMessage message = decodeMessage(bytes);
    // Other message types, a Welcome among them, are refused before the group is looked up; a
    // Welcome belongs to join.
    if (!std::holds_alternative<mls::PublicMessage>(message.content) &&
        !std::holds_alternative<mls::PrivateMessage>(message.content))
        failMalformed();
    Group& g = group(groupId);
    const mls::group::ProcessResult result =
        engineCall(MlsFailureKind::rejected, [&] { return g.process(bytes); });

    // The kind of result decides what is written: an application message rewrites the ratchet part
    // alone, a cached proposal or merged commit the full group, and an echo of our own message
    // nothing.
    MlsReceived out;
    if (const auto* app = std::get_if<mls::group::Application>(&result)) {
        storeGroup(groupId, g, true);
        out.kind = MlsReceivedKind::application;
        out.sender = identityText(app->credential);
        out.plaintext = app->data;
    } else if (std::holds_alternative<mls::group::ProposalCached>(result)) {
        storeGroup(groupId, g);
        out.kind = MlsReceivedKind::proposal;
    } else if (const auto* merged = std::get_if<mls::group::CommitMerged>(&result)) {
        storeGroup(groupId, g);
        out.kind = MlsReceivedKind::commit;
        out.epoch = epochForWire(merged->epoch);
    } else if (std::holds_alternative<mls::group::OwnEcho>(result)) {
        out.kind = MlsReceivedKind::ownEcho;
    } else if (std::holds_alternative<mls::group::Removed>(result)) {
        // This destroys the group that g refers to, so g must not be used afterwards. Later calls
        // with this id fail as an unknown conversation.
        dropGroup(groupId);
        out.kind = MlsReceivedKind::removed;
    } else {
        failRejected("external joins are not used");
    }
    return out;
}

CallKey Device::callKey(const std::string& groupId, const std::string& callId) {
    Group& g = group(groupId);
    if (g.removed())
        failInternal("this device is no longer a member of the group");
    CallKey out;
    out.epoch = epochForWire(g.epoch());
    // The exporter ties the 32-byte key to the current epoch, the label and the call id. Members
    // in the same epoch derive the same key for the same call, while another call or epoch gives a
    // different one. The epoch goes out with the key to show which one it belongs to.
    const mls::Secret key = engineCall(
        MlsFailureKind::internal, [&] { return g.exporter(labels::kCall, asBytes(callId), 32); });
    out.key = SecretBytes(key.view());
    return out;
}

} // namespace qm
