/*
 * Draws random bytes from OpenSSL and shapes them into identifiers; a failed draw throws before an
 * id is built.
 */
#include "platform/ids.h"

#include "platform/base64.h"

#include <openssl/rand.h>

Bytes secureRandom(qsizetype n) {
    if (n <= 0)
        return {};
    Bytes out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
        throw RandomFailure();
    return out;
}

QString newId() {
    return b64url(secureRandom(16));
}

QString uuidV4Lower() {
    Bytes b = secureRandom(16);
    // The high half of byte 6 holds the version: 0xAB becomes 0x4B.
    b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become 10, the variant: 0xFF becomes 0xBF.
    b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
    const QString hex = toHex(b);
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) +
           u'-' + hex.mid(20, 12);
}
