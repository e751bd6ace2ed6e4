#pragma once

#include <QString>
#include <QStringList>

// One of the user's chat folders. The id never changes; chats keep the order they were added.
struct ChatFolder {
    QString id;
    QString name;
    QStringList chats;

    ChatFolder copyWith(const QString& newName, const QStringList& newChats) const {
        return {id, newName, newChats};
    }
    friend bool operator==(const ChatFolder&, const ChatFolder&) = default;
};
