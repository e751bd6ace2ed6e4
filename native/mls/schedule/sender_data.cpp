/*
 * Derives the key and nonce that protect sender data from a sample of the content ciphertext, and
 * mixes the reuse guard into a content nonce in place.
 */
#include "mls/schedule/sender_data.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/labels.h"

namespace mls {

SenderDataKeys deriveSenderDataKeys(const CipherSuite& suite, BytesView senderDataSecret,
                                    BytesView ciphertext) {
    // With nh() 32, a 20-byte ciphertext is its own sample and a 500-byte one gives its first 32
    // bytes.
    const BytesView sample = ciphertext.first(std::min(ciphertext.size(), suite.nh()));
    return SenderDataKeys{expandWithLabel(suite, senderDataSecret, "key", sample, suite.nk()),
                          expandWithLabel(suite, senderDataSecret, "nonce", sample, suite.nn())};
}

void applyReuseGuard(std::span<uint8_t> nonce, const std::array<uint8_t, 4>& reuseGuard) {
    // Checked before the loop, so a short nonce is refused with no byte changed.
    if (nonce.size() < reuseGuard.size())
        throw InternalError("nonce shorter than the reuse guard");
    for (size_t i = 0; i < reuseGuard.size(); ++i)
        nonce[i] ^= reuseGuard[i];
}

} // namespace mls
