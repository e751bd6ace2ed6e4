#pragma once

#include "chat/chat_types.h"
#include "platform/time.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ChatScreenEngine;
class ChatL10n;

// What the topic screens show, decided here so the QML only lays it out.

// The one-line preview of a message and the chats list's compact time.
using PreviewText = std::function<QString(const ChatMessage&)>;
using ShortTime = std::function<QString(Time at, Time now)>;

struct TopicsHeader {
    QString title;   // the group's title, or the catalogue's word for an untitled group
    QString members; // the member count as text
};

struct TopicRow {
    QString key; // "topic-" + id
    GroupTopic topic;
    QString time;    // empty without a last message
    QString preview; // the last message, or the empty-topic text
    int unread = 0;
};

struct TopicsTilePlan {
    bool visible = false;
    QString title;
    QString subtitle;
};

TopicsHeader topicsHeader(const ChatScreenEngine& engine, const ChatL10n& l10n,
                          const QString& conversationId);
QList<TopicRow> topicRows(const ChatScreenEngine& engine, const ChatL10n& l10n,
                          const QString& conversationId, Time now, const PreviewText& preview,
                          const ShortTime& shortTime);
TopicsTilePlan topicsTile(const ChatScreenEngine& engine, const ChatL10n& l10n,
                          const QString& conversationId);

// Whether a chat opens on its topics list rather than on the conversation itself.
bool opensOnTopics(const ChatScreenEngine& engine, const QString& conversationId);

// The editor.
inline constexpr qsizetype kTopicIconField = 2;
inline constexpr qsizetype kTopicNameField = 40;
// Switching topics on gives the one general topic; off gives none.
QList<GroupTopic> switchedTopics(bool on, const ChatL10n& l10n);
bool canAddTopic(const QList<GroupTopic>& topics, bool busy);
// The dialog's result: a topic only when confirmed with a name left after trimming; the icon
// only when it keeps the topic limit. A new topic gets a fresh id.
std::optional<GroupTopic> topicFromDialog(const std::optional<GroupTopic>& editing, bool confirmed,
                                          const QString& icon, const QString& name);
