#pragma once

#include "api/api_error.h"
#include "discover/reel_records.h"
#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// A running live stream; url and token come with joining or starting.
struct LiveStream {
    QString id;
    PublicProfile host;
    QString title;
    int64_t hearts = 0;
    std::optional<QString> url;
    std::optional<QString> token;

    static LiveStream fromJson(const Json& object);
};

// Whether the acting profile may go live, and why not.
struct LiveStatus {
    bool available = false;
    bool canGoLive = false;
    QString reason;
    QString application;
    int64_t followers = 0;
    int64_t needed = 1000;

    static LiveStatus fromJson(const Json& object);
};

// An announced future live of a profile.
struct ScheduledLive {
    QString id;
    QString title;
    Time startsAt;
    int64_t reminders = 0;
    bool reminded = false;
    bool mine = false;

    // now: the start when "starts_at" is missing or does not parse.
    static ScheduledLive fromJson(const Json& object, Time now);
};

struct WalletGift {
    int64_t coins = 0;
    QString id;
};

struct WalletInfo {
    int64_t coins = 0;
    double earned = 0;
    int64_t sharePercent = 0;
    bool canReceive = false;
    QList<WalletGift> gifts;
    int64_t giftsReceived = 0;
    int64_t bonusCoins = 0;
    double earnedPayable = 0;
    double earnedBonus = 0;
    int64_t payoutMinimumUsd = 300;

    static WalletInfo fromJson(const Json& object);
};

struct GiftReceived {
    bool fromVarnok = false;
    QString gift;
    double earned = 0;
    std::optional<QString> from;

    static GiftReceived fromJson(const Json& object);
};

// A gift the wallet cannot pay for; it keeps the status and code of the refusal.
class NotEnoughCoins : public ApiError {
public:
    NotEnoughCoins(int status, QString error)
        : ApiError(status, std::move(error)) {}
};

struct VerificationStatus {
    QString status = QStringLiteral("none");
    std::optional<QString> reason;
    bool badge = false;
    bool canApply = false;
    bool checksOn = false;

    static VerificationStatus fromJson(const Json& object);
};

enum class ShelfVisibility { everyone, followers, onlyMe };

struct ShelfVisibilities {
    // Anything but a known wire text is everyone.
    static ShelfVisibility parse(const Json* value);
    static QString wire(ShelfVisibility v);
};

struct Shelf {
    std::optional<QStringList> reelIds;
    QString id;
    QString title;
    ShelfVisibility visibility = ShelfVisibility::everyone;
    int64_t count = 0;
    QList<Reel> reels;

    static Shelf fromJson(const Json& object);
};
