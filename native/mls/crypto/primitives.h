#pragma once

// The raw primitives of cipher suite 0x0001 over OpenSSL's EVP layer. Protocol code does not call
// these directly; it asks a CipherSuite, which picks the primitive for its algorithm ids.

#include "mls/common/bytes.h"
#include "mls/crypto/secret.h"

#include <cstddef>
#include <memory>

namespace mls {
class Random;
}

namespace mls::crypto {

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kAes128KeySize = 16;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;
inline constexpr size_t kX25519KeySize = 32;
inline constexpr size_t kEd25519KeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

Bytes sha256(BytesView data);
Secret hmacSha256(BytesView key, BytesView data);

// RFC 5869 on top of HMAC-SHA256. Expand refuses more than 255 blocks.
Secret hkdfSha256Extract(BytesView salt, BytesView ikm);
Secret hkdfSha256Expand(BytesView prk, BytesView info, size_t length);

// Ciphertext is the sealed data followed by the 16-byte tag. Open throws CryptoError when the
// tag does not verify (or the input is shorter than a tag).
Bytes aes128GcmSeal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext);
// The same into a caller's buffer of exactly plaintext.size() + 16 bytes (no allocation).
void aes128GcmSealInto(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext,
                       std::span<uint8_t> out);
Secret aes128GcmOpen(BytesView key, BytesView nonce, BytesView aad, BytesView ciphertext);

struct KeyPair {
    Secret privateKey;
    Bytes publicKey;
};

// An X25519 private key loaded once: its public key and any number of DH outputs come from the
// same loaded key, so no scalar multiplication is repeated.
class X25519PrivateKey {
public:
    // Throws CryptoError for a key of the wrong size.
    explicit X25519PrivateKey(BytesView privateKey);
    ~X25519PrivateKey();
    X25519PrivateKey(X25519PrivateKey&&) noexcept;
    X25519PrivateKey& operator=(X25519PrivateKey&&) noexcept;

    const Bytes& publicKey() const { return publicKey_; }
    // Throws CryptoError for a malformed public key and for an all-zero shared secret (a
    // low-order point, RFC 9180 §7.1.4).
    Secret derive(BytesView peerPublicKey) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Bytes publicKey_;
};

Bytes x25519PublicKey(BytesView privateKey);
KeyPair x25519Generate(Random& random);
// X25519PrivateKey(privateKey).derive(publicKey).
Secret x25519(BytesView privateKey, BytesView publicKey);

// Private keys are the 32-byte seed.
Bytes ed25519PublicKey(BytesView seed);
KeyPair ed25519Generate(Random& random);
Bytes ed25519Sign(BytesView seed, BytesView message);
// False (never a throw) for a wrong-size signature or key, or a signature that does not verify.
bool ed25519Verify(BytesView publicKey, BytesView message, BytesView signature);

} // namespace mls::crypto
