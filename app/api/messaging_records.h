#pragma once

#include "platform/bytes.h"
#include "platform/json.h"
#include "platform/time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>

// Wire records of the messaging server. Readers throw JsonFormatError when a required key is
// missing or of another type, or a byte string or time does not decode; writers emit the keys
// in the server's order.

struct Member {
    QString accountId;
    QString role;
    static Member fromJson(const Json& item);
    friend bool operator==(const Member&, const Member&) = default;
};

struct ChatSettings {
    bool protectedChat = false;
    bool memberDirect = true;
    bool showHandles = true;
    bool calls = true;
    bool adminsOnly = false;
    bool reactions = true;
    bool hideMembers = false;
    bool groupCallsAdmins = false;

    static ChatSettings fromJson(const Json& obj);
    Json toJson() const;
    friend bool operator==(const ChatSettings&, const ChatSettings&) = default;
};

struct GroupPreview {
    QString id;
    bool isPublic = false;
    int64_t members = 0;
    std::optional<QString> name;
    std::optional<QString> about;
    bool joinApproval = false;

    static GroupPreview fromJson(const Json& obj);
    friend bool operator==(const GroupPreview&, const GroupPreview&) = default;
};

struct Conversation {
    QString id;
    QString kind;
    int64_t currentEpoch = 0;
    QList<Member> members;
    std::optional<QString> requestTo;
    std::optional<QString> createdBy;
    ChatSettings settings;
    std::optional<GroupPreview> openness;

    static Conversation fromJson(const Json& obj);
    Json toJson() const;
    // The same conversation once its message request has been answered.
    Conversation answered() const;
    friend bool operator==(const Conversation&, const Conversation&) = default;
};

struct SyncEntry {
    int64_t cursor = 0;
    QString messageId;
    QString conversationId;
    int64_t seq = 0;
    QString senderAccountId;
    QString senderDeviceId;
    QString kind;
    Bytes ciphertext;

    static SyncEntry fromJson(const Json& obj);
    friend bool operator==(const SyncEntry&, const SyncEntry&) = default;
};

struct SyncPage {
    QList<SyncEntry> entries;
    int64_t nextCursor = 0;
    bool more = false;
};

struct Reach {
    QString messages = QStringLiteral("everyone");
    QString calls = QStringLiteral("everyone");
    QString groups = QStringLiteral("everyone");
    bool minor = false;

    static Reach fromJson(const Json& obj);
    // The three audiences; minor is never sent.
    Json toJson() const;
    bool callsFromContactsOnly() const { return minor || calls == QLatin1String("contacts"); }
    Reach copyWith(std::optional<QString> messages, std::optional<QString> calls = std::nullopt,
                   std::optional<QString> groups = std::nullopt) const;
    friend bool operator==(const Reach&, const Reach&) = default;
};

struct ClaimedKeyPackage {
    QString deviceId;
    Bytes keyPackage;
    static ClaimedKeyPackage fromJson(const Json& obj);
    friend bool operator==(const ClaimedKeyPackage&, const ClaimedKeyPackage&) = default;
};

// One device of an account as the messaging server lists it, with its MLS signature key. Named
// apart from the device signing key (device/device_key.h), which it has nothing to do with.
struct MessagingDeviceKey {
    QString deviceId;
    Bytes signatureKey;
    static MessagingDeviceKey fromJson(const Json& obj);
    friend bool operator==(const MessagingDeviceKey&, const MessagingDeviceKey&) = default;
};

struct InviteLink {
    QString token;
    QString url;
    std::optional<Time> expiresAt;
    int64_t uses = 0;
    static InviteLink fromJson(const Json& obj);
    friend bool operator==(const InviteLink&, const InviteLink&) = default;
};

struct SendResult {
    QString messageId;
    int64_t seq = 0;
    int64_t epoch = 0;
    std::optional<bool> duplicate;
    static SendResult fromJson(const Json& obj);
    friend bool operator==(const SendResult&, const SendResult&) = default;
};

struct DirectOpened {
    Conversation conversation;
    bool created = false;
};

struct Joined {
    QString conversationId;
    bool requested = false;
    static Joined fromJson(const Json& obj);
    friend bool operator==(const Joined&, const Joined&) = default;
};

struct CanMessage {
    bool canMessage = false;
    bool request = false;
    friend bool operator==(const CanMessage&, const CanMessage&) = default;
};

// The server refused a message sent at an old MLS epoch; -1 when it did not name its own.
class StaleEpoch : public std::exception {
public:
    explicit StaleEpoch(int64_t currentEpoch);
    int64_t currentEpoch() const { return currentEpoch_; }
    // "StaleEpoch(<n>)"
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int64_t currentEpoch_;
    std::string what_;
};

namespace wire {
// A standard base64 text that must decode.
Bytes requireBase64(const Json& obj, const char* key);
} // namespace wire
