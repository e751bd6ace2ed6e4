/*
 * Builds by hand the byte layouts of a signature, a public key and a labelled message, with
 * one-byte DER lengths throughout and an exception for input that does not fit them.
 */
#include "device/signature_encoding.h"

#include "storage/argument_error.h"

#include <stdexcept>

namespace {

// id-ecPublicKey with the prime256v1 curve, then the BIT STRING header of a 65-byte point.
constexpr unsigned char kSpkiHeader[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                         0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                         0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
static_assert(sizeof(kSpkiHeader) == 26);

Bytes derInteger(const DerInteger& v) {
    if (v.negative)
        throw ArgumentError(QStringLiteral("v"), QStringLiteral("negative"), QString());
    // DER wants the shortest form and reads a set top bit as a minus sign. So 00 7f is written as
    // 02 01 7f, while 80 gets a zero in front and becomes 02 02 00 80.
    qsizetype first = 0;
    while (first < v.magnitude.size() && v.magnitude[first] == '\0')
        ++first;
    Bytes content = v.magnitude.mid(first);
    if (content.isEmpty())
        content = Bytes(1, '\0');
    else if (uint8_t(content[0]) & 0x80)
        content.prepend('\0');
    if (content.size() > 127)
        throw std::length_error("DER integer too long for a one-byte length");
    return Bytes(1, '\x02') + char(content.size()) + content;
}

} // namespace

Bytes ecdsaDer(const DerInteger& r, const DerInteger& s) {
    const Bytes body = derInteger(r) + derInteger(s);
    // Two 32-byte values with a sign byte each take 2 * (2 + 33) = 70 bytes, well within the
    // limit.
    if (body.size() > 127)
        throw std::length_error("DER sequence too long for a one-byte length");
    return Bytes(1, '\x30') + char(body.size()) + body;
}

Bytes signedMessage(const QString& label, const Bytes& payload) {
    // The zero byte keeps label "a" with payload "bc" apart from label "ab" with payload "c".
    return label.toUtf8() + Bytes(1, '\0') + payload;
}

Bytes p256PublicKeyDer(const Bytes& x, const Bytes& y) {
    if (x.size() != 32 || y.size() != 32)
        throw std::invalid_argument("P-256 coordinates are 32 bytes");
    return Bytes(reinterpret_cast<const char*>(kSpkiHeader), sizeof(kSpkiHeader)) + '\x04' + x + y;
}
