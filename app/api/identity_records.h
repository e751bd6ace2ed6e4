#pragma once

#include "platform/json.h"
#include "platform/time.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

// Reply records of the identity server. Each fromJson throws JsonFormatError when a required
// key is missing or of another type.

struct StartResult {
    QString verificationId;
    std::chrono::seconds resendAfter{0};
    static StartResult fromJson(const Json& reply);
};

struct VerifyResult {
    QString phoneProof;
    bool accountExists = false;
    static VerifyResult fromJson(const Json& reply);
};

struct AccountResult {
    QString enrollmentToken;
    static AccountResult fromJson(const Json& reply);
};

// A passkey ceremony: its id and the options handed unchanged to the platform authenticator.
struct Ceremony {
    QString ceremonyId;
    Json publicKey;
    static Ceremony fromJson(const Json& reply);
};

struct RecoverResult {
    bool ready = false;
    std::optional<QString> enrollmentToken;
    std::optional<QString> recoveryToken;
    std::optional<Time> readyAt;
    QStringList factors;
    static RecoverResult fromJson(const Json& reply);
};

struct AuthenticatorSetup {
    QString secret;
    QString uri;
    static AuthenticatorSetup fromJson(const Json& reply);
};

struct Protection {
    int64_t passkeys = 0;
    bool authenticator = false;
    bool emailAvailable = false;
    static Protection fromJson(const Json& reply);
};

struct PendingRecovery {
    QString id;
    std::optional<Time> readyAt;
    static PendingRecovery fromJson(const Json& item);
};

struct AccountDevice {
    QString id;
    QString name;
    std::optional<Time> createdAt;
    bool current = false;
    bool linked = false;
    std::optional<QString> platform;
    std::optional<Time> lastSeenAt;
    static AccountDevice fromJson(const Json& item);
};

struct LinkPreview {
    QString deviceName;
    QString platform;
    static LinkPreview fromJson(const Json& reply);
};

// The desktop side's start of a device link.
struct LinkStart {
    QString linkId;
    QString pollToken;
    std::chrono::seconds expiresIn{180};
    static LinkStart fromJson(const Json& reply);
};

// One match of contact discovery.
struct DiscoveredContact {
    QString accountId;
    QStringList numbers;
    std::optional<QString> proof;
    static DiscoveredContact fromJson(const Json& item);
};

// "varnok-link:1:<uuid>" gives the link id in lower case; anything else gives none.
std::optional<QString> parseLinkCode(const QString& text);

// Reading helpers shared by the clients' records.
namespace wire {
// A list of texts; a missing key gives an empty list, an item of another type throws.
QStringList textList(const Json& obj, const char* key);
QStringList requireTextList(const Json& obj, const char* key);
// An ISO-8601 time converted to local time; none when missing or unparsable.
std::optional<Time> localTimeOrNone(const Json& obj, const char* key);
} // namespace wire
