/*
 * Validates server addresses and assembles encoded request paths. Both address functions go
 * through parsedBase(), which throws for an address that is not acceptable, so no result is ever
 * derived from a rejected one. ApiPath appends to a single byte buffer and returns itself for
 * chaining; path parts must be added before the first query, because later ones would land inside
 * the query string.
 */
#include "api/api_path.h"

#include "platform/url.h"

#include <QHostAddress>
#include <QUrl>

InsecureAddressError::InsecureAddressError(const QString& address)
    : std::runtime_error(
          QStringLiteral("configuration error: server address %1 is not https, nor http to this "
                         "computer")
              .arg(address)
              .toStdString())
    , address_(address) {}

DotSegmentId::DotSegmentId()
    : std::invalid_argument("an id of \".\" or \"..\" cannot be one path segment") {}

bool isLoopbackHost(const QString& host) {
    QString h = host;
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(h))
        return false;
    // An IPv4-mapped IPv6 address is not accepted: keep the rule to the three plain forms.
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return (address.toIPv4Address() >> 24) == 127;
    return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

namespace {

// A base must have a host and no query, fragment or user info, since paths are appended to it.
// Plain http passes only for a loopback host.
QUrl parsedBase(const QString& address) {
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        throw InsecureAddressError(address);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return url;
    throw InsecureAddressError(address);
}

} // namespace

QByteArray checkedBaseAddress(const QString& address) {
    // Called only for its exception; the result is built from the caller's own text.
    parsedBase(address);
    QByteArray bytes = address.toUtf8();
    // Every trailing slash goes, because lit() and id() put a slash in front of what they add.
    while (bytes.endsWith('/'))
        bytes.chop(1);
    return bytes;
}

QString pushAddressFor(const QString& messagingBase) {
    QUrl url = parsedBase(messagingBase);
    const bool tls = url.scheme().toLower() == QLatin1String("https");
    url.setScheme(tls ? QStringLiteral("wss") : QStringLiteral("ws"));
    // Replaces any path of the base address; host and port stay.
    url.setPath(QStringLiteral("/v1/ws"));
    return url.toString(QUrl::FullyEncoded);
}

ApiPath::ApiPath(const char* literal)
    : bytes_(literal) {}

// The literal is appended without encoding, so it must already be valid in a path; values known
// only at run time belong in id().
ApiPath& ApiPath::lit(const char* literal) {
    bytes_ += '/';
    bytes_ += literal;
    return *this;
}

ApiPath& ApiPath::id(const QString& id) {
    bytes_ += '/';
    // Qt removes dot segments from every request path, even percent-encoded ones, so an id "."
    // or ".." would silently address another resource: such a request is never built.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw DotSegmentId();
    // The encoded form is ASCII only.
    bytes_ += pathSegment(id).toLatin1();
    return *this;
}

// Only the value is encoded, so the key must need no encoding.
ApiPath& ApiPath::query(const char* key, const QString& value) {
    addQuery(key, encodeQueryComponent(value).toLatin1());
    return *this;
}

ApiPath& ApiPath::query(const char* key, int64_t value) {
    addQuery(key, QByteArray::number(qlonglong(value)));
    return *this;
}

// The first pair starts with "?" and later ones with "&", so a=1 followed by b=2 gives "?a=1&b=2".
void ApiPath::addQuery(const char* key, const QByteArray& encodedValue) {
    bytes_ += hasQuery_ ? '&' : '?';
    hasQuery_ = true;
    bytes_ += key;
    bytes_ += '=';
    bytes_ += encodedValue;
}
