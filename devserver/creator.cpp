// The creator routes of the Discover service: settings, analytics with the privacy rule,
// scheduled posts, comment moderators and the comment queue.
#include "discover.h"
#include "util.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <map>

namespace devsrv::discover {

namespace {

// A figure behind fewer viewers than this is withheld.
constexpr qint64 kMinViewers = 5;
// Both end days count: 2024-01-01 to 2024-12-31 is 365 days apart plus one, so 366, and just
// passes. The limit also bounds daysJson, which runs one follower query per day.
constexpr qint64 kMaxRangeDays = 366;
// The queue handler reads one row more than this, to learn whether a further page exists.
constexpr int kQueuePage = 20;

// One stored view or watch report, as the figures read it.
struct ViewRow {
    // The day is kept as text, YYYY-MM-DD, and is matched as text in daysJson.
    QString reel, viewer, source, day;
    // A row counts either as a view (report false) or as a watch report, never as both: metricsOf
    // takes one branch for each.
    bool report = false, completed = false;
    // The default -1 matches none of the drop-off slots 0 to 9, so a report that gives no bucket
    // appears in none of them.
    qint64 watchMs = 0, bucket = -1;
};

// The range in two forms: the texts are bound into the SQL and echoed in the answer, the dates
// drive the day arithmetic.
struct DayRange {
    QString from, to;
    QDate first, last;
};

// Both parameters are required: a missing one reads as an empty string, fails the pattern and
// gives 400, like a malformed one.
DayRange rangeOf(const Ctx& x) {
    DayRange r{x.req.query.queryItemValue(QStringLiteral("from")),
               x.req.query.queryItemValue(QStringLiteral("to")),
               {},
               {}};
    // This checks the form only. 2025-02-30 passes here and is refused below, where the parsed
    // date is invalid.
    static const QRegularExpression dayForm(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
    if (!fullMatch(dayForm, r.from) || !fullMatch(dayForm, r.to))
        throw Fail{400, "bad_request"};
    r.first = QDate::fromString(r.from, Qt::ISODate);
    r.last = QDate::fromString(r.to, Qt::ISODate);
    // The same day at both ends is a valid range of one day. daysTo leaves out the first day,
    // hence the + 1.
    if (!r.first.isValid() || !r.last.isValid() || r.first > r.last ||
        r.first.daysTo(r.last) + 1 > kMaxRangeDays)
        throw Fail{400, "bad_request"};
    return r;
}

// Runs one query per reel. Both ends of the range are included, and comparing days as text gives
// calendar order because the year comes first and the width is fixed.
QList<ViewRow> viewsOf(Core& c, const QStringList& reels, const DayRange& range) {
    QList<ViewRow> out;
    for (const QString& reel : reels) {
        Rows q = c.db->run(QStringLiteral("SELECT viewer, source, day, report FROM d_views WHERE "
                                          "reel_id = ? AND day >= ? AND day <= ?"),
                           {reel, range.from, range.to});
        while (q.next()) {
            ViewRow v{reel, q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
            // A NULL report marks a plain view. Text that is not a JSON object leaves the row as a
            // plain view too, as parsing is set to return a discarded value instead of throwing.
            if (!q.value(3).isNull()) {
                const Json report =
                    Json::parse(q.value(3).toString().toStdString(), nullptr, false);
                if (report.is_object()) {
                    v.report = true;
                    // value() gives the default only when the key is absent; a stored value of a
                    // type that does not convert throws. Whatever writes these reports must keep
                    // the types read here.
                    v.completed = report.value("completed", false);
                    v.watchMs = report.value("watch_ms", qint64(0));
                    v.bucket = report.value("furthest_bucket", qint64(-1));
                    // The report's own source replaces the one from the column. Without one it
                    // becomes empty, and the report then counts under no source in metricsOf.
                    v.source = QString::fromStdString(report.value("source", std::string()));
                }
            }
            out << v;
        }
    }
    return out;
}

// Figures of one scope, leaving out those behind fewer than five viewers.
class Figures {
public:
    // Keeps a reference to the caller's list, so the list must outlive this object. The Figures of
    // one answer share a list, and the scope tells their entries apart.
    Figures(QString scope, Json& under5)
        : scope_(std::move(scope))
        , under5_(under5) {}

    // The figure when enough distinct viewers stand behind it.
    void put(Json& into, const char* key, qint64 value, const QSet<QString>& viewers,
             const QString& name = {}) {
        // The test is on distinct people, not on the value: 40 views by 4 viewers are withheld,
        // and so is a 0 with nobody behind it. A withheld key is left out of the object
        // altogether, so readers must ask contains() first.
        if (viewers.size() >= kMinViewers) {
            into[key] = value;
            return;
        }
        // Entries read like "totals.views". The name is given where the key alone would not say
        // which figure it was, as with "totals.dropoff.3", whose key is just "n".
        under5_.push_back(
            (scope_ + u'.' + (name.isEmpty() ? QLatin1String(key) : name)).toStdString());
    }
    const QString& scope() const { return scope_; }

private:
    QString scope_;
    Json& under5_;
};

// Sums the rows into one metrics object, each figure passing through put() with the set of people
// behind it. The full form adds drop-off and sources; the per-day entries go without. The
// followers must be the people counted in newFollowers, since their number decides whether that
// figure is shown.
Json metricsOf(const QList<ViewRow>& rows, Figures& f, bool full, qint64 newFollowers,
               const QSet<QString>& followers) {
    Json m = Json::object();
    QSet<QString> viewers, reporters;
    qint64 views = 0, watch = 0, reports = 0, completions = 0;
    for (const ViewRow& v : rows) {
        if (!v.report) {
            ++views;
            viewers << v.viewer;
            continue;
        }
        reporters << v.viewer;
        ++reports;
        watch += v.watchMs;
        completions += v.completed ? 1 : 0;
    }
    f.put(m, "views", views, viewers);
    f.put(m, "watch_ms", watch, reporters);
    // Whole milliseconds, rounded down: 10000 ms over 7 reports gives 1428. The test for zero
    // reports prevents a division by zero, as the value is worked out before put() decides to
    // withhold it.
    f.put(m, "avg_watch_ms", reports ? watch / reports : 0, reporters);
    f.put(m, "completions", completions, reporters);
    if (full) {
        Json drop = Json::array();
        // One slot per furthest bucket, counting the reports that did not complete. Each slot has
        // its own set of viewers, so one slot can be withheld while its neighbours are shown.
        for (int i = 0; i < 10; ++i) {
            QSet<QString> who;
            qint64 n = 0;
            for (const ViewRow& v : rows)
                if (v.report && !v.completed && v.bucket == i) {
                    ++n;
                    who << v.viewer;
                }
            Json slot = Json::object();
            // put() writes into an object, so a throwaway one carries the number. A withheld slot
            // becomes null in the array rather than being skipped, which keeps the array index
            // equal to the bucket.
            f.put(slot, "n", n, who, QStringLiteral("dropoff.%1").arg(i));
            drop.push_back(slot.contains("n") ? slot["n"] : Json());
        }
        m["dropoff"] = drop;
        Json sources = Json::object();
        // Reports with a source outside this list are counted in none of the entries, so the shown
        // sources need not add up to all reports.
        for (const char* key : {"foryou", "following", "profile", "search", "link"}) {
            QSet<QString> who;
            qint64 n = 0;
            for (const ViewRow& v : rows)
                if (v.report && v.source == QLatin1String(key)) {
                    ++n;
                    who << v.viewer;
                }
            f.put(sources, key, n, who, QStringLiteral("sources.") + QLatin1String(key));
        }
        m["sources"] = sources;
    }
    // This must stay the last put(): the callers that report on a single reel take the withheld
    // entry for new_followers back off the end of the list.
    f.put(m, "new_followers", newFollowers, followers);
    return m;
}

struct Follows {
    qint64 count = 0;
    QSet<QString> who;
};

// The start is included and the end is not, so a follow at exactly midnight belongs to the day
// that begins then and is not counted in two days.
Follows followsIn(Core& c, const QString& profile, qint64 fromMs, qint64 toMs) {
    Follows f;
    Rows q = c.db->run(QStringLiteral("SELECT follower FROM d_follows WHERE followee = ? AND at >= "
                                      "? AND at < ?"),
                       {profile, fromMs, toMs});
    while (q.next()) {
        ++f.count;
        f.who << q.value(0).toString();
    }
    return f;
}

// Days begin at midnight UTC, whatever the server's own time zone: 1970-01-02 gives 86400000.
qint64 dayStartMs(const QDate& d) {
    return QDateTime(d, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

Json reelRowJson(const ReelRow& r) {
    Json j = Json::object();
    j["id"] = str(r.id);
    j["caption"] = str(r.caption);
    j["kind"] = str(r.kind);
    j["published_at"] = r.publishedAt ? Json(isoUtc(*r.publishedAt).toStdString()) : Json();
    return j;
}

// The per-day figures, oldest first; follows count on the whole profile.
Json daysJson(Core& c, const QList<ViewRow>& rows, const DayRange& range, const QString& profile,
              Json& under5) {
    Json days = Json::array();
    // Days without any rows get an entry as well, so the answer has exactly one per day of the
    // range.
    for (QDate d = range.first; d <= range.last; d = d.addDays(1)) {
        const QString day = d.toString(Qt::ISODate);
        QList<ViewRow> those;
        for (const ViewRow& v : rows)
            if (v.day == day)
                those << v;
        // The end of the day can be reached by adding a fixed length because UTC days do not
        // change with daylight saving.
        const Follows follows = followsIn(c, profile, dayStartMs(d), dayStartMs(d) + kDayMs);
        Figures f(QStringLiteral("days.") + day, under5);
        Json entry = Json::object();
        entry["day"] = str(day);
        entry["metrics"] = metricsOf(those, f, false, follows.count, follows.who);
        days.push_back(entry);
    }
    return days;
}

// Drafts and scheduled reels are included, as there is no filter on status. The id settles the
// order of reels created at the same moment.
QStringList ownReelIds(Core& c, const QString& profile) {
    Rows q = c.db->run(QStringLiteral("SELECT id FROM d_reels WHERE profile_id = ? ORDER BY "
                                      "created_at, id"),
                       {profile});
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// Reads the rows once, then sums them three ways: by reel, in total and by day. All three write to
// the same under5 list, in that order.
Json profileAnalytics(Core& c, const Actor& a, const DayRange& range) {
    Json under5 = Json::array(), partial = Json::array();
    const QStringList ids = ownReelIds(c, a.profile);
    const QList<ViewRow> rows = viewsOf(c, ids, range);
    Json reels = Json::array();
    qint64 shownViews = 0;
    QSet<QString> allViewers;
    bool left = false;
    for (const QString& id : ids) {
        const auto r = loadReel(c, id);
        if (!r)
            continue;
        QList<ViewRow> those;
        for (const ViewRow& v : rows)
            if (v.reel == id)
                those << v;
        // Withheld figures of a reel are listed as "reels.", the id, and the figure's name.
        Figures f(QStringLiteral("reels.") + id, under5);
        Json row = reelRowJson(*r);
        // With 0 and no followers, new_followers is sure to be withheld here, which adds an entry
        // to under5 that has to be removed again below.
        row["metrics"] = metricsOf(those, f, true, 0, {});
        // A reel's new followers are not told apart: the profile's figure stands for them.
        row["metrics"].erase("new_followers");
        // metricsOf handles new_followers last, so its entry can only be at the end. Left in, the
        // list would name a figure that reel rows do not have.
        if (!under5.empty() && under5.back() == ("reels." + id + ".new_followers").toStdString())
            under5.erase(under5.size() - 1);
        const Json& m = row["metrics"];
        // A withheld reel makes the total partial only if it had at least one plain view. A reel
        // with no rows, or with reports alone, takes nothing away from the sum.
        if (m.contains("views"))
            shownViews += m["views"].get<qint64>();
        else if (std::any_of(those.begin(), those.end(),
                             [](const ViewRow& v) { return !v.report; }))
            left = true;
        for (const ViewRow& v : those)
            if (!v.report)
                allViewers << v.viewer;
        reels.push_back(row);
    }
    // The last day counts in full, so the end is the midnight after it.
    const Follows follows =
        followsIn(c, a.profile, dayStartMs(range.first), dayStartMs(range.last) + kDayMs);
    Figures totalsFigures(QStringLiteral("totals"), under5);
    // Here the viewers of all reels are taken together, so the total can pass the threshold where
    // single reels do not: two reels with 3 different viewers each make 6.
    Json totals = metricsOf(rows, totalsFigures, true, follows.count, follows.who);
    // The total is the sum of the shown reel figures; withheld ones are left out of it.
    if (totals.contains("views")) {
        // Example: reel A shows 40 views and reel B has 3 by 3 viewers, withheld. The total is
        // given as 40 and marked partial, since 43 beside A's 40 would give B's 3 away.
        totals["views"] = shownViews;
        if (left)
            partial.push_back("totals.views");
    }
    Json out = Json::object();
    out["from"] = str(range.from);
    out["to"] = str(range.to);
    out["totals"] = totals;
    out["reels"] = reels;
    out["days"] = daysJson(c, rows, range, a.profile, under5);
    // The list is copied here, so this must come after daysJson, which still adds to it.
    out["under_5"] = under5;
    out["partial"] = partial;
    return out;
}

// A figure missing from the metrics was withheld, and the cell says so instead of showing a 0 that
// would look like a real count.
QByteArray csvFigure(const Json& metrics, const char* key) {
    return metrics.contains(key) ? QByteArray::number(metrics[key].get<qint64>())
                                 : QByteArray("<5");
}

struct SettingsRow {
    bool hold = false;
};

// A null value converts to 0, so comments are held only where a non-zero setting is stored.
bool holdsOn(Core& c, const QString& profile) {
    return c.db->scalar(QStringLiteral("SELECT hold_comments FROM d_creator_settings WHERE "
                                       "profile_id = ?"),
                        {profile})
               .toLongLong() != 0;
}

// The moderator limit comes from the server's configuration; the PUT route accepts hold_comments
// alone.
Json settingsJson(Core& c, const QString& profile) {
    Json j = Json::object();
    j["hold_comments"] = holdsOn(c, profile);
    j["max_moderators"] = c.cfg.maxModerators;
    return j;
}

// The time must state its offset. Qt reads a text without one as local time, which is refused
// here: "2025-06-01T12:00:00" gives nothing, while "2025-06-01T12:00:00+02:00" is 10:00 UTC.
std::optional<qint64> isoMs(const QString& text) {
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid() || t.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

// A reel without a publishing time counts as posted, and so does one whose time is exactly now.
// This rests on the server clock alone, so a scheduled reel becomes posted without any change to
// its row.
bool posted(Core& c, const ReelRow& r) {
    return !r.publishAt || *r.publishAt <= c.now();
}

// These statuses bar a new publishing time. Deleting a scheduled post does not ask for them.
bool stoppedStatus(const QString& s) {
    return s == QLatin1String("rejected") || s == QLatin1String("hidden") ||
           s == QLatin1String("blocked_csam");
}

Json scheduledJson(Core& c, const ReelRow& r) {
    Json j = Json::object();
    j["id"] = str(r.id);
    j["publish_at"] = r.publishAt ? Json(isoUtc(*r.publishAt).toStdString()) : Json();
    j["kind"] = str(r.kind);
    j["caption"] = str(r.caption);
    // The callers pass reels whose time is still ahead, so a reel that counts as published by its
    // status is shown as "scheduled". Any other status is shown as it is.
    j["status"] = r.published() ? Json("scheduled") : str(r.status);
    j["time_zone"] = str(r.timeZone);
    const auto cover = mediaOf(c, r.id, "cover");
    j["cover_url"] = cover ? str(mediaUrl(c, *cover)) : Json();
    j["category"] = str(r.category);
    const auto expires = r.expiresAt();
    j["expires_at"] = expires ? Json(isoUtc(*expires).toStdString()) : Json();
    return j;
}

// The gate for changing or deleting a scheduled post: drafts and reels whose time has come are
// refused with 409. The same request can therefore succeed a moment before publish_at and fail at
// it.
ReelRow scheduledReel(Core& c, const Actor& a, const QString& id) {
    const ReelRow r = ownReel(c, a, id);
    if (r.status == QLatin1String("draft") || posted(c, r))
        throw Fail{409, "not_scheduled"};
    return r;
}

// A profile named by its id or its handle; empty when none.
QString profileByKey(Core& c, const QString& key) {
    // The id must match as given, while a handle may be typed in any case: the key is lowered
    // before it is compared with the stored handle.
    return c.db
        ->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE id = ? OR handle = ?"),
                 {key, key.toLower()})
        .toString();
}

// Gives "invited" or "active" as the routes below store them. The callers take an empty string to
// mean that the account has no row for this profile.
QString moderatorStatus(Core& c, const QString& profile, const QString& account) {
    return c.db
        ->scalar(QStringLiteral("SELECT status FROM d_moderators WHERE profile_id = ? AND "
                                "account_id = ?"),
                 {profile, account})
        .toString();
}

// Lists invited and active moderators alike, in the order they were asked. The names come from
// each account's main profile.
Json moderatorListJson(Core& c, const QString& profile) {
    Rows q = c.db->run(QStringLiteral("SELECT account_id, status FROM d_moderators WHERE "
                                      "profile_id = ? ORDER BY at, account_id"),
                       {profile});
    QList<QPair<QString, QString>> rows;
    while (q.next())
        rows << qMakePair(q.value(0).toString(), q.value(1).toString());
    // The rows are copied out and the statement finished first, because the loop below runs
    // further queries for each moderator.
    q.finish();
    Json list = Json::array();
    for (const auto& [account, status] : rows) {
        Json m = Json::object();
        m["account_id"] = str(account);
        const QString main = mainProfileOf(c, account);
        Rows p = c.db->run(
            QStringLiteral("SELECT handle, display_name FROM d_profiles WHERE id = ?"), {main});
        // A moderator whose main profile is not found stays in the list with null names, so the
        // owner can still remove the account by its id.
        if (p.next()) {
            m["handle"] = str(p.value(0).toString());
            m["display_name"] = str(p.value(1).toString());
        } else {
            m["handle"] = Json();
            m["display_name"] = Json();
        }
        m["status"] = str(status);
        list.push_back(m);
    }
    Json j = Json::object();
    j["moderators"] = list;
    j["max"] = c.cfg.maxModerators;
    return j;
}

struct Queue {
    QString profile;
    // Points to a string literal, so it needs no owner; it is sent to the client as the queue's
    // role.
    const char* role;
};

// The queue the actor may work: its own profile's, or one its account actively moderates.
Queue queueOf(Core& c, const Actor& a, const QString& key) {
    const QString profile = profileByKey(c, key);
    if (profile.isEmpty())
        throw Fail{404, "not_found"};
    // Ownership goes by the acting profile, not by its account.
    if (profile == a.profile)
        return {profile, "owner"};
    // An invitation alone gives no access: until it is accepted the status is "invited" and the
    // answer is 403.
    if (moderatorStatus(c, profile, a.account) == QLatin1String("active"))
        return {profile, "moderator"};
    throw Fail{403, "not_a_moderator"};
}

struct QueuedRow {
    QString id;
    bool held = false;
};

// The join ties the comment to the queue's own profile. A comment id from someone else's reel
// gives 404, so a moderator's right does not reach beyond the queue it was given for.
QueuedRow queuedComment(Core& c, const Queue& q, const QString& id) {
    Rows r = c.db->run(QStringLiteral("SELECT m.held FROM d_comments m JOIN d_reels r ON r.id = "
                                      "m.reel_id WHERE m.id = ? AND r.profile_id = ?"),
                       {id, q.profile});
    if (!r.next())
        throw Fail{404, "not_found"};
    return {id, r.value(0).toLongLong() != 0};
}

} // namespace

// Decides whether a new comment waits for approval: the setting must be on, and the author must be
// neither the reel's profile nor an active moderator.
bool holdsForReview(Core& c, const ReelRow& reel, const QString& author) {
    if (author == reel.profile || !holdsOn(c, reel.profile))
        return false;
    // The author is a profile but moderators are kept by account, so the account is looked up
    // first. An active moderator is thus exempt under each profile of that account.
    const QString account =
        c.db->scalar(QStringLiteral("SELECT account_id FROM d_profiles WHERE id = ?"), {author})
            .toString();
    return moderatorStatus(c, reel.profile, account) != QLatin1String("active");
}

void addCreatorRoutes(Core& core) {
    // The handlers are stored in core.routes and run after this function has returned, so they
    // capture this pointer by value.
    Core* c = &core;

    core.add("GET", "/discover/v1/creator/settings", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        return Reply::json(200, settingsJson(*c, a.profile));
    });

    core.add("PUT", "/discover/v1/creator/settings", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // The body must hold this key and nothing else, so an attempt to set max_moderators is
        // refused instead of being silently ignored.
        if (x.body.size() != 1 || !x.body.contains("hold_comments"))
            badRequest();
        const bool hold = reqBool(x.body, "hold_comments");
        // The first change creates the profile's row and later ones overwrite it, so there is no
        // need to look for a row beforehand.
        c->db->run(QStringLiteral("INSERT INTO d_creator_settings (profile_id, hold_comments) "
                                  "VALUES (?, ?) ON CONFLICT (profile_id) DO UPDATE SET "
                                  "hold_comments = excluded.hold_comments"),
                   {a.profile, hold ? 1 : 0});
        return Reply::json(200, settingsJson(*c, a.profile));
    });

    core.add("GET", "/discover/v1/creator/analytics", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const DayRange range = rangeOf(x);
        return Reply::json(200, profileAnalytics(*c, a, range));
    });

    core.add("GET", "/discover/v1/creator/analytics.csv", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const DayRange range = rangeOf(x);
        const Json report = profileAnalytics(*c, a, range);
        // The columns must keep the order in which the loop below appends the cells. Lines end in
        // CR LF, as is usual for CSV.
        QByteArray csv("day,views,watch_ms,avg_watch_ms,completions,new_followers\r\n");
        // Only the per-day part of the report is exported. It has passed the same viewer threshold
        // as the JSON answer, so nothing withheld there shows up here.
        for (const Json& day : report["days"]) {
            const Json& m = day["metrics"];
            csv += QByteArray::fromStdString(day["day"].get<std::string>()) + ',' +
                   csvFigure(m, "views") + ',' + csvFigure(m, "watch_ms") + ',' +
                   csvFigure(m, "avg_watch_ms") + ',' + csvFigure(m, "completions") + ',' +
                   csvFigure(m, "new_followers") + "\r\n";
        }
        Reply out;
        out.status = 200;
        out.contentType = "text/csv; charset=utf-8";
        out.body = csv;
        return out;
    });

    core.add("GET", "/discover/v1/creator/reels/{id}/analytics", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const ReelRow r = ownReel(*c, a, x.param("id"));
        const DayRange range = rangeOf(x);
        Json under5 = Json::array();
        const QList<ViewRow> rows = viewsOf(*c, {r.id}, range);
        Figures f(QStringLiteral("totals"), under5);
        // As in profileAnalytics, no followers are passed, and the new_followers entry this leaves
        // at the end of the list is removed again.
        Json totals = metricsOf(rows, f, true, 0, {});
        totals.erase("new_followers");
        if (!under5.empty() && under5.back() == "totals.new_followers")
            under5.erase(under5.size() - 1);
        Json out = Json::object();
        out["from"] = str(range.from);
        out["to"] = str(range.to);
        out["reel"] = reelRowJson(r);
        out["totals"] = totals;
        // The rows are this reel's, but new_followers in each day counts follows of the whole
        // profile.
        out["days"] = daysJson(*c, rows, range, a.profile, under5);
        out["under_5"] = under5;
        // No total is built from shown parts here, so there is never a partial one to name.
        out["partial"] = Json::array();
        return Reply::json(200, out);
    });

