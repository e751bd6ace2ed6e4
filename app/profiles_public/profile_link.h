#pragma once

#include <QString>
#include <optional>

class QUrl;

// The link that opens a public profile: https, the web host and "/r/" with the handle; no query
// or fragment. `webBase` as below.
QUrl profileLink(const QString& handle, const QString& webBase);

// The lower-cased handle a public-profile link names: https on the web host (or its "www." form,
// any port), the two path segments "r" and a handle with an optional "@". None otherwise.
// `webBase` is the configured web address, such as "https://web.varnok.invalid".
std::optional<QString> profileLinkHandle(const QUrl& url, const QString& webBase);
