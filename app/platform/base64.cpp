/*
 * Converts bytes to and from base64 in the standard and URL-safe alphabets. Both encoders share
 * one routine, told apart by alphabet and padding. Both decoders strip padding first where it may
 * occur, then share a decoder for unpadded text. Malformed text yields nothing instead of a best
 * guess.
 */
#include "platform/base64.h"

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QString encode(const Bytes& bytes, const char* alphabet, bool pad) {
    QString out;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters, which also covers
    // padding.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += QLatin1Char(alphabet[(v >> 18) & 63]);
        out += QLatin1Char(alphabet[(v >> 12) & 63]);
        out += QLatin1Char(alphabet[(v >> 6) & 63]);
        out += QLatin1Char(alphabet[v & 63]);
    }
    const qsizetype rest = n - i;
    if (rest == 1) {
        // One left-over byte fills two characters, the second ending in four zero bits: 0x4D gives
        // sextets 19 and 16, "TQ".
        const uint32_t v = uint32_t(p[i]) << 16;
        out += QLatin1Char(alphabet[(v >> 18) & 63]);
        out += QLatin1Char(alphabet[(v >> 12) & 63]);
        if (pad)
            out += QLatin1String("==");
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += QLatin1Char(alphabet[(v >> 18) & 63]);
        out += QLatin1Char(alphabet[(v >> 12) & 63]);
        out += QLatin1Char(alphabet[(v >> 6) & 63]);
        if (pad)
            out += QLatin1Char('=');
    }
    return out;
}

int sextet(char16_t c, bool url) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == (url ? u'-' : u'+'))
        return 62;
    if (c == (url ? u'_' : u'/'))
        return 63;
    return -1;
}

// Decodes unpadded text; refuses a dangling sextet and non-zero bits after the last byte.
std::optional<Bytes> decodeUnpadded(QStringView text, bool url) {
    const qsizetype n = text.size();
    // A character carries 6 bits, so a single one left over from the groups of four cannot hold a
    // byte.
    if (n % 4 == 1)
        return std::nullopt;
    Bytes out;
    out.reserve(n / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int v = sextet(text[i].unicode(), url);
        if (v < 0)
            return std::nullopt;
        // Old bits may fall off the top of the accumulator: only the low `bits` of it are still
        // unread, at most 6 after each round.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Two characters leave 4 bits over, three leave 2. "TQ" leaves 0000 and passes; "TR" leaves
    // 0001 and is refused, since it would decode to the same byte.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

// Splits off "=" padding that must be exactly what the unpadded length calls for.
std::optional<QStringView> stripPadding(QStringView text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype pads = 0;
    // Counts two at most, so a third "=" stays in the body and is refused below.
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == u'=')
        ++pads;
    const QStringView body = text.first(text.size() - pads);
    if (body.contains(u'='))
        return std::nullopt;
    // One "=" must follow 3 characters of a group, two "=" must follow 2.
    if (pads > 0 && body.size() % 4 != 4 - pads)
        return std::nullopt;
    return body;
}

} // namespace

QString base64Std(const Bytes& bytes) {
    return encode(bytes, kStd, true);
}

QString b64url(const Bytes& bytes) {
    return encode(bytes, kUrl, false);
}

std::optional<Bytes> fromBase64Std(QStringView text) {
    const auto body = stripPadding(text);
    if (!body)
        return std::nullopt;
    return decodeUnpadded(*body, false);
}

std::optional<Bytes> fromB64url(QStringView text, bool allowPadding) {
    // Text without "=" skips the padding rules, so unpadded input is accepted even when padding is
    // allowed.
    if (text.contains(u'=')) {
        if (!allowPadding)
            return std::nullopt;
        const auto body = stripPadding(text);
        if (!body)
            return std::nullopt;
        return decodeUnpadded(*body, true);
    }
    return decodeUnpadded(text, true);
}