    core.add("GET", "/discover/v1/creator/scheduled", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // The strict comparison mirrors posted(), which treats a time equal to now as posted.
        // Reels without a publish_at drop out, since a comparison with NULL is not true.
        Rows q = c->db->run(QStringLiteral("SELECT id FROM d_reels WHERE profile_id = ? AND "
                                           "status <> 'draft' AND publish_at > ? ORDER BY "
                                           "publish_at, id"),
                            {a.profile, c->now()});
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        q.finish();
        Json reels = Json::array();
        for (const QString& id : ids)
            if (const auto r = loadReel(*c, id))
                reels.push_back(scheduledJson(*c, *r));
        Json out = Json::object();
        out["reels"] = reels;
        return Reply::json(200, out);
    });

    core.add("DELETE", "/discover/v1/creator/scheduled/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // There is no test of stoppedStatus here, so a rejected or hidden post can still be
        // deleted while its time is ahead.
        const ReelRow r = scheduledReel(*c, a, x.param("id"));
        deleteReelRows(*c, r.id);
        return Reply::none(204);
    });

    core.add("PUT", "/discover/v1/creator/scheduled/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        ReelRow r = scheduledReel(*c, a, x.param("id"));
        if (stoppedStatus(r.status))
            throw Fail{409, "stopped"};
        const Json& b = x.body;
        // Both keys are required and no others are allowed: the time and its zone are always
        // replaced together.
        if (b.size() != 2 || !b.contains("publish_at") || !b.contains("time_zone"))
            badRequest();
        const QString zone = reqStr(b, "time_zone");
        // Accepts "Europe/Berlin", "America/Argentina/Buenos_Aires", "Etc/GMT+5" and "UTC", but
        // not "CET". It checks the form and does not look the zone up.
        static const QRegularExpression zoneForm(
            QStringLiteral("[A-Za-z_]+(?:/[A-Za-z0-9_+\\-]+)+|UTC"));
        if (!fullMatch(zoneForm, zone))
            badRequest();
        const auto at = isoMs(reqStr(b, "publish_at"));
        const qint64 now = c->now();
        // The new time must be more than a minute and at most 90 days ahead: exactly 60000 ms from
        // now is refused, exactly 90 days is accepted. The LL keeps the product in 64 bits, as 90
        // days in milliseconds do not fit in 32.
        if (!at || *at <= now + 60000 || *at > now + 90LL * kDayMs)
            throw Fail{400, "bad_schedule"};
        // published_at follows the new time if the reel already has one and stays NULL if not, so
        // rescheduling does not make an unpublished reel look published.
        c->db->run(QStringLiteral("UPDATE d_reels SET publish_at = ?, time_zone = ?, published_at "
                                  "= CASE WHEN published_at IS NULL THEN NULL ELSE ? END WHERE "
                                  "id = ?"),
                   {*at, zone, *at, r.id});
        // Read again so that the answer shows the row as stored, not the copy loaded before the
        // update.
        r = *loadReel(*c, r.id);
        return Reply::json(200, scheduledJson(*c, r));
    });

    core.add("GET", "/discover/v1/creator/moderators", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        return Reply::json(200, moderatorListJson(*c, a.profile));
    });

    core.add("POST", "/discover/v1/creator/moderators", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // Trimmed and lowered because the query below compares the handle exactly.
        const QString handle = reqStr(x.body, "handle").trimmed().toLower();
        const QString invitee =
            c->db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE handle = ?"), {handle})
                .toString();
        if (invitee.isEmpty())
            throw Fail{404, "not_found"};
        const QString account =
            c->db
                ->scalar(QStringLiteral("SELECT account_id FROM d_profiles WHERE id = ?"),
                         {invitee})
                .toString();
        if (account == a.account)
            throw Fail{409, "own_account"};
        // Any existing row blocks a second one, whether invited or active, which keeps one row per
        // profile and account.
        if (!moderatorStatus(*c, a.profile, account).isEmpty())
            throw Fail{409, "already_asked"};
        // Open invitations count too, so accepting one later cannot take the profile over the
        // limit.
        const qint64 count =
            c->db
                ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_moderators WHERE profile_id = ?"),
                         {a.profile})
                .toLongLong();
        if (count >= c->cfg.maxModerators)
            throw Fail{409, "too_many_moderators"};
        if (ageBandOf(*c, account) == QLatin1String("13_15"))
            throw Fail{403, "age_restricted"};
        // The row starts as "invited" and gives no rights yet; the accept route below makes it
        // active.
        c->db->run(QStringLiteral("INSERT INTO d_moderators (profile_id, account_id, status, at) "
                                  "VALUES (?, ?, 'invited', ?)"),
                   {a.profile, account, c->now()});
        return Reply::json(200, moderatorListJson(*c, a.profile));
    });

    core.add("DELETE", "/discover/v1/creator/moderators/{account}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // One statement both withdraws an open invitation and removes an active moderator. Rights
        // are read from this table on each request, so they end with the row.
        Rows q = c->db->run(QStringLiteral("DELETE FROM d_moderators WHERE profile_id = ? AND "
                                           "account_id = ?"),
                            {a.profile, x.param("account")});
        if (q.numRowsAffected() == 0)
            throw Fail{404, "not_found"};
        return Reply::none(204);
    });

    core.add("GET", "/discover/v1/me/moderating", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // Lists open invitations as well as active roles; the status tells them apart.
        Rows q = c->db->run(QStringLiteral("SELECT p.id, p.handle, p.display_name, m.status FROM "
                                           "d_moderators m JOIN d_profiles p ON p.id = "
                                           "m.profile_id WHERE m.account_id = ? ORDER BY m.at, "
                                           "p.id"),
                            {a.account});
        Json profiles = Json::array();
        while (q.next()) {
            Json p = Json::object();
            p["profile_id"] = str(q.value(0).toString());
            p["handle"] = str(q.value(1).toString());
            p["display_name"] = str(q.value(2).toString());
            p["status"] = str(q.value(3).toString());
            profiles.push_back(p);
        }
        Json out = Json::object();
        out["profiles"] = profiles;
        return Reply::json(200, out);
    });

    // Finds the profile by id or handle. An unknown profile and one that never asked this account
    // give the same 404.
    const auto invitingProfile = [c](const Actor& a, const QString& key) {
        const QString profile = profileByKey(*c, key);
        if (profile.isEmpty() || moderatorStatus(*c, profile, a.account).isEmpty())
            throw Fail{404, "not_found"};
        return profile;
    };

    core.add("POST", "/discover/v1/me/moderating/{p}/accept", Guard::Bearer,
             [c, invitingProfile](Ctx& x) {
                 const Actor a = profileActor(*c, x);
                 const QString profile = invitingProfile(a, x.param("p"));
                 // Accepting twice does no harm: the row is already active and the answer is again
                 // 204.
                 c->db->run(QStringLiteral("UPDATE d_moderators SET status = 'active' WHERE "
                                           "profile_id = ? AND account_id = ?"),
                            {profile, a.account});
                 return Reply::none(204);
             });

    core.add("DELETE", "/discover/v1/me/moderating/{p}", Guard::Bearer,
             [c, invitingProfile](Ctx& x) {
                 const Actor a = profileActor(*c, x);
                 const QString profile = invitingProfile(a, x.param("p"));
                 // Declining an invitation and giving up an active role are the same deletion.
                 c->db->run(QStringLiteral("DELETE FROM d_moderators WHERE profile_id = ? AND "
                                           "account_id = ?"),
                            {profile, a.account});
                 return Reply::none(204);
             });

    core.add("GET", "/discover/v1/creator/{p}/comments/queue", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const Queue queue = queueOf(*c, a, x.param("p"));
        const QString state = x.req.query.queryItemValue(QStringLiteral("state"));
        if (state != QLatin1String("held") && state != QLatin1String("visible"))
            badRequest();
        const QString offsetText = x.req.query.queryItemValue(QStringLiteral("offset"));
        // Starts as true because an absent offset skips the conversion; toLongLong sets it to
        // false for text that is not a number.
        bool ok = true;
        const qint64 offset = offsetText.isEmpty() ? 0 : offsetText.toLongLong(&ok);
        if (!ok || offset < 0)
            badRequest();
        // Asks for 21 rows, one more than a page, with the newest comments first.
        Rows q = c->db->run(
            QStringLiteral("SELECT m.id, m.text, m.profile_id, m.created_at, "
                           "m.reel_id, m.reply_to FROM d_comments m JOIN d_reels "
                           "r ON r.id = m.reel_id WHERE r.profile_id = ? AND "
                           "m.held = ? ORDER BY m.seq DESC LIMIT ? OFFSET ?"),
            {queue.profile, state == QLatin1String("held") ? 1 : 0, kQueuePage + 1, offset});
        struct Item {
            QString id, text, author, reel, replyTo;
            qint64 at;
            // Keeps the difference between a NULL reply_to and an empty one, which the string
            // alone would lose.
            bool reply;
        };
        QList<Item> items;
        // The values follow the order of Item's fields, not of the SELECT: created_at is column 3
        // but comes after columns 4 and 5.
        while (q.next())
            items << Item{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                          q.value(4).toString(), q.value(5).toString(), q.value(3).toLongLong(),
                          !q.value(5).isNull()};
        q.finish();
        Json comments = Json::array();
        for (qsizetype i = 0; i < items.size() && i < kQueuePage; ++i) {
            const Item& it = items[i];
            Json j = Json::object();
            j["id"] = str(it.id);
            j["text"] = str(it.text);
            j["author"] = card(*c, it.author);
            j["created_at"] = isoUtc(it.at).toStdString();
            j["reel_id"] = str(it.reel);
            if (it.reply)
                j["reply_to"] = str(it.replyTo);
            comments.push_back(j);
        }
        Json out = Json::object();
        out["comments"] = comments;
        // The extra row is not shown but proves that more follow. With offset 20 and 21 rows read,
        // next_offset is 40; on the last page the key is absent.
        if (items.size() > kQueuePage)
            out["next_offset"] = offset + kQueuePage;
        out["role"] = queue.role;
        return Reply::json(200, out);
    });

    // Shared by approve and hold, for owners and active moderators alike. Repeating a request
    // gives 409, as the comment is then already in the wanted state.
    const auto setHeld = [c](Ctx& x, bool wantHeld) {
        const Actor a = profileActor(*c, x);
        const Queue queue = queueOf(*c, a, x.param("p"));
        const QueuedRow row = queuedComment(*c, queue, x.param("id"));
        // Approving needs a held comment, holding a shown one.
        if (row.held == wantHeld)
            throw Fail{409, "wrong_state"};
        c->db->run(QStringLiteral("UPDATE d_comments SET held = ? WHERE id = ?"),
                   {wantHeld ? 1 : 0, row.id});
        return Reply::none(204);
    };
    core.add("POST", "/discover/v1/creator/{p}/comments/{id}/approve", Guard::Bearer,
             [setHeld](Ctx& x) { return setHeld(x, false); });
    core.add("POST", "/discover/v1/creator/{p}/comments/{id}/hold", Guard::Bearer,
             [setHeld](Ctx& x) { return setHeld(x, true); });

    core.add("DELETE", "/discover/v1/creator/{p}/comments/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const Queue queue = queueOf(*c, a, x.param("p"));
        const QueuedRow row = queuedComment(*c, queue, x.param("id"));
        // The replies to the comment go in the same statement, so none is left pointing at a
        // deleted row. The comment's state does not matter here, held or shown.
        c->db->run(QStringLiteral("DELETE FROM d_comments WHERE id = ? OR reply_to = ?"),
                   {row.id, row.id});
        return Reply::none(204);
    });
}

} // namespace devsrv::discover
