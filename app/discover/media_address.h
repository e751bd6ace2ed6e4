#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// A media, download or verification address from a server answer, when the app may load or
// open it: https with a host, or plain http to a loopback host (the local server). Anything
// else (file:, javascript:, http to another computer, no host) gives nothing.
std::optional<QUrl> loadableMediaUrl(const QString& text);

// The same check, giving the address as an image loader is handed it (empty when refused).
// Plain https addresses skip the parse, since long lists draw many of them.
QString loadableMediaAddress(const QString& text);
// Whether the address is one of those plain ones, which loadableMediaAddress gives unchanged.
bool loadsAsWritten(const QString& text);
