#pragma once

#include "api/mls/attachment.h"
#include "api/mls/crypto.h"

namespace qmtest {

// Seals arbitrary padded content as an attachment blob, so tests can build blobs the sealer
// never makes (bad padding, lying lengths).
inline qm::Bytes sealPadded(qm::ByteView padded, qm::ByteView key,
                            const qm::attachment::NoncePrefix& prefix) {
    namespace at = qm::attachment;
    qm::Bytes blob{at::kVersion, prefix[0], prefix[1], prefix[2], prefix[3]};
    qm::Aes256Gcm gcm(key, qm::Aes256Gcm::Direction::seal);
    const std::size_t chunks = (padded.size() + at::kChunk - 1) / at::kChunk;
    for (std::size_t i = 0; i < chunks; ++i) {
        const auto segment =
            padded.subspan(i * at::kChunk, std::min(at::kChunk, padded.size() - i * at::kChunk));
        const std::size_t at0 = blob.size();
        blob.resize(at0 + segment.size() + qm::kTagSize);
        gcm.seal(at::chunkNonce(prefix, i), at::chunkLabel(i + 1 == chunks), segment,
                 blob.data() + at0);
    }
    return blob;
}

// The padded form of n bytes of plaintext with a chosen stated length.
inline qm::Bytes padded(qm::ByteView plaintext, uint64_t statedLength) {
    qm::Bytes out(qm::attachment::paddedSize(plaintext.size()));
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(statedLength >> (56 - 8 * i));
    std::copy(plaintext.begin(), plaintext.end(), out.begin() + 8);
    return out;
}

inline void swapChunks(qm::Bytes& blob, std::size_t a, std::size_t b) {
    namespace at = qm::attachment;
    std::swap_ranges(blob.begin() + at::kHeader + a * at::kSealedChunk,
                     blob.begin() + at::kHeader + (a + 1) * at::kSealedChunk,
                     blob.begin() + at::kHeader + b * at::kSealedChunk);
}

} // namespace qmtest
