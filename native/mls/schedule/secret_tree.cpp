/*
 * Derives the key and nonce for a leaf and generation from one encryption secret, and drops each
 * secret once it has been used. SecretTree holds the node secrets not yet expanded; the first take
 * for a leaf makes deriveLeaf walk down from the deepest held ancestor and replace the leaf's
 * secret with a handshake and an application SenderRatchet. Taking a key moves that ratchet
 * forward and stores skipped keys within the window, while peek computes the same key on copies
 * and changes no state. The codecs save and restore this state, but the suite and window come from
 * the caller.
 */
#include "mls/schedule/secret_tree.h"

#include "mls/schedule/labels.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace mls {
namespace {

// One past the last 32-bit generation. A ratchet whose next_ has reached it is exhausted, which is
// why positions are handled as 64-bit values.
constexpr uint64_t kGenerationLimit = uint64_t{1} << 32;

// Array-tree math for a full tree of power-of-two leaves.
uint32_t level(uint32_t node) {
    return static_cast<uint32_t>(std::countr_one(node));
}
// The node must not be a leaf, since level 0 would make the shift count invalid. Node 3 has level
// 2, so its left child is 3 ^ 2 = 1.
uint32_t leftChild(uint32_t node) {
    return node ^ (uint32_t{1} << (level(node) - 1));
}
// For node 3 this is 3 ^ 6 = 5.
uint32_t rightChild(uint32_t node) {
    return node ^ (uint32_t{3} << (level(node) - 1));
}

} // namespace

// Derives the key at next_ without moving. next_ must be below the limit, or the cast would wrap
// to generation 0.
RatchetKey SenderRatchet::current(const CipherSuite& suite) const {
    const Generation g(static_cast<uint32_t>(next_));
    return RatchetKey{g, deriveTreeSecret(suite, secret_, "key", g, suite.nk()),
                      deriveTreeSecret(suite, secret_, "nonce", g, suite.nn())};
}

void SenderRatchet::advance(const CipherSuite& suite) {
    const Generation g(static_cast<uint32_t>(next_));
    // The context is the generation being left, not the one being entered; peek repeats this chain
    // and must use the same numbering.
    secret_ = deriveTreeSecret(suite, secret_, "secret", g, suite.nh());
    ++next_;
    // After generation 4294967295 there is nothing left to derive, so the secret is dropped.
    if (next_ == kGenerationLimit)
        secret_.clear();
}

// Throws unless the generation can still be served. Behind next_ only a kept key will do, which
// also covers an exhausted ratchet, where every generation lies behind. Ahead, the distance limits
// the work one message can cause: with next_ at 5 and a maximum of 10, generation 15 passes and 16
// throws.
void SenderRatchet::checkWindow(const RatchetWindow& window, uint64_t g) const {
    if (g < next_) {
        if (kept_.count(static_cast<uint32_t>(g)) == 0)
            throw ProtocolError("generation_used", "generation already used or too old");
    } else if (g - next_ > window.maxForwardDistance) {
        throw ProtocolError("generation_too_far", "generation too far ahead");
    }
}

RatchetKey SenderRatchet::peek(const CipherSuite& suite, const RatchetWindow& window,
                               Generation generation) const {
    const uint64_t g = generation.value();
    checkWindow(window, g);
    if (g < next_) {
        // checkWindow has already found this entry, so at() does not fail. The clones leave the
        // kept key in place for a later take.
        const RatchetKey& kept = kept_.at(generation.value());
        return RatchetKey{kept.generation, kept.key.clone(), kept.nonce.clone()};
    }
    Secret secret = secret_.clone();
    // Steps a copy of the secret through the generations from next_ to g - 1. Nothing is stored,
    // so repeated peeks far ahead repeat this work.
    for (uint64_t j = next_; j < g; ++j)
        secret = deriveTreeSecret(suite, secret, "secret", Generation(static_cast<uint32_t>(j)),
                                  suite.nh());
    return RatchetKey{generation, deriveTreeSecret(suite, secret, "key", generation, suite.nk()),
                      deriveTreeSecret(suite, secret, "nonce", generation, suite.nn())};
}

