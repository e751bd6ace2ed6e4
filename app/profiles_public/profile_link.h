#pragma once

#include <QString>
#include <optional>

class QUrl;

// The lower-cased handle a public-profile link names: https on the web host (or its "www." form,
// any port), the two path segments "r" and a handle with an optional "@". None otherwise.
// `webBase` is the configured web address, such as "https://web.varnok.invalid".
std::optional<QString> profileLinkHandle(const QUrl& url, const QString& webBase);
