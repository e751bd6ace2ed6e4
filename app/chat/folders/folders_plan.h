#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class ChatScreenEngine;
class ChatL10n;

// What the folder screens show and do, decided here so the QML only lays it out.

inline constexpr int kFolderLimit = 20;
inline constexpr int kPinLimit = 10;
inline constexpr qsizetype kFolderNameField = 40;

struct FolderRow {
    QString key; // "folder-" + id
    QString id;
    QString name;
    int chats = 0; // every id the folder holds, gone chats included
};

struct FolderChatRow {
    QString key; // "folder-chat-" + conversation id
    QString conversationId;
    QString title;
    bool checked = false;
};

QList<FolderRow> folderRows(const ChatScreenEngine& engine);
// Every chat of the list that is not archived or already in the folder, in list order; empty
// when the folder is gone.
QList<FolderChatRow> folderChatRows(const ChatScreenEngine& engine, const ChatL10n& l10n,
                                    const QString& folderId);

// Creating from the screens: a name is asked only below the limit; at it, the limit dialog.
enum class CreateStep { askName, showLimit };
CreateStep createStep(const ChatScreenEngine& engine);
// The name dialog's answer: trimmed, none when cancelled or empty.
std::optional<QString> folderNameResult(const std::optional<QString>& typed);
// The dialog is titled as a rename when it starts with a name.
bool nameDialogRenames(const QString& initial);
// Creates the folder with the chat in it, when one is given.
QCoro::Task<std::optional<QString>> createNamedFolder(ChatScreenEngine& engine, QString name,
                                                      std::optional<QString> conversationId);
// Unpins a pinned chat, pins another; false when the pin limit refused it (the screen then
// shows the limit dialog).
QCoro::Task<bool> togglePin(ChatScreenEngine& engine, QString conversationId);
