/*
 * Turns a group's thread into the plain values the topic screens show, and decides what an edit to
 * its topics may result in. The functions that read the engine look the thread up on each call and
 * answer empty or false for an unknown one. Those for the editor save nothing: they return a new
 * list or topic, and the caller has to store it.
 */
#include "chat/topics/topics_plan.h"

#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "l10n/chat/chat_l10n.h"
#include "platform/text.h"

namespace {
// Counted in QString's UTF-16 units, not in visible characters: many a single emoji already takes
// two.
constexpr qsizetype kTopicIconLimit = 8;
}

TopicsHeader topicsHeader(const ChatScreenEngine& engine, const ChatL10n& l10n,
                          const QString& conversationId) {
    const auto t = engine.thread(conversationId);
    if (!t)
        return {};
    const QString title = t->title && !t->title->isEmpty() ? *t->title : l10n.group();
    return {title, l10n.membersCount(int(t->conversation.members.size()))};
}

QList<TopicRow> topicRows(const ChatScreenEngine& engine, const ChatL10n& l10n,
                          const QString& conversationId, Time now, const PreviewText& preview,
                          const ShortTime& shortTime) {
    QList<TopicRow> rows;
    const auto t = engine.thread(conversationId);
    if (!t)
        return rows;
    for (const GroupTopic& topic : t->topics) {
        TopicRow row;
        row.key = QStringLiteral("topic-") + topic.id;
        row.topic = topic;
        const QList<ChatMessage> messages = engine.topicMessages(conversationId, topic.id);
        std::optional<ChatMessage> last;
        for (const ChatMessage& m : messages) {
            // System messages count neither as the last message nor as unread, so a topic holding
            // nothing else reads as empty.
            if (m.system)
                continue;
            // The list's order decides: incoming seen, own, incoming unseen, system gives the
            // third as last and an unread count of 1.
            last = m;
            if (!m.out && !m.seen)
                ++row.unread;
        }
        if (!last) {
            row.preview = l10n.topicEmpty();
        } else {
            row.time = shortTime(last->sentAt, now);
            const QString text = preview(*last);
            row.preview =
                last->sender == engine.accountId()
                    ? l10n.previewMine(text)
                    : l10n.previewFrom(engine.nameIn(conversationId, last->sender), text);
        }
        rows.append(row);
    }
    return rows;
}

TopicsTilePlan topicsTile(const ChatScreenEngine& engine, const ChatL10n& l10n,
                          const QString& conversationId) {
    const auto t = engine.thread(conversationId);
    if (!t || !t->isAdmin(engine.accountId()))
        return {};
    const QString subtitle =
        t->topics.isEmpty() ? l10n.topicsOffHint() : l10n.topicsCount(int(t->topics.size()));
    return {true, l10n.topics(), subtitle};
}

bool opensOnTopics(const ChatScreenEngine& engine, const QString& conversationId) {
    const auto t = engine.thread(conversationId);
    return t && t->isGroup() && !t->topics.isEmpty();
}

QList<GroupTopic> switchedTopics(bool on, const ChatL10n& l10n) {
    if (!on)
        return {};
    // The title is worded in the current language and then kept as data, so a later language
    // change does not reword it.
    return {GroupTopic{QStringLiteral("general"), l10n.generalTopic(), QString()}};
}

bool canAddTopic(const QList<GroupTopic>& topics, bool busy) {
    return !busy && topics.size() < kMaxTopics;
}

std::optional<GroupTopic> topicFromDialog(const std::optional<GroupTopic>& editing, bool confirmed,
                                          const QString& icon, const QString& name) {
    const QString title = trimUnicode(name);
    const QString mark = trimUnicode(icon);
    if (!confirmed || title.isEmpty())
        return std::nullopt;
    GroupTopic topic;
    // An edited topic keeps its id, by which the editor finds the entry to replace.
    topic.id = editing ? editing->id : ChatEngine::newTopicId();
    topic.title = title;
    // Too long an icon is dropped whole, not cut: 8 units stay, 9 leave the topic without one.
    topic.icon = mark.size() <= kTopicIconLimit ? mark : QString();
    return topic;
}
