#pragma once

// The raw primitives of cipher suite 0x0001 over OpenSSL's EVP layer. Protocol code does not call
// these directly; it asks a CipherSuite, which picks the primitive for its algorithm ids.

#include "mls/common/bytes.h"
#include "mls/crypto/secret.h"

#include <concepts>
#include <cstddef>
#include <memory>

// libcrypto's key type, named here without its headers.
struct evp_pkey_st;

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
    // With the public key the caller already holds (a tree node's, a key package's), which saves
    // the scalar multiplication that derives it. The pair is not checked: a public key that does
    // not belong to the private one only makes the HPKE context differ, so nothing opens.
    X25519PrivateKey(BytesView privateKey, BytesView publicKey);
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
// Parses the seed for this one signature; hold a SigningKey where signatures repeat.
Bytes ed25519Sign(BytesView seed, BytesView message);
// False (never a throw) for a wrong-size signature or key, or a signature that does not verify.
bool ed25519Verify(BytesView publicKey, BytesView message, BytesView signature);

// An Ed25519 private key parsed once, so that a signature costs one libcrypto sign and not a
// scalar multiplication more. The parsed key never changes after construction, so copies share it
// (libcrypto counts the references) and any number of threads may sign with it at once; libcrypto
// zeroes its copy of the seed when the last owner lets go.
class SigningKey {
public:
    // Implicit, so that a caller holding only the seed (a test, a vector check) still signs; it
    // then pays the parse on every call. Throws CryptoError for a seed of the wrong size.
    SigningKey(BytesView seed);
    template <class Seed>
    requires std::convertible_to<const Seed&, BytesView> SigningKey(const Seed& seed)
        : SigningKey(BytesView(seed)) {}
    SigningKey(const SigningKey& other);
    SigningKey& operator=(const SigningKey& other);
    SigningKey(SigningKey&& other) noexcept;
    SigningKey& operator=(SigningKey&& other) noexcept;
    ~SigningKey();

    const Bytes& publicKey() const { return publicKey_; }
    // InternalError on a moved-from key.
    Bytes sign(BytesView message) const;

private:
    evp_pkey_st* key_ = nullptr;
    Bytes publicKey_;
};

} // namespace mls::crypto