// Hands out each generation at most once. The window check comes before any change, so a refused
// generation leaves the ratchet as it was.
RatchetKey SenderRatchet::take(const CipherSuite& suite, const RatchetWindow& window,
                               Generation generation) {
    const uint64_t g = generation.value();
    checkWindow(window, g);
    if (g < next_) {
        auto it = kept_.find(generation.value());
        // Moved out and erased, so asking for the same generation again throws generation_used.
        RatchetKey key = std::move(it->second);
        kept_.erase(it);
        return key;
    }
    // Skipped keys within the tolerance of g are kept for late messages; the rest are skipped
    // without ever deriving their keys.
    const uint64_t keepFrom = g - std::min<uint64_t>(g - next_, window.outOfOrderTolerance);
    // With next_ at 2, g at 10 and a tolerance of 3, keepFrom is 10 - min(8, 3) = 7: the ratchet
    // passes over 2 to 6 and keeps 7, 8 and 9. The min also stops the subtraction from going below
    // next_.
    while (next_ < g) {
        if (next_ >= keepFrom)
            kept_.emplace(static_cast<uint32_t>(next_), current(suite));
        advance(suite);
    }
    // The key must be derived before advance, which replaces the secret it comes from.
    RatchetKey key = current(suite);
    advance(suite);
    // Keys that fell out of the tolerance behind the newest generation go.
    while (!kept_.empty() && uint64_t{kept_.begin()->first} + window.outOfOrderTolerance < g)
        kept_.erase(kept_.begin());
    return key;
}

RatchetKey SenderRatchet::takeNext(const CipherSuite& suite, const RatchetWindow& window) {
    // Checked before the cast, which would turn 2^32 into generation 0 and report the wrong error.
    if (next_ >= kGenerationLimit)
        throw ProtocolError("ratchet_exhausted", "sender ratchet exhausted");
    // Asking for next_ itself makes the distance 0, so the window never refuses it and no key is
    // skipped.
    return take(suite, window, Generation(static_cast<uint32_t>(next_)));
}

SecretTree::SecretTree(CipherSuite suite, Secret encryptionSecret, LeafCount leaves,
                       RatchetWindow window)
    : suite_(std::move(suite))
    , leaves_(leaves)
    , width_(0)
    , window_(window) {
    // With at most 2^31 leaves, the highest node number, 2 * width_ - 2, still fits in 32 bits.
    if (leaves.value() == 0 || leaves.value() > (uint32_t{1} << 31))
        throw ProtocolError("secret tree leaf count out of range");
    // The tree is always full: 5 leaves give a width of 8, leaves at nodes 0, 2 up to 14, and the
    // root at node 7.
    width_ = std::bit_ceil(leaves.value());
    if (encryptionSecret.size() != suite_.nh())
        throw ProtocolError("encryption secret has the wrong size");
    nodes_.emplace(width_ - 1, std::move(encryptionSecret));
}

