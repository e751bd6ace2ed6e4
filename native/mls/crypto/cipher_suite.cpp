/*
 * Maps the one supported suite id onto SHA-256, AES-128-GCM, X25519 and Ed25519 calls.
 * Construction checks the id and builds the HPKE object, which derives and generates HPKE key
 * pairs; the other operations go straight to the crypto functions and keep no state between calls.
 * A caller unsure of an id uses find, which returns nothing where the constructor throws. The
 * forwarding methods do not look at id_, so a suite with other algorithms would need them to
 * branch on it.
 */
#include "mls/crypto/cipher_suite.h"

#include "mls/crypto/random.h"

namespace mls {
namespace {

// Runs in the constructor's initialiser list, so an unknown id throws before a CipherSuite exists.
// It must accept every id that find accepts, or find would throw instead of returning nothing.
hpke::Algorithms hpkeFor(uint16_t id) {
    if (id != kSuiteX25519Aes128GcmSha256Ed25519)
        throw ProtocolError("unsupported cipher suite " + std::to_string(id));
    return hpke::Algorithms{hpke::kKemX25519Sha256, hpke::kKdfHkdfSha256, hpke::kAeadAes128Gcm};
}

} // namespace

std::optional<CipherSuite> CipherSuite::find(uint16_t id) {
    if (id != kSuiteX25519Aes128GcmSha256Ed25519)
        return std::nullopt;
    return CipherSuite(id);
}

CipherSuite::CipherSuite(uint16_t id)
    : id_(id)
    , hpke_(hpkeFor(id)) {}

Bytes CipherSuite::hash(BytesView data) const {
    return crypto::sha256(data);
}

Secret CipherSuite::mac(BytesView key, BytesView data) const {
    return crypto::hmacSha256(key, data);
}

bool CipherSuite::verifyMac(BytesView key, BytesView data, BytesView tag) const {
    return constantTimeEqual(mac(key, data), tag);
}

Secret CipherSuite::extract(BytesView salt, BytesView ikm) const {
    return crypto::hkdfSha256Extract(salt, ikm);
}

Secret CipherSuite::expand(BytesView prk, BytesView info, size_t length) const {
    return crypto::hkdfSha256Expand(prk, info, length);
}

Bytes CipherSuite::seal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext) const {
    return crypto::aes128GcmSeal(key, nonce, aad, plaintext);
}

void CipherSuite::sealInto(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext,
                           std::span<uint8_t> out) const {
    crypto::aes128GcmSealInto(key, nonce, aad, plaintext, out);
}

Secret CipherSuite::open(BytesView key, BytesView nonce, BytesView aad,
                         BytesView ciphertext) const {
    return crypto::aes128GcmOpen(key, nonce, aad, ciphertext);
}

// The input goes through HPKE's labelled derivation, so ikm is not itself the private key. The
// same ikm gives the same pair again.
crypto::KeyPair CipherSuite::deriveHpkeKeyPair(BytesView ikm) const {
    return hpke_.deriveKeyPair(ikm);
}

crypto::KeyPair CipherSuite::generateHpkeKeyPair(Random& random) const {
    return hpke_.generateKeyPair(random);
}

Bytes CipherSuite::hpkePublicKey(BytesView privateKey) const {
    return crypto::x25519PublicKey(privateKey);
}

crypto::KeyPair CipherSuite::generateSignatureKeyPair(Random& random) const {
    return crypto::ed25519Generate(random);
}

Bytes CipherSuite::signaturePublicKey(BytesView privateKey) const {
    return crypto::ed25519PublicKey(privateKey);
}

Bytes CipherSuite::sign(const crypto::SigningKey& key, BytesView message) const {
    return key.sign(message);
}

bool CipherSuite::verify(BytesView publicKey, BytesView message, BytesView signature) const {
    return crypto::ed25519Verify(publicKey, message, signature);
}

} // namespace mls
