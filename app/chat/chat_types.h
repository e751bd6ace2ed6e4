#pragma once

#include "api/messaging_records.h"
#include "chat/attachment.h"
#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

// The address of one message across devices and accounts: sender account id and payload id.
struct MessageRef {
    QString s;
    QString r;

    Json toJson() const;
    // Both parts non-empty texts of at most 64 UTF-16 units, else none. Never throws.
    static std::optional<MessageRef> fromJson(const Json& value);
    // The same rule on two texts.
    static bool valid(const QString& s, const QString& r);
    friend bool operator==(const MessageRef&, const MessageRef&) = default;
};

enum class MessageStatus { sending, sent, failed };
enum class ThreadState { ready, waitingForWelcome };

// One topic of a group.
struct GroupTopic {
    QString id;
    QString title;
    QString icon;

    // {"id", "title", "icon"}; "icon" only when not empty.
    Json toJson() const;
    // None unless id, title and icon keep their limits; a null or missing icon reads as none.
    // The title is kept trimmed. Never throws.
    static std::optional<GroupTopic> fromJson(const Json& value);
    friend bool operator==(const GroupTopic&, const GroupTopic&) = default;
};

struct ChatMessage {
    QString id;
    QString conversationId;
    QString sender;
    QString text;
    Time sentAt;
    bool out = false;
    MessageStatus status = MessageStatus::sent;
    bool system = false;
    bool seen = true;
    QSet<QString> deliveredTo;
    QSet<QString> readBy;
    std::optional<Attachment> attachment;
    std::optional<MessageRef> replyTo;
    bool forwarded = false;
    std::optional<Time> editedAt;
    bool deleted = false;
    bool pinned = false;
    QMap<QString, QString> reactions;
    std::optional<Time> expiresAt;
    std::optional<QString> notice;
    QMap<QString, QString> noticeArgs;
    std::optional<QString> topic;
    std::optional<QString> tx;

    // The sender's payload id: the part of the id after its last "/".
    QString ref() const;
    MessageRef key() const { return {sender, ref()}; }
    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// A group keeps at most this many topics; more in a message or a stored thread are dropped.
inline constexpr qsizetype kMaxTopics = 30;

struct ChatThread {
    Conversation conversation;
    ThreadState state = ThreadState::waitingForWelcome;
    std::optional<QString> title;
    bool archived = false;
    std::optional<std::chrono::seconds> timer;
    QList<GroupTopic> topics;

    bool isGroup() const { return conversation.kind == QLatin1String("group"); }
    bool isAdmin(const QString& accountId) const;
};

struct MessageAction {
    QString type; // "react", "edit", "delete" or "pin"
    MessageRef target;
    std::optional<QString> emoji;
    std::optional<QString> text;
    bool on = false;
    friend bool operator==(const MessageAction&, const MessageAction&) = default;
};

struct CallSignal {
    QString conversationId;
    QString from;
    QString fromDevice;
    QString callId;
    QString kind;
    bool video = false;
    bool group = false;
    std::optional<int64_t> seconds;
    std::optional<bool> camera;
    std::optional<bool> screen;
    Time at;
    std::optional<QString> sdp;
    std::optional<QString> candidate;
    friend bool operator==(const CallSignal&, const CallSignal&) = default;
};
