#pragma once

#include "discover/reel_records.h"
#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// The records of the creator tools. They are read leniently: a figure that is no number is
// absent and a list item that is no object is skipped, while a text field of another type, or a
// list field that is no list, fails the whole answer with JsonFormatError.
namespace creator {

using Figure = std::optional<int64_t>;

// The object items of a list field, other items skipped; a field that is no list fails.
QList<const Json*> objectItems(const Json& object, const char* key);

// A number's integer part, truncated toward zero; anything else is absent.
Figure intOf(const Json* value);

struct CreatorSettings {
    bool holdComments = false;
    int64_t maxModerators = 5;

    static CreatorSettings fromJson(const Json& value);
};

// The five places views come from, always in this order.
inline constexpr std::array<const char*, 5> kSourceKeys = {"foryou", "following", "profile",
                                                           "search", "link"};
inline constexpr int kDropOffBuckets = 10;

struct AnalyticsMetrics {
    Figure views;
    Figure watchMs;
    Figure avgWatchMs;
    Figure completions;
    std::array<Figure, kDropOffBuckets> dropoff{};
    std::array<Figure, kSourceKeys.size()> sources{}; // in kSourceKeys order
    Figure newFollowers;

    // Anything that is no object reads as an empty one.
    static AnalyticsMetrics fromJson(const Json* value);
};

struct ReelAnalyticsRow {
    QString id;
    QString caption;
    QString kind = QStringLiteral("video");
    std::optional<Time> publishedAt; // local
    AnalyticsMetrics metrics;

    bool isPhotos() const { return kind == QLatin1String("photos"); }
    static ReelAnalyticsRow fromJson(const Json& object);
};

struct AnalyticsDay {
    QString day;
    AnalyticsMetrics metrics;
};

struct AnalyticsReport {
    AnalyticsMetrics totals;
    QList<ReelAnalyticsRow> reels;
    QList<AnalyticsDay> days;
    QSet<QString> under5;
    QSet<QString> partial;

    bool isPartial(const QString& key) const { return partial.contains(key); }
    static AnalyticsReport fromJson(const Json& value);
};

struct ScheduledReel {
    QString id;
    Time publishAt; // local
    QString kind = QStringLiteral("video");
    QString caption;
    QString status;
    QString timeZone;
    std::optional<QString> coverUrl;

    // It will not be posted.
    bool stopped() const;
    bool isPhotos() const { return kind == QLatin1String("photos"); }
    // now dates a reel that carries no time.
    static ScheduledReel fromJson(const Json& object, Time now);
};

struct Moderator {
    QString accountId;
    std::optional<QString> handle;
    std::optional<QString> displayName;
    QString status = QStringLiteral("invited");

    bool active() const { return status == QLatin1String("active"); }
    static Moderator fromJson(const Json& object);
};

struct ModeratorList {
    QList<Moderator> moderators;
    int64_t max = 5;

    bool full() const { return moderators.size() >= max; }
    static ModeratorList fromJson(const Json& value);
};

struct ModeratingFor {
    QString profileId;
    QString handle;
    QString displayName;
    QString status = QStringLiteral("invited");

    bool invited() const { return status == QLatin1String("invited"); }
    // The id, or the handle when the id is empty: every request about the profile uses it.
    QString key() const { return profileId.isEmpty() ? handle : profileId; }
    static ModeratingFor fromJson(const Json& object);
};

struct QueuedComment {
    QString id;
    QString text;
    std::optional<PublicProfile> author;
    std::optional<Time> createdAt; // local

    static QueuedComment fromJson(const Json& object);
};

struct QueuePage {
    QList<QueuedComment> comments;
    std::optional<int64_t> next;
    QString role = QStringLiteral("owner");

    static QueuePage fromJson(const Json& value);
};

} // namespace creator
