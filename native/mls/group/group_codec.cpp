// The stored form of a group: three parts, each starting with a format byte, each TLS-encoded in
// a fixed order (no maps of unspecified order, no clocks, no random).

#include "mls/group/group.h"
#include "mls/group/group_state.h"

namespace mls::group {

namespace {

// Opens the fast part, the pending part, and an epoch part written without node hashes. The epoch
// part's format is numbered separately from then on, so only readSlow accepts a 2.
constexpr uint8_t kFormatVersion = 1;
// The epoch part from format 2 on keeps the tree's node hashes after the tree; format 1 parts still
// load, their hashes computed when first needed.
constexpr uint8_t kSlowFormatWithHashes = 2;

using codec::Reader;
using codec::Writer;

void writeSecret(Writer& w, const KeptSecret& s) {
    w.opaque(s.view());
}

KeptSecret readSecret(Reader& r) {
    return KeptSecret(Secret::take(r.opaque()));
}

// For the fast and pending parts, which have a single format. An epoch part has two valid format
// bytes, so readSlow does its own check and keeps the value to decide whether hashes follow the
// tree.
void checkFormat(Reader& r) {
    if (r.u8() != kFormatVersion)
        throw DecodeError("group state of an unknown format");
}

// The epoch: context, tree, our keys, transcript and epoch secrets, kept PSKs, flags.
void writeSlow(Writer& w, const GroupState& s, bool withHashes) {
    w.u8(withHashes ? kSlowFormatWithHashes : kFormatVersion);
    w.u16(s.suite.id());
    s.context.encode(w);
    s.tree.toWire().encode(w);
    if (withHashes)
        w.opaque(s.tree.nodeHashes(s.suite));
    w.u32(s.keys.own().value());
    w.u32(static_cast<uint32_t>(s.keys.entries().size()));
    for (const auto& [node, entry] : s.keys.entries()) {
        w.u32(node);
        w.opaque(entry.privateKey);
        w.opaque(entry.publicKey);
    }
    w.opaque(s.interimTranscriptHash);
    w.opaque(s.confirmationTag);
    // The secrets are stored as bare opaque values with no label, so their position alone tells
    // them apart. The list in readSlow must keep this same order, or one secret would load
    // silently as another.
    for (const KeptSecret* k :
         {&s.senderDataSecret, &s.exporterSecret, &s.externalSecret, &s.membershipKey,
          &s.initSecret, &s.epochAuthenticator, &s.resumptionPsk})
        writeSecret(w, *k);
    w.u32(static_cast<uint32_t>(s.resumptionPsks.size()));
    for (const KeptPsk& p : s.resumptionPsks) {
        w.u64(p.epoch);
        writeSecret(w, p.psk);
    }
    // Bit 0 is reinit and bit 1 is removed; both set give 3, the largest value readSlow takes.
    w.u8(static_cast<uint8_t>((s.reinit ? 1 : 0) | (s.removed ? 2 : 0)));
}

// Reads the fields in the order writeSlow wrote them. It leaves finish() to the caller, because
// inside the pending part a fast part follows on the same reader. The returned state has no secret
// tree until readFast sets one.
std::unique_ptr<GroupState> readSlow(Reader& r) {
    const uint8_t format = r.u8();
    if (format != kFormatVersion && format != kSlowFormatWithHashes)
        throw DecodeError("group state of an unknown format");
    const std::optional<CipherSuite> suite = CipherSuite::find(r.u16());
    if (!suite)
        throw DecodeError("group state of an unsupported cipher suite");
    auto s = std::make_unique<GroupState>(*suite);
    s->context = GroupContext::decode(r);
    s->tree = tree::Tree::fromWire(RatchetTree::decode(r));
    if (format == kSlowFormatWithHashes) {
        // Hashes that fail their check are left out: the tree then hashes itself when asked.
        const Bytes hashes = r.opaque();
        // The stored hashes are checked against the tree hash in the context, so context and tree
        // must both be decoded before this point.
        s->tree.adoptNodeHashes(*suite, hashes, s->context.treeHash);
    }
    s->keys = treekem::PrivateKeys(LeafIndex(r.u32()));
    const uint32_t keys = r.u32();
    for (uint32_t i = 0; i < keys; ++i) {
        const uint32_t node = r.u32();
        // Read in a statement of its own: C++ leaves the evaluation order of call arguments open,
        // so two reads inside the set() call could swap the private and public key.
        Secret priv = Secret::take(r.opaque());
        s->keys.set(NodeIndex(node), std::move(priv), r.opaque());
    }
    s->interimTranscriptHash = r.opaque();
    s->confirmationTag = r.opaque();
    for (KeptSecret* k :
         {&s->senderDataSecret, &s->exporterSecret, &s->externalSecret, &s->membershipKey,
          &s->initSecret, &s->epochAuthenticator, &s->resumptionPsk})
        *k = readSecret(r);
    const uint32_t psks = r.u32();
    for (uint32_t i = 0; i < psks; ++i) {
        KeptPsk p;
        p.epoch = r.u64();
        p.psk = readSecret(r);
        // Appending keeps the stored order, oldest first, which installEpoch relies on when it
        // drops entries from the front.
        s->resumptionPsks.push_back(std::move(p));
    }
    const uint8_t flags = r.u8();
    // A value of 4 or more has a bit set that writeSlow never writes.
    if (flags > 3)
        throw DecodeError("group state flags out of range");
    s->reinit = (flags & 1) != 0;
    s->removed = (flags & 2) != 0;
    return s;
}

// What moves with every message: the secret tree and the proposal cache.
void writeFast(Writer& w, const GroupState& s) {
    w.u8(kFormatVersion);
    s.secretTree->encode(w);
    w.u32(static_cast<uint32_t>(s.proposals.size()));
    for (const CachedProposal& p : s.proposals) {
        w.opaque(p.ref);
        p.proposal.encode(w);
        p.sender.encode(w);
    }
}

// Needs a state fresh from readSlow: it uses the suite and appends to the proposal cache. The
// ratchet window comes from the policy given at load.
void readFast(Reader& r, GroupState& s, const GroupPolicy& policy) {
    checkFormat(r);
    s.secretTree = std::make_shared<SecretTree>(SecretTree::decode(r, s.suite, policy.window));
    const uint32_t count = r.u32();
    for (uint32_t i = 0; i < count; ++i) {
        CachedProposal p;
        p.ref = r.opaque();
        p.proposal = Proposal::decode(r);
        p.sender = Sender::decode(r);
        s.proposals.push_back(std::move(p));
    }
}

} // namespace

Group::Serialized Group::serialize() const {
    return serializeParts(true);
}

Bytes Group::serializeFast() const {
    Writer fast;
    writeFast(fast, *state_);
    return fast.take();
}

Group::Serialized Group::serializeWithoutTreeHashesForTesting() const {
    return serializeParts(false);
}

Group::Serialized Group::serializeParts(bool withTreeHashes) const {
    Serialized out;
    Writer slow;
    writeSlow(slow, *state_, withTreeHashes);
    out.slow = slow.take();
    Writer fast;
    writeFast(fast, *state_);
    out.fast = fast.take();
    Writer pending;
    pending.u8(kFormatVersion);
    pending.presence(pending_ != nullptr);
    if (pending_) {
        // The nested epoch and fast parts bring their own format bytes, after the pending part's
        // format byte and presence flag.
        writeSlow(pending, pending_->next, withTreeHashes);
        writeFast(pending, pending_->next);
    }
    out.pending = pending.take();
    return out;
}

Group Group::deserialize(const Serialized& parts, GroupPolicy policy) {
    Reader slow(parts.slow);
    std::unique_ptr<GroupState> state = readSlow(slow);
    slow.finish();
    Reader fast(parts.fast);
    readFast(fast, *state, policy);
    fast.finish();
    Group g(std::move(state), policy);
    Reader pending(parts.pending);
    checkFormat(pending);
    if (pending.presence()) {
        std::unique_ptr<GroupState> next = readSlow(pending);
        readFast(pending, *next, policy);
        // PendingCommit holds its state by value, so the state is moved out of the allocation that
        // readSlow made.
        g.pending_ = std::make_unique<PendingCommit>(PendingCommit{std::move(*next)});
    }
    pending.finish();
    return g;
}

} // namespace mls::group
