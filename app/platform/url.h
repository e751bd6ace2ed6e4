#pragma once

#include <QString>

// As JavaScript's encodeURIComponent: A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay, everything else is
// UTF-8 percent-encoded in upper-case hex. A lone surrogate is encoded as U+FFFD.
QString encodeComponent(const QString& s);

// The same set for a query value, with a space written as "+".
QString encodeQueryComponent(const QString& s);

// Every id placed in a URL path goes through this, as one segment.
inline QString pathSegment(const QString& id) {
    return encodeComponent(id);
}
