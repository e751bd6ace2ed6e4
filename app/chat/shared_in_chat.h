#pragma once

#include "chat/chat_types.h"

#include <QList>
#include <QString>

// One web address found in the text of a message.
struct SharedLink {
    ChatMessage message;
    QString link;
    friend bool operator==(const SharedLink&, const SharedLink&) = default;
};

// What was shared in one chat, each list newest first.
struct SharedInChat {
    QList<ChatMessage> media; // pictures, GIFs, stickers and video notes
    QList<ChatMessage> files; // every other attachment except voice messages
    QList<SharedLink> links;
    QList<ChatMessage> voice;
};

// Sorts a chat's messages (oldest first) into what was shared, skipping notices and deleted ones.
SharedInChat collectShared(const QList<ChatMessage>& oldestFirst);
