#pragma once

#include <QString>
#include <cstdint>
#include <exception>

class ChatL10n;

// The largest file the app tries to send at all: 4 GiB.
inline constexpr int64_t kLargestSendable = 4294967296;

// The mime type a picked file is sent with, by its extension; "application/octet-stream" for
// anything not in the table.
QString mimeFor(const QString& name);

// The whole percentage of an upload; 100 when the total is 0.
int sendProgressPercent(int64_t sent, int64_t total);

// The one line a failed preparation or send shows.
QString sendFailureText(std::exception_ptr error, const ChatL10n& texts);
