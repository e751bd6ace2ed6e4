#pragma once

// HPKE (RFC 9180) with DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and AES-128-GCM or export-only.
// Written here because OpenSSL 3.0 has none.

#include "mls/common/bytes.h"
#include "mls/crypto/primitives.h"
#include "mls/crypto/secret.h"

#include <cstdint>

namespace mls {
class Random;
}

namespace mls::hpke {

enum class Mode : uint8_t { Base = 0, Psk = 1, Auth = 2, AuthPsk = 3 };

inline constexpr uint16_t kKemX25519Sha256 = 0x0020;
inline constexpr uint16_t kKdfHkdfSha256 = 0x0001;
inline constexpr uint16_t kAeadAes128Gcm = 0x0001;
inline constexpr uint16_t kAeadExportOnly = 0xFFFF;

struct Algorithms {
    uint16_t kem = kKemX25519Sha256;
    uint16_t kdf = kKdfHkdfSha256;
    uint16_t aead = kAeadAes128Gcm;

    // Whether this implementation has all three.
    bool supported() const;
};

// The extra inputs of the psk and auth modes; empty views where a mode does not use them.
struct ModeInputs {
    Mode mode = Mode::Base;
    BytesView psk;
    BytesView pskId;
    BytesView senderPrivateKey; // auth modes, sender side
    BytesView senderPublicKey;  // auth modes, receiver side
};

// A recipient's key pair as the caller already holds it (a tree node's key, a key package's init
// key): opening with it costs one scalar multiplication, not a second one to rederive pkR.
struct RecipientKeys {
    BytesView privateKey;
    BytesView publicKey;
};

// The intermediate values of a setup, for checking against published vectors.
struct SetupTrace {
    Bytes sharedSecret;
    Bytes keyScheduleContext;
    Bytes secret;
};

// One encryption context. Sequence numbers only go up; once exhausted, the context refuses.
class Context {
public:
    Context(Algorithms algs, Secret key, Secret baseNonce, Secret exporterSecret,
            uint64_t sequence = 0);

    Bytes seal(BytesView aad, BytesView plaintext);
    // Throws CryptoError when the ciphertext does not open.
    Secret open(BytesView aad, BytesView ciphertext);
    Secret exportSecret(BytesView exporterContext, size_t length) const;

    BytesView key() const { return key_.view(); }
    BytesView baseNonce() const { return baseNonce_.view(); }
    BytesView exporterSecret() const { return exporterSecret_.view(); }
    uint64_t sequence() const { return sequence_; }
    // base_nonce XOR the current sequence number: the nonce of the next seal or open.
    Bytes currentNonce() const;

private:
    void advance();

    Algorithms algs_;
    Secret key_;
    Secret baseNonce_;
    Secret exporterSecret_;
    uint64_t sequence_;
};

struct SenderContext {
    Bytes enc;
    Context context;
};

class Hpke {
public:
    // Throws ProtocolError for an unsupported algorithm combination.
    explicit Hpke(Algorithms algs);

    const Algorithms& algorithms() const { return algs_; }
    size_t secretSize() const { return crypto::kSha256Size; }

    crypto::KeyPair deriveKeyPair(BytesView ikm) const;
    crypto::KeyPair generateKeyPair(Random& random) const;

    SenderContext setupSender(const ModeInputs& mode, BytesView recipientPublicKey, BytesView info,
                              Random& random) const;
    // The ephemeral key is the caller's; only tests reproducing published vectors use this.
    SenderContext setupSenderWithEphemeral(const ModeInputs& mode, BytesView recipientPublicKey,
                                           BytesView info, BytesView ephemeralPrivateKey,
                                           SetupTrace* trace = nullptr) const;
    // For a caller holding only the private key: its public key is derived here.
    Context setupReceiver(const ModeInputs& mode, BytesView enc, BytesView recipientPrivateKey,
                          BytesView info, SetupTrace* trace = nullptr) const;
    Context setupReceiver(const ModeInputs& mode, BytesView enc, const RecipientKeys& recipient,
                          BytesView info, SetupTrace* trace = nullptr) const;

    // Single-shot base mode.
    struct Sealed {
        Bytes enc;
        Bytes ciphertext;
    };
    Sealed sealBase(BytesView recipientPublicKey, BytesView info, BytesView aad,
                    BytesView plaintext, Random& random) const;
    Secret openBase(BytesView enc, BytesView recipientPrivateKey, BytesView info, BytesView aad,
                    BytesView ciphertext) const;
    Secret openBase(BytesView enc, const RecipientKeys& recipient, BytesView info, BytesView aad,
                    BytesView ciphertext) const;

private:
    Secret labeledExtract(BytesView suiteId, BytesView salt, std::string_view label,
                          BytesView ikm) const;
    Secret labeledExpand(BytesView suiteId, BytesView prk, std::string_view label, BytesView info,
                         size_t length) const;
    Secret extractAndExpand(BytesView dh, BytesView kemContext) const;
    SenderContext encapsulate(const ModeInputs& mode, BytesView recipientPublicKey, BytesView info,
                              const crypto::X25519PrivateKey& ephemeral, SetupTrace* trace) const;
    Context decapsulate(const ModeInputs& mode, BytesView enc,
                        const crypto::X25519PrivateKey& recipient, BytesView info,
                        SetupTrace* trace) const;
    Context keySchedule(const ModeInputs& mode, BytesView sharedSecret, BytesView info,
                        SetupTrace* trace) const;

    Algorithms algs_;
    Bytes kemSuiteId_;
    Bytes hpkeSuiteId_;
};

} // namespace mls::hpke
