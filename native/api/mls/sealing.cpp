/*
 * Encrypts and authenticates byte strings with AES-256-GCM in two formats. The self-contained one
 * carries a version byte and a random nonce in front of the ciphertext; the chunk one stores
 * neither and derives the nonce from the chunk's index. The chunk functions that return a buffer
 * wrap the ones that write into memory supplied by a callback. A wrong key size, a malformed input
 * and a failed tag check all end in the same state failure, so callers can't tell them apart.
 */
#include "api/mls/sealing.h"

#include "api/mls/crypto.h"
#include "api/mls/failure.h"
#include "bridge_generated/fault.h"

namespace qm {

namespace {

constexpr uint8_t kVersion = 0x01;

// The index fills the last eight bytes, highest first: 258 gives ten zero bytes, then 01 02.
std::array<uint8_t, kNonceSize> chunkNonce(uint64_t index) {
    std::array<uint8_t, kNonceSize> n{};
    for (int i = 0; i < 8; ++i)
        n[4 + i] = static_cast<uint8_t>(index >> (56 - 8 * i));
    return n;
}

} // namespace

Bytes sealBytes(ByteView key, ByteView associatedData, ByteView plaintext) {
    if (key.size() != kKeySize)
        failState();
    // Byte 0 is the version, bytes 1 to 12 the nonce, and ciphertext with tag starts at 13. An
    // empty plaintext still gives 29 bytes.
    Bytes out(kSealedOverhead + plaintext.size());
    out[0] = kVersion;
    checkFaultPoint(fault_point::kSealRandom);
    randomBytes(out.data() + 1, kNonceSize);
    Aes256Gcm gcm(key, Aes256Gcm::Direction::seal);
    if (!gcm.seal(ByteView(out).subspan(1, kNonceSize), associatedData, plaintext,
                  out.data() + 1 + kNonceSize))
        failState();
    return out;
}

SecretBytes openBytes(ByteView key, ByteView associatedData, ByteView sealed) {
    if (key.size() != kKeySize)
        failState();
    // The size is tested first: it keeps the read of the version byte and the slices below in
    // bounds, and the subtraction from wrapping.
    if (sealed.size() < kSealedOverhead || sealed[0] != kVersion)
        failState();
    SecretBytes out(sealed.size() - kSealedOverhead);
    Aes256Gcm gcm(key, Aes256Gcm::Direction::open);
    if (!gcm.open(sealed.subspan(1, kNonceSize), associatedData, sealed.subspan(1 + kNonceSize),
                  out.data()))
        failState();
    return out;
}

// The nonce depends on the index alone, so an index must not be used for two different chunks
// under one key: GCM loses its protection when a nonce repeats.
void backupSealChunkInto(ByteView key, uint64_t index, ByteView associatedData, ByteView plaintext,
                         const ChunkPlace& place) {
    if (plaintext.size() > kMaxBackupChunk)
        failRejected("backup chunk too large");
    if (key.size() != kKeySize)
        failState();
    const auto nonce = chunkNonce(index);
    Aes256Gcm gcm(key, Aes256Gcm::Direction::seal);
    if (!gcm.seal(nonce, associatedData, plaintext, place(plaintext.size() + kTagSize)))
        failState();
}

void backupOpenChunkInto(ByteView key, uint64_t index, ByteView associatedData, ByteView sealed,
                         const ChunkPlace& place) {
    // A chunk of just the tag is valid and opens to an empty plaintext.
    if (sealed.size() < kTagSize || sealed.size() > kMaxBackupChunk + kTagSize)
        failState();
    if (key.size() != kKeySize)
        failState();
    const auto nonce = chunkNonce(index);
    Aes256Gcm gcm(key, Aes256Gcm::Direction::open);
    if (!gcm.open(nonce, associatedData, sealed, place(sealed.size() - kTagSize)))
        failState();
}

Bytes backupSealChunk(ByteView key, uint64_t index, ByteView associatedData, ByteView plaintext) {
    Bytes out;
    // The buffer is sized inside the callback and not touched again until sealing ends, so the
    // pointer handed out stays valid.
    backupSealChunkInto(key, index, associatedData, plaintext, [&out](std::size_t n) {
        out.resize(n);
        return out.data();
    });
    return out;
}

SecretBytes backupOpenChunk(ByteView key, uint64_t index, ByteView associatedData,
                            ByteView sealed) {
    SecretBytes out;
    backupOpenChunkInto(key, index, associatedData, sealed, [&out](std::size_t n) {
        out = SecretBytes(n);
        return out.data();
    });
    return out;
}

} // namespace qm
