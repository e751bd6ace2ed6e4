/*
 * Recognises group and invite links and builds invite links. Scheme and host are checked first,
 * then the path must have exactly two segments, and last the token or name must fit its pattern.
 */
#include "contacts/invite_links.h"

#include "platform/regex.h"
#include "platform/url.h"

#include <QUrl>

std::optional<QString> groupLinkToken(const QUrl& url, const QString& webBase) {
    if (url.scheme() != u"https" || !onWebHost(url, webBase))
        return std::nullopt;
    const QStringList segments = linkSegments(url);
    if (segments.size() != 2 || segments[0] != u"g")
        return std::nullopt;
    static const Pattern token(QStringLiteral("[A-Za-z0-9_-]{22}"));
    if (!token.matches(segments[1]))
        return std::nullopt;
    return segments[1];
}

namespace {
std::optional<QString> usernameIn(const QUrl& url) {
    const QStringList segments = linkSegments(url);
    if (segments.size() != 2 || segments[0] != u"u")
        return std::nullopt;
    // One "@" is dropped before the check because a username starts with a letter. "@ann" gives
    // "ann", while "@@ann" keeps an "@" in front.
    QString name = segments[1];
    if (name.startsWith(u'@'))
        name.remove(0, 1);
    if (!isUsername(name))
        return std::nullopt;
    return name;
}
} // namespace

bool isUsername(const QString& text) {
    // One letter plus 2 to 19 more characters makes a length of 3 to 20.
    static const Pattern username(QStringLiteral("[A-Za-z][A-Za-z0-9_.]{2,19}"));
    return username.matches(text);
}

std::optional<QString> inviteUsername(const QUrl& url, const QString& webBase) {
    if (url.scheme() != u"https" || !onWebHost(url, webBase))
        return std::nullopt;
    return usernameIn(url);
}

std::optional<QString> inviteUsername(const QUrl& url, const QString& webBase,
                                      const QString& webAltBase) {
    if (url.scheme() != u"https" || !(onWebHost(url, webBase) || onWebHost(url, webAltBase)))
        return std::nullopt;
    return usernameIn(url);
}

QString inviteLink(const QString& username, const QString& webBase) {
    // Only the host of `webBase` is used; a port or path is dropped. The base needs its scheme,
    // since QUrl reads a bare host name as a path and would give an empty host here.
    return QStringLiteral("https://") + QUrl(webBase).host() + QStringLiteral("/u/") +
           pathSegment(username);
}