// Replaces a leaf's place in the tree with its two ratchets. Must run only once per leaf, because
// it consumes the secrets it needs; ratchet() ensures this by calling it only when no ratchet
// exists.
void SecretTree::deriveLeaf(LeafIndex leaf) {
    const uint32_t target = leaf.value() * 2;
    std::vector<uint32_t> path{width_ - 1};
    // Records the nodes from root to leaf. In a tree of width 8, leaf 2 is node 4 and the path is
    // 7, 3, 5, 4.
    while (level(path.back()) > 0) {
        const uint32_t x = path.back();
        path.push_back(target < x ? leftChild(x) : rightChild(x));
    }
    // Start from the deepest node on the path whose secret is still held.
    size_t start = path.size();
    for (size_t i = path.size(); i-- > 0;) {
        if (nodes_.count(path[i]) != 0) {
            start = i;
            break;
        }
    }
    // No held secret on the path means the leaf was already consumed or the stored state is
    // inconsistent.
    if (start == path.size())
        throw InternalError("secret tree lost the path to a leaf");
    // Each held parent is removed and both children are stored, so the sibling subtree stays
    // derivable for other leaves while the parent is gone. If the leaf's own secret is already
    // held, the loop does not run.
    for (size_t i = start; i + 1 < path.size(); ++i) {
        const uint32_t x = path[i];
        auto it = nodes_.find(x);
        Secret parent = std::move(it->second);
        nodes_.erase(it);
        nodes_.insert_or_assign(
            leftChild(x), expandWithLabel(suite_, parent, "tree", toBytes("left"), suite_.nh()));
        nodes_.insert_or_assign(
            rightChild(x), expandWithLabel(suite_, parent, "tree", toBytes("right"), suite_.nh()));
    }
    auto it = nodes_.find(target);
    Secret leafSecret = std::move(it->second);
    nodes_.erase(it);
    // Both ratchets must be created now, since the leaf secret they share has just been removed.
    handshake_.emplace(leaf.value(), SenderRatchet(expandWithLabel(suite_, leafSecret, "handshake",
                                                                   {}, suite_.nh())));
    application_.emplace(leaf.value(), SenderRatchet(expandWithLabel(
                                           suite_, leafSecret, "application", {}, suite_.nh())));
}

SenderRatchet& SecretTree::ratchet(LeafIndex leaf, RatchetType type) {
    // Compared with the real leaf count, not the width: with 5 leaves, positions 5 to 7 exist in
    // the tree but have no sender.
    if (leaf.value() >= leaves_.value())
        throw ProtocolError("unknown_sender", "sender leaf outside the tree");
    auto& ratchets = type == RatchetType::Handshake ? handshake_ : application_;
    auto it = ratchets.find(leaf.value());
    if (it == ratchets.end()) {
        deriveLeaf(leaf);
        it = ratchets.find(leaf.value());
    }
    return it->second;
}

RatchetKey SecretTree::take(LeafIndex leaf, RatchetType type, Generation generation) {
    // ratchet() may expand the tree before the window check runs, so a refused generation can
    // still leave new ratchets behind, though no key is used up.
    return ratchet(leaf, type).take(suite_, window_, generation);
}

RatchetKey SecretTree::peek(LeafIndex leaf, RatchetType type, Generation generation) const {
    if (leaf.value() >= leaves_.value())
        throw ProtocolError("unknown_sender", "sender leaf outside the tree");
    const auto& ratchets = type == RatchetType::Handshake ? handshake_ : application_;
    if (auto it = ratchets.find(leaf.value()); it != ratchets.end())
        return it->second.peek(suite_, window_, generation);
    // This leaf has no ratchets yet, so they are computed on the side and discarded; a later take
    // still finds the tree untouched.
    auto [handshake, application] = leafRatchetSecrets(leaf);
    const SenderRatchet fresh(type == RatchetType::Handshake ? std::move(handshake)
                                                             : std::move(application));
    return fresh.peek(suite_, window_, generation);
}

// The read-only counterpart of deriveLeaf. Path, labels and contexts must stay identical in both,
// or peek and take would return different keys for the same message.
std::pair<Secret, Secret> SecretTree::leafRatchetSecrets(LeafIndex leaf) const {
    const uint32_t target = leaf.value() * 2;
    std::vector<uint32_t> path{width_ - 1};
    while (level(path.back()) > 0) {
        const uint32_t x = path.back();
        path.push_back(target < x ? leftChild(x) : rightChild(x));
    }
    size_t start = path.size();
    for (size_t i = path.size(); i-- > 0;) {
        if (nodes_.count(path[i]) != 0) {
            start = i;
            break;
        }
    }
    if (start == path.size())
        throw InternalError("secret tree lost the path to a leaf");
    Secret secret = nodes_.at(path[start]).clone();
    for (size_t i = start; i + 1 < path.size(); ++i) {
        // Only the child on the path is derived here, as the sibling is not stored.
        const bool goLeft = path[i + 1] == leftChild(path[i]);
        secret = expandWithLabel(suite_, secret, "tree", toBytes(goLeft ? "left" : "right"),
                                 suite_.nh());
    }
    return {expandWithLabel(suite_, secret, "handshake", {}, suite_.nh()),
            expandWithLabel(suite_, secret, "application", {}, suite_.nh())};
}

