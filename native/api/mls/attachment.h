#pragma once

#include "api/mls/crypto.h"
#include "api/mls/secure_bytes.h"

#include <array>
#include <cstdint>

namespace qm::attachment {

inline constexpr std::size_t kChunk = 65'536;
inline constexpr std::size_t kSealedChunk = kChunk + kTagSize;
inline constexpr std::size_t kHeader = 5; // version byte and nonce prefix
inline constexpr std::size_t kLengthField = 8;
inline constexpr uint64_t kMaxInMemory = 104'857'600;
inline constexpr uint64_t kMaxFile = 4'294'967'296;
inline constexpr uint8_t kVersion = 0x01;

using NoncePrefix = std::array<uint8_t, 4>;

// Bucket k of the padded sizes: floor of 541 * 1.05^k, the product kept in double.
uint64_t bucket(unsigned k);
// Smallest bucket that holds the plaintext and its 8-byte length.
uint64_t paddedSize(uint64_t plaintextSize);
uint64_t chunkCount(uint64_t paddedSize);
uint64_t blobSize(uint64_t plaintextSize);

std::array<uint8_t, kNonceSize> chunkNonce(const NoncePrefix& prefix, uint64_t index);
ByteView chunkLabel(bool final);

struct SealedAttachment {
    SecretBytes key;
    Sha256 sha256;
    Bytes blob;
};

// Writes the whole blob (blobSize bytes) of the plaintext under the given key and prefix.
void sealInto(ByteView plaintext, ByteView key, const NoncePrefix& prefix, uint8_t* blob);

// A fresh key and prefix from the secure source. Fails "attachment too large" above 100 MiB.
SealedAttachment encrypt(ByteView plaintext);
// Test-only: the caller picks key and prefix. Never reachable through the call interface.
SealedAttachment encrypt(ByteView plaintext, ByteView key, const NoncePrefix& prefix);

// Every defect fails with the one detail "attachment".
SecretBytes decrypt(ByteView key, ByteView digest, ByteView blob);

} // namespace qm::attachment
