/*
 * Builds and reads the web links of public profiles; a built link takes only the host from the
 * configured address, dropping its port and path.
 */
#include "profiles_public/profile_link.h"

#include "platform/regex.h"
#include "platform/url.h"

#include <QUrl>

QUrl profileLink(const QString& handle, const QString& webBase) {
    QUrl link;
    link.setScheme(QStringLiteral("https"));
    link.setHost(QUrl(webBase).host());
    link.setPath(QStringLiteral("/r/") + handle);
    return link;
}

std::optional<QString> profileLinkHandle(const QUrl& url, const QString& webBase) {
    if (url.scheme() != u"https" || !onWebHost(url, webBase))
        return std::nullopt;
    const QStringList segments = linkSegments(url);
    if (segments.size() != 2 || segments[0] != u"r")
        return std::nullopt;
    QString handle = segments[1];
    if (handle.startsWith(u'@'))
        handle.remove(0, 1);
    handle = handle.toLower();
    // The shape is tested after the "@" is cut and the letters are lowered: "/r/@Ann_1" gives
    // "ann_1", while "/r/ab" is too short.
    static const Pattern shape(QStringLiteral("[a-z0-9_.]{3,30}"));
    if (!shape.matches(handle))
        return std::nullopt;
    return handle;
}
