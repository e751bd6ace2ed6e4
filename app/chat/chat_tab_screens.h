#pragma once

#include "chat/topics/topics_screens.h"
#include "l10n/catalogue.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class ChatScreenEngine;
class Clock;
class FolderFlows;

// The topic and folder screens of the chats tab: makes their models (children of the tab, which
// drops each when its screen goes) and hands them to the tab's stack.
class ChatTabScreens : public QObject, public TopicsNavigator {
    Q_OBJECT
public:
    using Present = std::function<void(const QString& kind, QObject* model)>;
    using OpenConversation =
        std::function<void(const QString& conversationId, std::optional<QString> topicId)>;

    using OpenGroupInfo = std::function<void(const QString& conversationId)>;

    ChatTabScreens(ChatScreenEngine& engine, BuildContext ctx, Clock& clock, QObject* owner,
                   Present present, OpenConversation conversation, OpenGroupInfo groupInfo,
                   QObject* parent = nullptr);
    ~ChatTabScreens() override;

    // The topics list of a group that has topics, else the conversation.
    void openThread(const QString& conversationId);
    void openTopics(const QString& conversationId);
    FolderFlows& folders() { return *folders_; }

    void openGroupInfo(const QString& conversationId) override;
    void openTopic(const QString& conversationId, const QString& topicId) override;
    void openTopicsEditor(const QString& conversationId) override;

private:
    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    Clock& clock_;
    QPointer<QObject> owner_;
    Present present_;
    OpenConversation conversation_;
    OpenGroupInfo groupInfo_;
    FolderFlows* folders_;
};
