#pragma once

#include "creator/creator_records.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class Clock;
class DiscoverApi;

namespace creator {

// The CSV export as the server sent it: the text for reading, the bytes for saving.
struct CsvText {
    QString text;
    QByteArray raw;
};

struct DayRange {
    QString from;
    QString to;
    friend bool operator==(const DayRange&, const DayRange&) = default;
};

// The creator endpoints, spoken as whatever profile the Discover client acts as when each
// request goes out. It keeps nothing of its own, so screens make one per request.
class CreatorApi {
public:
    explicit CreatorApi(DiscoverApi& discover)
        : discover_(discover) {}

    QCoro::Task<CreatorSettings> settings();
    QCoro::Task<CreatorSettings> setHoldComments(bool hold);
    QCoro::Task<AnalyticsReport> analytics(QString from, QString to);
    QCoro::Task<CsvText> analyticsCsv(QString from, QString to);
    QCoro::Task<AnalyticsReport> reelAnalytics(QString reelId, QString from, QString to);
    QCoro::Task<QList<ScheduledReel>> scheduled();
    QCoro::Task<void> cancelScheduled(QString id);
    QCoro::Task<ScheduledReel> reschedule(QString id, Time publishAt, QString timeZone);

    QCoro::Task<ModeratorList> moderators();
    QCoro::Task<ModeratorList> inviteModerator(QString username);
    QCoro::Task<void> removeModerator(QString accountId);
    QCoro::Task<QList<ModeratingFor>> moderating();
    QCoro::Task<void> acceptModerating(QString profileKey);
    QCoro::Task<void> leaveModerating(QString profileKey);

    QCoro::Task<QueuePage> commentQueue(QString profile, int64_t offset, QString state);
    QCoro::Task<void> approveComment(QString profile, QString commentId);
    QCoro::Task<void> holdComment(QString profile, QString commentId);
    QCoro::Task<void> deleteComment(QString profile, QString commentId);

    // {"publish_at": UTC with milliseconds and "Z", "time_zone": the zone unchanged}, as bytes.
    static QByteArray scheduleJson(Time publishAt, const QString& timeZone);
    // "?from=<from>&to=<to>", the day texts as they are.
    static QString rangeQuery(const QString& from, const QString& to);
    // The last n days, today (UTC) included.
    static DayRange lastDays(int n, const Clock& clock);
    // The UTC date of an instant as YYYY-MM-DD.
    static QString utcDay(Time t);
    // The handle a typed username stands for: trimmed, its first "@" removed.
    static QString bareHandle(const QString& typed);

private:
    DiscoverApi& discover_;
};

} // namespace creator
