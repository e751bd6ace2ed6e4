#include "discover/media_address.h"

#include "api/api_path.h"

namespace {

// Whether the address is an https one in the form the image loader is handed anyway: a
// lower-case host without a port or user, and a path and query of characters that parsing and
// printing it as a URL keeps as they are. Any other address takes the full check.
bool plainHttpsAddress(const QString& text) {
    static constexpr QLatin1String kScheme("https://");
    if (!text.startsWith(kScheme))
        return false;
    const qsizetype n = text.size();
    qsizetype i = kScheme.size();
    const qsizetype host = i;
    qsizetype label = i;
    for (; i < n && text[i] != u'/'; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && i > label) {
            label = i + 1;
            continue;
        }
        // No "--": punycode labels print as Unicode.
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
              (c == u'-' && i > label && text[i - 1] != u'-')))
            return false;
    }
    // The last label begins with a letter, so the host is a name: numbers may read as an IPv4
    // address, which prints in its own form.
    if (i == host || label == i || text[label] < u'a' || text[label] > u'z')
        return false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'~' ||
                          c == u'/' || c == u'=' || c == u'&' || c == u'?' ||
                          (c == u'.' && text[i - 1] != u'/');
        if (!kept)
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

QString loadableMediaAddress(const QString& text) {
    if (plainHttpsAddress(text))
        return text;
    const std::optional<QUrl> url = loadableMediaUrl(text);
    return url ? url->toString() : QString();
}
