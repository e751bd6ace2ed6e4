#include "discover/media_address.h"

#include "api/api_path.h"

#include <algorithm>

namespace {

// Characters of an https address's host (other than '.') and of its path and query that
// parsing and printing the address keeps as they are; a table, since long lists check many.
struct AddressChars {
    bool host[128] = {};
    bool path[128] = {};
    constexpr AddressChars() {
        for (char c = 'a'; c <= 'z'; ++c)
            host[int(c)] = path[int(c)] = path[int(c - 'a' + 'A')] = true;
        for (char c = '0'; c <= '9'; ++c)
            host[int(c)] = path[int(c)] = true;
        host[int('-')] = true;
        for (const char c : {'-', '_', '~', '/', '=', '&', '?', '.'})
            path[int(c)] = true;
    }
};
constexpr AddressChars kAddressChars;

// Whether the address is an https one in the form the image loader is handed anyway: a
// lower-case host without a port or user, and a path and query of characters that parsing and
// printing it as a URL keeps as they are. Any other address takes the full check.
bool plainHttpsAddress(const QString& text) {
    static constexpr char16_t kScheme[] = u"https://";
    constexpr qsizetype kSchemeSize = 8;
    const qsizetype n = text.size();
    const char16_t* const s = reinterpret_cast<const char16_t*>(text.constData());
    if (n < kSchemeSize || !std::equal(kScheme, kScheme + kSchemeSize, s))
        return false;
    qsizetype i = kSchemeSize;
    const qsizetype host = i;
    qsizetype label = i;
    for (; i < n && s[i] != u'/'; ++i) {
        const char16_t c = s[i];
        if (c == u'.' && i > label) {
            label = i + 1;
            continue;
        }
        // No "--": punycode labels print as Unicode.
        if (c >= 128 || !kAddressChars.host[c] || (c == u'-' && (i == label || s[i - 1] == u'-')))
            return false;
    }
    // The last label begins with a letter, so the host is a name: numbers may read as an IPv4
    // address, which prints in its own form.
    if (i == host || label == i || s[label] < u'a' || s[label] > u'z')
        return false;
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= 128 || !kAddressChars.path[c] || (c == u'.' && s[i - 1] == u'/'))
            return false;
    }
    return true;
}

} // namespace

std::optional<QUrl> loadableMediaUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") ||
        (scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return url;
    return std::nullopt;
}

bool loadsAsWritten(const QString& text) {
    return plainHttpsAddress(text);
}

QString loadableMediaAddress(const QString& text) {
    if (plainHttpsAddress(text))
        return text;
    const std::optional<QUrl> url = loadableMediaUrl(text);
    return url ? url->toString() : QString();
}
