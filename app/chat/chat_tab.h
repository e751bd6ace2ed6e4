#pragma once

#include "chat/chat_list_model.h"
#include "contacts/open_chat_with.h"
#include "l10n/catalogue.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ChatScreenEngine;
class ChatTabScreens;
class Clock;
class FrameClock;
class SafetySource;
class Timers;
struct ConversationFeatures;

// The chats tab's navigation: makes the model of each screen it opens and tells its QML stack
// to show it; a screen that does not exist yet is not opened.
class ChatTab : public QObject, public ChatListNavigator, public ChatOpener {
    Q_OBJECT
    Q_PROPERTY(QObject* list READ list CONSTANT)

public:
    ChatTab(ChatScreenEngine& engine, BuildContext ctx, Clock& clock, Timers& timers,
            SafetySource* safety, FrameClock* frames, int wallpaper = 0, QObject* parent = nullptr);
    ~ChatTab() override;

    QObject* list() { return list_; }

    bool openThread(const QString& conversationId) override;
    bool openNewChat() override;
    bool openFolders() override;
    bool createFolder() override;
    bool editFolder(const QString& folderId) override;
    bool addToFolder(const QString& conversationId) override;
    bool togglePin(const QString& conversationId, std::function<void()> failed) override;
    void showConversation(const QString& conversationId, bool replace) override;

    // The username sheet over the new-chat screen; a result opens that chat in its place.
    Q_INVOKABLE void openUsernameSheet();
    // The stack dropped a screen; its model goes with it.
    Q_INVOKABLE void closed(QObject* model);

signals:
    // kind: "conversation", "newChat" or "usernameSheet"; the topic and folder screens add
    // "topics", "groupInfo", "topicsEditor", "folders", "folderEdit", "folderName",
    // "folderLimit" and "addToFolder".
    void show(const QString& kind, QObject* model, bool replace);

private:
    void conversation(const QString& conversationId, std::optional<QString> topicId, bool replace);

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    Clock& clock_;
    Timers& timers_;
    QPointer<SafetySource> safety_;
    QPointer<FrameClock> frames_;
    int wallpaper_;
    ChatListModel* list_;
    ChatTabScreens* screens_;
};
