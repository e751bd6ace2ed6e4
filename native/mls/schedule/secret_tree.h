#pragma once

// The secret tree of an epoch and the per-sender ratchets hanging off its leaves. Secrets are
// derived lazily, one leaf at a time; a node's secret is deleted once its children exist, and
// every message key is deleted when it is handed out, so a replayed generation is refused.

#include "mls/codec/tls_codec.h"
#include "mls/common/bytes.h"
#include "mls/common/types.h"
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/secret.h"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace mls {

// How far a receiver lets generations run ahead and how many skipped keys it keeps for late
// messages. With n the lowest generation not yet derived, g >= n is accepted while
// g - n <= maxForwardDistance, and a kept g < n while (n - 1) - g <= outOfOrderTolerance.
struct RatchetWindow {
    uint32_t outOfOrderTolerance = 0;
    uint32_t maxForwardDistance = 0;
};

enum class RatchetType : uint8_t { Handshake, Application };

struct RatchetKey {
    Generation generation;
    Secret key;
    Secret nonce;
};

// One sender's chain of generations. The suite is passed in so the ratchet holds only secrets.
class SenderRatchet {
public:
    explicit SenderRatchet(Secret secret)
        : secret_(std::move(secret)) {}

    // The key of generation g, consumed; ProtocolError when g is outside the window, already
    // used, or deleted as too old.
    RatchetKey take(const CipherSuite& suite, const RatchetWindow& window, Generation g);
    // The same key without moving the ratchet, so that a message that then fails to decrypt
    // (forged sender data, say) costs the real sender nothing. Same refusals as take().
    RatchetKey peek(const CipherSuite& suite, const RatchetWindow& window, Generation g) const;
    // The next generation for our own messages.
    RatchetKey takeNext(const CipherSuite& suite, const RatchetWindow& window);

    // The lowest generation not yet derived (2^32 once the chain is spent).
    uint64_t nextGeneration() const { return next_; }
    size_t keptKeys() const { return kept_.size(); }

    // The ratchet's whole state, for storing a group: position, chain secret, kept keys.
    void encode(codec::Writer& w) const;
    static SenderRatchet decode(codec::Reader& r);

private:
    void checkWindow(const RatchetWindow& window, uint64_t g) const;
    RatchetKey current(const CipherSuite& suite) const;
    void advance(const CipherSuite& suite);

    Secret secret_;
    uint64_t next_ = 0;
    std::map<uint32_t, RatchetKey> kept_;
};

class SecretTree {
public:
    // The tree has the ratchet tree's shape: leaves rounded up to a power of two.
    SecretTree(CipherSuite suite, Secret encryptionSecret, LeafCount leaves, RatchetWindow window);

    // Receiving: the key of `generation` of that leaf's ratchet, consumed.
    RatchetKey take(LeafIndex leaf, RatchetType type, Generation generation);
    // Receiving, first step: the key without consuming it; take() once the message opened. The
    // tree itself is not changed either, not even by deriving the leaf's ratchets.
    RatchetKey peek(LeafIndex leaf, RatchetType type, Generation generation) const;
    // Sending: the next generation of our own leaf's ratchet.
    RatchetKey takeNext(LeafIndex leaf, RatchetType type);

    LeafCount leafCount() const { return leaves_; }
    const RatchetWindow& window() const { return window_; }
    // Node secrets still held (for checking that used ones are deleted).
    size_t storedNodeSecrets() const { return nodes_.size(); }

    // The held node secrets and ratchets in a fixed order (sorted by node and leaf), so that one
    // state always encodes to the same bytes. The window is the caller's, not part of the state.
    void encode(codec::Writer& w) const;
    static SecretTree decode(codec::Reader& r, CipherSuite suite, RatchetWindow window);

private:
    SenderRatchet& ratchet(LeafIndex leaf, RatchetType type);
    void deriveLeaf(LeafIndex leaf);
    // The leaf's two ratchet secrets, derived from the deepest held node without storing anything.
    std::pair<Secret, Secret> leafRatchetSecrets(LeafIndex leaf) const;

    CipherSuite suite_;
    LeafCount leaves_;
    uint32_t width_; // leaves rounded up to a power of two
    RatchetWindow window_;
    std::unordered_map<uint32_t, Secret> nodes_;
    std::map<uint32_t, SenderRatchet> handshake_;
    std::map<uint32_t, SenderRatchet> application_;
};

} // namespace mls
