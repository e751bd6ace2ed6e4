#pragma once

#include "chat/attachment.h"
#include "chat/chat_types.h"
#include "platform/bytes.h"
#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

class Profile;

// Chat payloads: UTF-8 JSON objects inside MLS application messages. Writers emit "v" and
// "type" first and then their keys in a fixed order; readers never throw and give nothing for
// a payload of another version or type or one that fails its checks.

using Timer = std::chrono::seconds;

struct TextPayload {
    bool forwarded = false;
    std::optional<QString> id;
    std::optional<MessageRef> replyTo;
    Time sentAt;
    QString text;
    std::optional<QString> topic;
    std::optional<Timer> timer;
    friend bool operator==(const TextPayload&, const TextPayload&) = default;
};

struct AttachmentPayload {
    Attachment attachment;
    bool forwarded = false;
    QString id;
    Time sentAt;
    std::optional<QString> topic;
    std::optional<Timer> timer;
    friend bool operator==(const AttachmentPayload&, const AttachmentPayload&) = default;
};

struct ReceiptPayload {
    QStringList ids;
    QString kind; // "delivered" or "read"
    friend bool operator==(const ReceiptPayload&, const ReceiptPayload&) = default;
};

struct TimerPayload {
    bool matched = false;
    std::optional<Timer> timer; // none: switched off
    friend bool operator==(const TimerPayload&, const TimerPayload&) = default;
};

struct ActionOptions {
    std::optional<QString> emoji;
    bool on = false;
    std::optional<QString> text;
};

struct CallOptions {
    std::optional<bool> camera;
    std::optional<QString> candidate;
    std::optional<bool> screen;
    std::optional<QString> sdp;
    std::optional<int64_t> seconds;
    bool video = false;
};

Bytes encodeText(const QString& text, Time sentAt, const QString& id,
                 const std::optional<MessageRef>& replyTo, bool forwarded,
                 std::optional<Timer> timer, const std::optional<QString>& topic, bool automatic);
Bytes encodeAttachment(const QString& id, Time sentAt, const Attachment& attachment, bool forwarded,
                       const std::optional<QString>& topic, std::optional<Timer> timer);
Bytes encodeReceipt(const QString& kind, const QStringList& ids);
Bytes encodeTyping(Time at);
Bytes encodeAction(const QString& type, const MessageRef& target, const ActionOptions& options);
Bytes encodeTimer(std::optional<Timer> timer);
Bytes encodeSettingsChanged();
Bytes encodeGroupInfo(const QString& title, const QList<GroupTopic>& topics);
// "username" is always written, null when none.
Bytes encodeProfile(const std::optional<QString>& username, const std::optional<Profile>& profile,
                    const std::optional<QString>& phone);
Bytes encodeCall(const QString& callId, const QString& kind, Time at, const CallOptions& options);

// `now` stands in for a missing or unreadable send time.
std::optional<TextPayload> decodeText(const Bytes& bytes, Time now);
std::optional<AttachmentPayload> decodeAttachment(const Bytes& bytes, Time now);
std::optional<ReceiptPayload> decodeReceipt(const Bytes& bytes);
std::optional<Time> decodeTyping(const Bytes& bytes);
// Edits and deletions always target a message of `sender`.
std::optional<MessageAction> decodeAction(const Bytes& bytes, const QString& sender);
TimerPayload decodeTimer(const Bytes& bytes);
bool isSettingsChanged(const Bytes& bytes);
bool isGroupInfo(const Bytes& bytes);
std::optional<QString> decodeGroupInfo(const Bytes& bytes);
std::optional<QList<GroupTopic>> decodeGroupTopics(const Bytes& bytes);
struct ProfileMatch {
    bool matched = false;
    std::optional<QString> username;
    friend bool operator==(const ProfileMatch&, const ProfileMatch&) = default;
};
ProfileMatch decodeProfile(const Bytes& bytes);
// Reads "type" and "phone" only, whatever the version.
std::optional<QString> decodeProfilePhone(const Bytes& bytes);
std::optional<Profile> decodeProfileDetails(const Bytes& bytes);
// The entry gives the conversation and the sender; `group` is whether the receiving thread is a
// group conversation.
std::optional<CallSignal> decodeCall(const SyncEntry& entry, const Bytes& bytes, bool group);

// The "ttl" and "topic" rules on one JSON value.
std::optional<Timer> ttlOf(const Json& value);
std::optional<QString> topicOf(const Json& value);

// The envelope of a payload of the given type: the parsed object, or none.
std::optional<Json> payloadObject(const Bytes& bytes, const char* type);
