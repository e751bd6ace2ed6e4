/*
 * Converts bytes to and from hexadecimal and compares byte strings with OpenSSL's constant-time
 * routine. One bad digit refuses the whole text, so no partial result comes out.
 */
#include "platform/bytes.h"

#include <openssl/crypto.h>

namespace {

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

QString toHex(const Bytes& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

std::optional<Bytes> fromHexStrict(QStringView text) {
    // Checked first, so that index 2 * i + 1 stays inside the text.
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    out.resize(text.size() / 2);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = hexValue(text[2 * i].unicode());
        const int lo = hexValue(text[2 * i + 1].unicode());
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Both digits are 0 to 15 here: "a7" gives (10 << 4) | 7 = 167.
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

bool equalBytes(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size())
        return false;
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}
