#pragma once

#include <QString>
#include <QStringList>

class ChatL10n;
class ChatScreenEngine;

// The text shown when the server refuses to open a chat or to take a message.
QString openErrorText(const ChatL10n& chat, const QString& code);

// Phone contacts (not blocked), then the members of every chat, sorted by display name.
QStringList knownPeople(const ChatScreenEngine& engine);
// Whether the person matches the search query (empty matches everyone).
bool matches(const ChatScreenEngine& engine, const QString& accountId, const QString& query);

// The two shapes the new-chat entry accepts, matched on the trimmed text.
bool isUsernameShape(const QString& text);
bool isAccountIdShape(const QString& text);
// The trimmed text without its first "@", lower-cased.
QString usernameOfEntry(const QString& text);
