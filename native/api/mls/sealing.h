#pragma once

#include "api/mls/secure_bytes.h"

#include <cstdint>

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

} // namespace qm
