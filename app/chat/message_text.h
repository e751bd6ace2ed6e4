#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

class CallsL10n;
class ChatL10n;
class ChatScreenEngine;
struct ChatMessage;

// The one line of text every place shows for a message.
QString messageText(const ChatL10n& chat, const ChatScreenEngine& engine, const ChatMessage& m);
// The sentence of a system notice; none for an unknown code or a missing argument.
std::optional<QString> notice(const ChatL10n& chat, const ChatScreenEngine& engine,
                              const ChatMessage& m);
// The text of a disappearing-message timer: off, whole hours up to 48, then whole days.
QString disappearText(const ChatL10n& chat, std::optional<std::chrono::seconds> timer);
// A call's length: the seconds text under a minute, else m:ss or h:mm:ss.
QString groupCallLength(const CallsL10n& calls, int64_t seconds);
// The calls catalogue of the chat catalogue's language.
const CallsL10n& callsFor(const ChatL10n& chat);
