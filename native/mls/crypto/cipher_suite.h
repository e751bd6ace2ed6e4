#pragma once

// A cipher suite chosen at run time by its id. Protocol code asks it for sizes and operations, so
// a further suite only adds a row here. Only 0x0001 (MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519)
// exists.

#include "mls/common/bytes.h"
#include "mls/crypto/hpke.h"
#include "mls/crypto/primitives.h"
#include "mls/crypto/secret.h"

#include <cstdint>
#include <optional>

namespace mls {

class Random;

inline constexpr uint16_t kSuiteX25519Aes128GcmSha256Ed25519 = 0x0001;
inline constexpr uint16_t kSignatureSchemeEd25519 = 0x0807;

class CipherSuite {
public:
    // Nothing for a suite this engine does not implement.
    static std::optional<CipherSuite> find(uint16_t id);
    // Throws ProtocolError for a suite this engine does not implement.
    explicit CipherSuite(uint16_t id);

    uint16_t id() const { return id_; }
    size_t nh() const { return crypto::kSha256Size; }
    size_t nk() const { return crypto::kAes128KeySize; }
    size_t nn() const { return crypto::kGcmNonceSize; }
    uint16_t signatureScheme() const { return kSignatureSchemeEd25519; }
    hpke::Algorithms hpkeAlgorithms() const { return hpke_.algorithms(); }
    const hpke::Hpke& hpke() const { return hpke_; }

    Bytes hash(BytesView data) const;
    Secret mac(BytesView key, BytesView data) const;
    // Compares a received tag with MAC(key, data) in constant time.
    bool verifyMac(BytesView key, BytesView data, BytesView tag) const;
    Secret extract(BytesView salt, BytesView ikm) const;
    Secret expand(BytesView prk, BytesView info, size_t length) const;

    Bytes seal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext) const;
    // Into a buffer of exactly plaintext.size() + tagSize() bytes.
    void sealInto(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext,
                  std::span<uint8_t> out) const;
    size_t tagSize() const { return crypto::kGcmTagSize; }
    // Throws CryptoError when the ciphertext does not open.
    Secret open(BytesView key, BytesView nonce, BytesView aad, BytesView ciphertext) const;

    crypto::KeyPair deriveHpkeKeyPair(BytesView ikm) const;
    crypto::KeyPair generateHpkeKeyPair(Random& random) const;
    Bytes hpkePublicKey(BytesView privateKey) const;

    crypto::KeyPair generateSignatureKeyPair(Random& random) const;
    Bytes signaturePublicKey(BytesView privateKey) const;
    // A seed converts to a SigningKey (parsed for that one call); hold one where signing repeats.
    Bytes sign(const crypto::SigningKey& key, BytesView message) const;
    // False for any signature that does not verify, whatever its size.
    bool verify(BytesView publicKey, BytesView message, BytesView signature) const;

private:
    uint16_t id_;
    hpke::Hpke hpke_;
};

} // namespace mls
