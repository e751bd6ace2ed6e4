/*
 * Draws random bytes from OpenSSL; the allocating helper goes through the virtual fill, so a
 * substituted source serves it too.
 */
#include "mls/crypto/random.h"

#include <climits>
#include <openssl/rand.h>

namespace mls {

Bytes Random::bytes(size_t n) {
    Bytes out(n);
    fill(out);
    return out;
}

void SystemRandom::fill(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        // RAND_bytes takes an int length, so larger requests go in pieces.
        const size_t chunk = std::min<size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            throw InternalError("RAND_bytes failed");
        }
        done += chunk;
    }
}

Random& systemRandom() {
    static SystemRandom instance;
    return instance;
}

} // namespace mls