void SenderRatchet::encode(codec::Writer& w) const {
    // Written as 64 bits because an exhausted ratchet stands at 2^32.
    w.u64(next_);
    w.opaque(secret_);
    w.u32(static_cast<uint32_t>(kept_.size()));
    for (const auto& [g, key] : kept_) {
        w.u32(g);
        w.opaque(key.key);
        w.opaque(key.nonce);
    }
}

SenderRatchet SenderRatchet::decode(codec::Reader& r) {
    const uint64_t next = r.u64();
    // Equality is accepted: it is the exhausted state, in which only kept keys remain usable.
    if (next > kGenerationLimit)
        throw DecodeError("ratchet position out of range");
    SenderRatchet ratchet(Secret::take(r.opaque()));
    ratchet.next_ = next;
    const uint32_t kept = r.u32();
    for (uint32_t i = 0; i < kept; ++i) {
        const uint32_t g = r.u32();
        Secret key = Secret::take(r.opaque());
        Secret nonce = Secret::take(r.opaque());
        // Kept keys are always behind the ratchet, so a generation at or past next is refused, as
        // is a duplicate.
        if (g >= next ||
            !ratchet.kept_.emplace(g, RatchetKey{Generation(g), std::move(key), std::move(nonce)})
                 .second)
            throw DecodeError("kept ratchet key out of order");
    }
    return ratchet;
}

void SecretTree::encode(codec::Writer& w) const {
    w.u32(leaves_.value());
    std::vector<uint32_t> held;
    for (const auto& item : nodes_)
        held.push_back(item.first);
    // Sorting makes the order of the nodes independent of how the map iterates.
    std::sort(held.begin(), held.end());
    w.u32(static_cast<uint32_t>(held.size()));
    for (uint32_t x : held) {
        w.u32(x);
        w.opaque(nodes_.at(x));
    }
    // Handshake first, then application; nothing in the output marks which is which, so decode
    // relies on this order.
    for (const auto* ratchets : {&handshake_, &application_}) {
        w.u32(static_cast<uint32_t>(ratchets->size()));
        for (const auto& [leaf, ratchet] : *ratchets) {
            w.u32(leaf);
            ratchet.encode(w);
        }
    }
}

SecretTree SecretTree::decode(codec::Reader& r, CipherSuite suite, RatchetWindow window) {
    const uint32_t leaves = r.u32();
    if (leaves == 0 || leaves > (uint32_t{1} << 31))
        throw DecodeError("secret tree leaf count out of range");
    // Built around a placeholder root secret that the stored nodes then replace.
    SecretTree t(suite, Secret(Bytes(suite.nh(), 0)), LeafCount(leaves), window);
    // The placeholder root has to go first, or a stored root would be refused as a duplicate and a
    // tree without one would keep a false secret.
    t.nodes_.clear();
    const uint32_t held = r.u32();
    for (uint32_t i = 0; i < held; ++i) {
        const uint32_t x = r.u32();
        Secret secret = Secret::take(r.opaque());
        // Valid nodes run from 0 to 2 * width_ - 2, so a width of 8 accepts 14 and refuses 15.
        if (x >= 2 * t.width_ - 1 || !t.nodes_.emplace(x, std::move(secret)).second)
            throw DecodeError("secret tree node out of range");
    }
    for (auto* ratchets : {&t.handshake_, &t.application_}) {
        const uint32_t count = r.u32();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t leaf = r.u32();
            if (leaf >= leaves || ratchets->count(leaf))
                throw DecodeError("secret tree ratchet out of range");
            ratchets->emplace(leaf, SenderRatchet::decode(r));
        }
    }
    return t;
}

// For sending: the returned key carries its generation, which the sender can pass on to receivers.
RatchetKey SecretTree::takeNext(LeafIndex leaf, RatchetType type) {
    return ratchet(leaf, type).takeNext(suite_, window_);
}

} // namespace mls
