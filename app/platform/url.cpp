/*
 * Percent-encodes text for use in URLs and takes incoming links apart. Both encoders share one
 * loop that keeps a fixed ASCII set and writes other characters as their UTF-8 bytes; they differ
 * only in how a space is written. The link helpers compare a host with the configured web address
 * and split a path into decoded segments.
 */
#include "platform/url.h"

#include <QStringList>
#include <QUrl>

namespace {

bool unreserved(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-':
    case u'_':
    case u'.':
    case u'!':
    case u'~':
    case u'*':
    case u'\'':
    case u'(':
    case u')':
        return true;
    default:
        return false;
    }
}

QString encode(const QString& s, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (unreserved(c.unicode())) {
            out += c;
            continue;
        }
        // A literal "+" is outside the kept set and becomes %2B, so it stays distinct from a
        // space.
        if (spaceAsPlus && c == u' ') {
            out += u'+';
            continue;
        }
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, s[i + 1]);
            // The low half was consumed with the high one; without this step it would be encoded
            // again as a lone surrogate.
            ++i;
        } else if (c.isSurrogate()) {
            cp = 0xFFFD;
        }
        const QByteArray utf8 = QString::fromUcs4(&cp, 1).toUtf8();
        for (const char byte : utf8) {
            const auto b = static_cast<unsigned char>(byte);
            out += u'%';
            // High four bits first: U+00E9 is the bytes C3 A9 in UTF-8 and comes out as %C3%A9.
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 15]);
        }
    }
    return out;
}

} // namespace

QString encodeComponent(const QString& s) {
    return encode(s, false);
}

QString encodeQueryComponent(const QString& s) {
    return encode(s, true);
}

bool onWebHost(const QUrl& url, const QString& webBase) {
    const QString web = QUrl(webBase).host();
    // An address without a scheme parses with no host. Stopping here keeps an empty host from
    // matching links that have none either.
    if (web.isEmpty())
        return false;
    const QString host = url.host();
    return host == web || host == QStringLiteral("www.") + web;
}

QStringList linkSegments(const QUrl& url) {
    // Split before decoding: an encoded "/" stays inside its segment.
    const QStringList raw = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    QStringList segments;
    for (const QString& part : raw) {
        // A decoded segment may therefore contain "/": the path /a%2Fb//c gives "a/b" and "c".
        // Joining the segments with slashes would not restore the path.
        const QString decoded = QUrl::fromPercentEncoding(part.toUtf8());
        if (!decoded.isEmpty())
            segments << decoded;
    }
    return segments;
}
