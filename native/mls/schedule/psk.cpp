/*
 * Folds PSKs into one secret in the order given: each is bound to its id, position and the total
 * count, then salts the next extract over the running chain, so reordering or dropping one changes
 * the result.
 */
#include "mls/schedule/psk.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/labels.h"

namespace mls {

Secret derivePskSecret(const CipherSuite& suite, std::span<const PskInput> psks) {
    // index and count are 16-bit fields; 65536 PSKs would wrap the count to 0.
    if (psks.size() > 0xFFFF)
        throw ProtocolError("too many PSKs");
    const Bytes zeros(suite.nh(), 0);
    Secret chain(zeros);
    for (size_t i = 0; i < psks.size(); ++i) {
        PSKLabel label;
        label.id = psks[i].id;
        label.index = static_cast<uint16_t>(i);
        label.count = static_cast<uint16_t>(psks.size());
        Secret extracted = suite.extract(zeros, psks[i].psk);
        Secret input = expandWithLabel(suite, extracted, "derived psk", codec::encodeToBytes(label),
                                       suite.nh());
        chain = suite.extract(input, chain);
    }
    return chain;
}

} // namespace mls
