/*
 * Zeroing and equality for key bytes, both done by OpenSSL.
 */
#include "mls/crypto/secret.h"

#include <openssl/crypto.h>

namespace mls {

void secureZero(void* data, size_t size) {
    if (data != nullptr && size > 0)
        OPENSSL_cleanse(data, size);
}

bool constantTimeEqual(BytesView a, BytesView b) {
    // CRYPTO_memcmp reads one length from both buffers.
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace mls
