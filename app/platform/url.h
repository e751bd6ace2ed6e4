#pragma once

#include <QString>
#include <QStringList>

class QUrl;

// As JavaScript's encodeURIComponent: A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay, everything else is
// UTF-8 percent-encoded in upper-case hex. A lone surrogate is encoded as U+FFFD.
QString encodeComponent(const QString& s);

// The same set for a query value, with a space written as "+".
QString encodeQueryComponent(const QString& s);

// Every id placed in a URL path goes through this, as one segment.
inline QString pathSegment(const QString& id) {
    return encodeComponent(id);
}

// Whether a link's host is the host of the web address or its "www." form, compared exactly.
bool onWebHost(const QUrl& url, const QString& webBase);
// A link's percent-decoded path segments without the empty ones.
QStringList linkSegments(const QUrl& url);
