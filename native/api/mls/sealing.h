#pragma once

#include "api/mls/secure_bytes.h"

#include <cstdint>
#include <functional>

namespace qm {

inline constexpr std::size_t kSealedOverhead = 29; // version, nonce, tag
inline constexpr std::size_t kMaxBackupChunk = 1'048'592;

// 0x01, a fresh 12-byte nonce, then AES-256-GCM ciphertext and tag under the caller's label.
Bytes sealBytes(ByteView key, ByteView associatedData, ByteView plaintext);
SecretBytes openBytes(ByteView key, ByteView associatedData, ByteView sealed);

// Chunk i uses the nonce 00 00 00 00 followed by i as big-endian u64; nothing is stored but
// ciphertext and tag.
Bytes backupSealChunk(ByteView key, uint64_t index, ByteView associatedData, ByteView plaintext);
SecretBytes backupOpenChunk(ByteView key, uint64_t index, ByteView associatedData, ByteView sealed);
// The same into the caller's memory, so a reply can hold the result without another copy.
// `place(n)` is called once the input passed its checks and gives room for the n output bytes
// (left zeroed when a tag does not match).
using ChunkPlace = std::function<uint8_t*(std::size_t n)>;
void backupSealChunkInto(ByteView key, uint64_t index, ByteView associatedData, ByteView plaintext,
                         const ChunkPlace& place);
void backupOpenChunkInto(ByteView key, uint64_t index, ByteView associatedData, ByteView sealed,
                         const ChunkPlace& place);

} // namespace qm
