/*
 * Sends the creator requests for settings, analytics, scheduled reels, moderators and the comment
 * queue, and turns the answers into records. Nearly all methods build an ApiPath, await
 * discover_.creatorJson and pass the JSON to a record's fromJson; those without a result still
 * await, so that a failure reaches the caller. analyticsCsv differs: it fetches text and judges
 * the status itself. The static helpers prepare days, handles and schedule bodies.
 */
#include "creator/creator_api.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "discover/discover_api.h"
#include "discover/discover_read.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace creator {

namespace {

// The range goes out as typed: lit() takes it as the last piece of the path.
QByteArray withRange(const char* what, const QString& from, const QString& to) {
    return QByteArray(what) + CreatorApi::rangeQuery(from, to).toUtf8();
}

} // namespace

QString CreatorApi::rangeQuery(const QString& from, const QString& to) {
    // Nothing is escaped here, so both values must already be fit for a URL, as the digits and
    // hyphens from utcDay are.
    return QStringLiteral("?from=") + from + QStringLiteral("&to=") + to;
}

QString CreatorApi::utcDay(Time t) {
    const QDate d = QDateTime::fromMSecsSinceEpoch(t.micros / 1000, Qt::UTC).date();
    // Padding gives fixed widths of 4, 2 and 2, so month 3 becomes "03" and the text sorts in date
    // order.
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

DayRange CreatorApi::lastDays(int n, const Clock& clock) {
    const Time now = clock.now();
    // Today counts as one of the days, hence n - 1: for n = 7 the start lies 6 × 24 hours back and
    // the range covers seven days with both ends. For n = 1 both ends are the same day. UTC days
    // have no clock changes, so 24-hour steps do not skip or repeat one.
    const auto back = std::chrono::hours(24) * (n - 1);
    return {utcDay(now - back), utcDay(now)};
}

QString CreatorApi::bareHandle(const QString& typed) {
    // Trimming comes first so that an "@" after leading spaces is still found. Only one is
    // removed: " @name " gives "name", while "@@name" gives "@name".
    QString h = typed.trimmed();
    if (h.startsWith(u'@'))
        h.remove(0, 1);
    return h;
}

QByteArray CreatorApi::scheduleJson(Time publishAt, const QString& timeZone) {
    Json o = Json::object();
    o["publish_at"] = isoUtc(publishAt).toStdString();
    o["time_zone"] = timeZone.toStdString();
    return dumpCompact(o);
}

QCoro::Task<CreatorSettings> CreatorApi::settings() {
    auto asking = discover_.creatorJson("GET", ApiPath("/v1/creator/settings"), std::nullopt);
    const Json answer = co_await std::move(asking);
    co_return CreatorSettings::fromJson(answer);
}

QCoro::Task<CreatorSettings> CreatorApi::setHoldComments(bool hold) {
    Json body = Json::object();
    body["hold_comments"] = hold;
    auto asking = discover_.creatorJson("PUT", ApiPath("/v1/creator/settings"), body);
    const Json answer = co_await std::move(asking);
    co_return CreatorSettings::fromJson(answer);
}

QCoro::Task<AnalyticsReport> CreatorApi::analytics(QString from, QString to) {
    // The named local keeps the bytes alive while lit() reads them through constData(), which is a
    // bare pointer.
    const QByteArray path = withRange("analytics", from, to);
    auto asking =
        discover_.creatorJson("GET", ApiPath("/v1/creator").lit(path.constData()), std::nullopt);
    const Json answer = co_await std::move(asking);
    co_return AnalyticsReport::fromJson(answer);
}

QCoro::Task<CsvText> CreatorApi::analyticsCsv(QString from, QString to) {
    const QByteArray path = withRange("analytics.csv", from, to);
    auto asking = discover_.text(ApiPath("/v1/creator").lit(path.constData()));
    const TextReply reply = co_await std::move(asking);
    // A success carries both the text and the raw bytes, so a caller can save the bytes without
    // encoding the text again.
    if (reply.status < 300)
        co_return CsvText{reply.body, reply.raw};
    // A failed reply is also plain text here, so the error code is picked out by pattern:
    // {"error": "not_found"} yields not_found. A body without such a field, or with an empty one,
    // becomes "unexpected". Being static, the pattern is built once.
    static const QRegularExpression code(QStringLiteral("\"error\"\\s*:\\s*\"([^\"]+)\""));
    const auto match = code.match(reply.body);
    throw ApiError(reply.status,
                   match.hasMatch() ? match.captured(1) : QStringLiteral("unexpected"));
}

QCoro::Task<AnalyticsReport> CreatorApi::reelAnalytics(QString reelId, QString from, QString to) {
    const QByteArray tail = withRange("analytics", from, to);
    auto asking = discover_.creatorJson(
        "GET", ApiPath("/v1/creator/reels").id(reelId).lit(tail.constData()), std::nullopt);
    const Json answer = co_await std::move(asking);
    co_return AnalyticsReport::fromJson(answer);
}

QCoro::Task<QList<ScheduledReel>> CreatorApi::scheduled() {
    auto asking = discover_.creatorJson("GET", ApiPath("/v1/creator/scheduled"), std::nullopt);
    const Json answer = co_await std::move(asking);
    // The time is read once, after the answer arrives, so the whole list is judged against the
    // same moment.
    const Time now = SystemClock().now();
    QList<ScheduledReel> out;
    for (const Json* item : objectItems(answer, "reels"))
        out << ScheduledReel::fromJson(*item, now);
    co_return out;
}

QCoro::Task<void> CreatorApi::cancelScheduled(QString id) {
    auto asking =
        discover_.creatorJson("DELETE", ApiPath("/v1/creator/scheduled").id(id), std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<ScheduledReel> CreatorApi::reschedule(QString id, Time publishAt, QString timeZone) {
    // The body goes through scheduleJson and is parsed back, so its field names and time format
    // are defined in one place.
    const Json body = Json::parse(scheduleJson(publishAt, timeZone).toStdString());
    auto asking = discover_.creatorJson("PUT", ApiPath("/v1/creator/scheduled").id(id), body);
    const Json answer = co_await std::move(asking);
    // An answer that is not an object is replaced by an empty one, so fromJson is given an object
    // in either case.
    co_return ScheduledReel::fromJson(answer.is_object() ? answer : Json::object(),
                                      SystemClock().now());
}

QCoro::Task<ModeratorList> CreatorApi::moderators() {
    auto asking = discover_.creatorJson("GET", ApiPath("/v1/creator/moderators"), std::nullopt);
    const Json answer = co_await std::move(asking);
    co_return ModeratorList::fromJson(answer);
}

QCoro::Task<ModeratorList> CreatorApi::inviteModerator(QString username) {
    Json body = Json::object();
    // The handle may be typed with spaces or a leading "@"; bareHandle strips them before sending.
    body["handle"] = bareHandle(username).toStdString();
    auto asking = discover_.creatorJson("POST", ApiPath("/v1/creator/moderators"), body);
    const Json answer = co_await std::move(asking);
    co_return ModeratorList::fromJson(answer);
}

QCoro::Task<void> CreatorApi::removeModerator(QString accountId) {
    auto asking = discover_.creatorJson("DELETE", ApiPath("/v1/creator/moderators").id(accountId),
                                        std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<QList<ModeratingFor>> CreatorApi::moderating() {
    auto asking = discover_.creatorJson("GET", ApiPath("/v1/me/moderating"), std::nullopt);
    const Json answer = co_await std::move(asking);
    QList<ModeratingFor> out;
    for (const Json* item : objectItems(answer, "profiles"))
        out << ModeratingFor::fromJson(*item);
    co_return out;
}

QCoro::Task<void> CreatorApi::acceptModerating(QString profileKey) {
    auto asking = discover_.creatorJson(
        "POST", ApiPath("/v1/me/moderating").id(profileKey).lit("accept"), std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<void> CreatorApi::leaveModerating(QString profileKey) {
    // Same path as acceptModerating without the last piece; the DELETE verb makes it a departure.
    auto asking =
        discover_.creatorJson("DELETE", ApiPath("/v1/me/moderating").id(profileKey), std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<QueuePage> CreatorApi::commentQueue(QString profile, int64_t offset, QString state) {
    ApiPath path = ApiPath("/v1/creator").id(profile).lit("comments/queue");
    // The state is sent with each request, but the offset only past the first page: offset 0 sends
    // no such parameter.
    path.query("state", state);
    if (offset > 0)
        path.query("offset", offset);
    auto asking = discover_.creatorJson("GET", path, std::nullopt);
    const Json answer = co_await std::move(asking);
    co_return QueuePage::fromJson(answer);
}

QCoro::Task<void> CreatorApi::approveComment(QString profile, QString commentId) {
    // Approve and hold differ only in the last path piece, while deleteComment uses the comment's
    // own path. The profile is part of the path, so the same calls serve an owner and a moderator
    // of someone else's profile.
    auto asking = discover_.creatorJson(
        "POST", ApiPath("/v1/creator").id(profile).lit("comments").id(commentId).lit("approve"),
        std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<void> CreatorApi::holdComment(QString profile, QString commentId) {
    auto asking = discover_.creatorJson(
        "POST", ApiPath("/v1/creator").id(profile).lit("comments").id(commentId).lit("hold"),
        std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<void> CreatorApi::deleteComment(QString profile, QString commentId) {
    auto asking = discover_.creatorJson(
        "DELETE", ApiPath("/v1/creator").id(profile).lit("comments").id(commentId), std::nullopt);
    co_await std::move(asking);
}

} // namespace creator
