#pragma once

#include <QString>
#include <optional>

class QUrl;

// Readers of the links the app is opened with. `webBase` is the configured web address; a link
// counts only on its host or the host's "www." form, compared exactly.

// The token of a group link: https, path "g" and a 22-character token.
std::optional<QString> groupLinkToken(const QUrl& url, const QString& webBase);
// The username of a user invite: https, path "u" and a username with an optional "@"; the
// username keeps its case.
std::optional<QString> inviteUsername(const QUrl& url, const QString& webBase);
// The same, also on the service's second web address (`webAltBase`) and its "www." form.
std::optional<QString> inviteUsername(const QUrl& url, const QString& webBase,
                                      const QString& webAltBase);
// "https://" + the host of `webBase` + "/u/" + the username as one encoded path segment.
QString inviteLink(const QString& username, const QString& webBase);
// The username rule: an ASCII letter, then 2 to 19 letters, digits, "_" or ".".
bool isUsername(const QString& text);
