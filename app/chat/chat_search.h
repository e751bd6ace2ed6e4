#pragma once

#include "chat/chat_types.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One result of a search on the device: a thread, or a message with its thread.
struct SearchHit {
    std::optional<ChatMessage> message;
    ChatThread thread;
};

// The name a search matches a thread by: the group's title, the English "Group" for an untitled
// group (whatever the language), else the peer's display name.
QString searchName(const ChatThread& thread, const QString& peerName);

// Trims and lower-cases the query; nothing for an empty one. Otherwise every thread whose name
// holds the query, in the given order, then the newest 200 messages of all those threads that
// are no notices and hold it in their text.
QList<SearchHit> searchChats(const QString& query, const QList<ChatThread>& threads,
                             const std::function<QString(const ChatThread&)>& nameOf,
                             const std::function<QList<ChatMessage>(const QString&)>& messagesOf);
