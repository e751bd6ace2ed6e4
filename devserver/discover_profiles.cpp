// Discover profiles: my settings and profiles, public pages, follows and blocks.
#include "discover.h"
#include "util.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace devsrv::discover {

// Profile visits share the d_views table with reels; the prefix in the reel_id column keeps the
// two apart, as in "profile:" followed by the profile's id.
QString visitKey(const QString& profile) {
    return QStringLiteral("profile:") + profile;
}

namespace {

// Returns the handle unchanged so that it can wrap the read of the field. The pattern has no
// anchors of its own and relies on fullMatch to cover the whole string: "a.b_1" passes, while "Ab"
// fails for its capital and its length.
QString checkedHandle(const QString& handle) {
    static const QRegularExpression re(QStringLiteral("[a-z0-9_.]{3,30}"));
    if (!fullMatch(re, handle))
        throw Fail{400, "invalid_handle"};
    return handle;
}

// A name of nothing but spaces is refused, yet the limit applies to the untrimmed text, which is
// also what gets stored. The size counts UTF-16 units, so an emoji outside the basic plane takes
// two.
void checkName(const QString& name, qsizetype max) {
    if (name.trimmed().isEmpty() || name.size() > max)
        badRequest();
}

// Returns no value for an unknown profile or one without hours; a null call_from stands for "not
// set".
std::optional<Json> callHours(Core& c, const QString& profile) {
    Rows q = c.db->run(QStringLiteral("SELECT call_from, call_to, call_offset FROM d_profiles "
                                      "WHERE id = ?"),
                       {profile});
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    const qint64 from = q.value(0).toLongLong(), to = q.value(1).toLongLong(),
                 offset = q.value(2).toLongLong();
    // "now" from the server clock in the owner's local day.
    const qint64 minute = (((c.now() / 60000 + offset) % 1440) + 1440) % 1440;
    // When from is greater than to, the span crosses midnight: with 1320 to 360, minute 90 counts
    // as inside. The end is exclusive, and equal ends give an empty span, not a whole day.
    const bool now = from <= to ? (minute >= from && minute < to) : (minute >= from || minute < to);
    Json j = Json::object();
    j["from"] = from;
    j["to"] = to;
    j["utc_offset"] = offset;
    j["now"] = now;
    return j;
}

void insertProfile(Core& c, const QString& id, const QString& account, const QString& handle,
                   const QString& name, const QString& bio) {
    // Handles are unique across accounts, so the lookup is not limited to this one. Checking first
    // gives the caller a 409 with a reason instead of a database error.
    if (c.db->exists(QStringLiteral("SELECT 1 FROM d_profiles WHERE handle = ?"), {handle}))
        throw Fail{409, "handle_taken"};
    c.db->run(QStringLiteral("INSERT INTO d_profiles (id, account_id, handle, display_name, bio, "
                             "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
              {id, account, handle, name, bio, c.now()});
}

// A profile that does not exist reads as 0 and so counts as off.
bool viewsOn(Core& c, const QString& profile) {
    return c.db->scalar(QStringLiteral("SELECT views_on FROM d_profiles WHERE id = ?"), {profile})
               .toLongLong() != 0;
}

// Visits of the last 30 days by other profiles; visitors are named only when their own views
// are on, so nobody is shown watching who hides their own watching.
Json profileViews(Core& c, const Actor& a) {
    const qint64 dayMs = 24LL * 3600 * 1000;
    const qint64 now = c.now();
    // Midnight UTC of the current day, not of the owner's local day.
    const qint64 today = now - now % dayMs;
    Json j = Json::object();
    const bool on = viewsOn(c, a.profile);
    j["on"] = on;
    qint64 todayCount = 0, total = 0;
    std::vector<qint64> week(7, 0);
    Json visitors = Json::array();
    // Newest first, so the first row met for a visitor is their latest visit. The 30 days roll
    // back from this moment, while the week below goes by UTC days.
    Rows q = c.db->run(QStringLiteral("SELECT viewer, at FROM d_views WHERE reel_id = ? AND at > "
                                      "? ORDER BY seq DESC"),
                       {visitKey(a.profile), now - 30 * dayMs});
    // The rows are copied out and the query finished before the loop, which runs further queries
    // for each visitor.
    QList<QPair<QString, qint64>> visits;
    while (q.next())
        visits.append({q.value(0).toString(), q.value(1).toLongLong()});
    q.finish();
    QStringList named;
    for (const auto& [viewer, at] : visits) {
        // Repeat visits count here, and so do those of visitors who are not named below.
        ++total;
        if (at >= today)
            ++todayCount;
        // Rounds up to whole days before today's midnight: one millisecond before it gives 1,
        // exactly 24 hours before still gives 1, and one millisecond more gives 2.
        const qint64 daysAgo = at >= today ? 0 : (today - at + dayMs - 1) / dayMs;
        // The array runs from oldest to newest: index 6 is today and index 0 is six days ago.
        // Older visits count only in the total.
        if (daysAgo < 7)
            ++week[static_cast<size_t>(6 - daysAgo)];
        // Each visitor appears once, with the time of their latest visit.
        if (!named.contains(viewer) && viewsOn(c, viewer)) {
            named << viewer;
            Json v = Json::object();
            v["at"] = str(isoUtc(at));
            v["profile"] = card(c, viewer);
            visitors.push_back(v);
        }
    }
    j["today"] = todayCount;
    j["last_30_days"] = total;
    j["week"] = week;
    j["visitors"] = visitors;
    return j;
}

// Lists the followers of profile, or those it follows, as seen by the actor a. The caller must
// have checked that the list may be shown, since privacy is not tested here.
Json followPeople(Core& c, const Actor& a, const QString& profile, bool followers) {
    Rows q = c.db->run(followers ? QStringLiteral("SELECT follower FROM d_follows WHERE followee "
                                                  "= ? ORDER BY at DESC, follower")
                                 : QStringLiteral("SELECT followee FROM d_follows WHERE follower "
                                                  "= ? ORDER BY at DESC, followee"),
                       {profile});
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    q.finish();
    Json people = Json::array();
    for (const QString& id : ids) {
        // People with a block in either direction between them and the actor are left out, so the
        // list can be shorter than the count on the profile page.
        if (!a.profile.isEmpty() && blockedEitherWay(c, a.profile, id))
            continue;
        Json p = Json::object();
        p["following"] = !a.profile.isEmpty() && follows(c, a.profile, id);
        // Compares accounts, not profiles, so the actor's other profiles are marked as theirs too.
        p["mine"] =
            c.db->scalar(QStringLiteral("SELECT account_id FROM d_profiles WHERE id = ?"), {id})
                .toString() == a.account;
        // The card's fields are copied in last, so a card field with the same name as one set
        // above would win.
        const Json shown = card(c, id);
        for (const auto& [k, v] : shown.items())
            p[k] = v;
        people.push_back(p);
    }
    return people;
}

} // namespace

// Turns a handle into an id for the routes that take {h}. A blocked profile answers with the same
// 404 as an unknown handle, so the reply does not reveal the block. An actor without a profile has
// no blocks to check.
QString profileIdOf(Core& c, const Actor& a, const QString& handle) {
    const QVariant id =
        c.db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE handle = ?"), {handle});
    if (!id.isValid() || id.isNull())
        throw Fail{404, "not_found"};
    if (!a.profile.isEmpty() && blockedEitherWay(c, a.profile, id.toString()))
        throw Fail{404, "not_found"};
    return id.toString();
}

bool isPrivateProfile(Core& c, const QString& profile) {
    return c.db->scalar(QStringLiteral("SELECT private FROM d_profiles WHERE id = ?"), {profile})
               .toLongLong() != 0;
}

// The profile's content is withheld from this viewer.
bool profileLocked(Core& c, const Actor& a, const QString& profile) {
    const QString owner =
        c.db->scalar(QStringLiteral("SELECT account_id FROM d_profiles WHERE id = ?"), {profile})
            .toString();
    // The account's own profiles are open to it whichever one is acting. Others need to follow a
    // private profile, so an actor without a profile is locked out of it.
    return owner != a.account && isPrivateProfile(c, profile) &&
           (a.profile.isEmpty() || !follows(c, a.profile, profile));
}

// Registers the handlers. They hold a plain pointer to core, which must therefore outlive them.
// Those using actorOf also serve accounts without a profile and test a.profile before relying on
// it; those using profileActor use a.profile directly.
void addProfileRoutes(Core& core) {
    Core* c = &core;

    core.add("GET", "/discover/v1/me", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        Json j = Json::object();
        j["age_band"] = str(a.ageBand);
        if (!a.profile.isEmpty()) {
            if (auto hours = callHours(*c, a.profile))
                j["call_hours"] = *hours;
        }
        j["can_post"] = !a.under16();
        // An account without a profile gets a short answer: there is no row to read, so searchable
        // is reported as true and the profile's fields are absent.
        if (a.profile.isEmpty()) {
            j["searchable"] = true;
            return Reply::json(200, j);
        }
        j["profile"] = card(*c, a.profile);
        Rows q = c->db->run(QStringLiteral("SELECT searchable, comments, allow_download, private "
                                           "FROM d_profiles WHERE id = ?"),
                            {a.profile});
        q.next();
        j["searchable"] = q.value(0).toLongLong() != 0;
        j["comments"] = str(q.value(1).toString());
        j["allow_download"] = q.value(2).toLongLong() != 0;
        j["private"] = q.value(3).toLongLong() != 0;
        q.finish();
        // Counts the requests still waiting; approving, declining or going public deletes the
        // rows.
        j["follow_requests"] =
            c->db
                ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_follow_requests WHERE target = ?"),
                         {a.profile})
                .toLongLong();
        return Reply::json(200, j);
    });

    core.add("GET", "/discover/v1/me/profiles", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        // The rowid settles the order of profiles created in the same millisecond.
        Rows q = c->db->run(QStringLiteral("SELECT id, private FROM d_profiles WHERE account_id = "
                                           "? ORDER BY created_at, rowid"),
                            {a.account});
        // Read out in full first, because card is called for each row and the query should be
        // finished by then.
        QList<QPair<QString, bool>> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toLongLong() != 0});
        q.finish();
        Json list = Json::array();
        for (const auto& [id, priv] : rows) {
            Json p = Json::object();
            p["id"] = str(id);
            const Json shown = card(*c, id);
            for (const auto& [k, v] : shown.items())
                p[k] = v;
            // Marks the profile this request acts as; the others belong to the same account but
            // are not in use here.
            p["acting"] = id == a.profile;
            p["private"] = priv;
            list.push_back(p);
        }
        Json j = Json::object();
        j["profiles"] = list;
        j["max"] = c->cfg.discoverMaxProfiles;
        return Reply::json(200, j);
    });

    // Creates the account's first profile or edits the acting one, depending on whether the actor
    // has a profile. Every field is checked before either path writes.
    core.add("PUT", "/discover/v1/me/profile", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString handle = checkedHandle(reqStr(x.body, "handle"));
        const QString name = reqStr(x.body, "display_name");
        const QString bio = reqStr(x.body, "bio");
        checkName(name, 50);
        if (bio.size() > 160)
            badRequest();
        if (a.profile.isEmpty()) {
            insertProfile(*c, newUuid(), a.account, handle, name, bio);
            return Reply::none(204);
        }
        // The profile's own row is excluded, so saving with an unchanged handle does not conflict
        // with itself.
        if (c->db->exists(QStringLiteral("SELECT 1 FROM d_profiles WHERE handle = ? AND id <> ?"),
                          {handle, a.profile}))
            throw Fail{409, "handle_taken"};
        // Read before the update, which overwrites the name it is compared with. Any difference
        // counts, even one of case or spaces.
        const QString oldName =
            c->db
                ->scalar(QStringLiteral("SELECT display_name FROM d_profiles WHERE id = ?"),
                         {a.profile})
                .toString();
        // A new name hides the badge until it is checked again.
        c->db->run(QStringLiteral("UPDATE d_profiles SET handle = ?, display_name = ?, bio = ?, "
                                  "verified = CASE WHEN ? THEN 0 ELSE verified END WHERE id = ?"),
                   {handle, name, bio, oldName != name ? 1 : 0, a.profile});
        return Reply::none(204);
    });

    core.add("PUT", "/discover/v1/me/settings", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const Json& b = x.body;
        // The body has one of three shapes: searchable alone, private alone, or comments and
        // allow_download in any combination. Mixing them, as in private together with comments,
        // falls through to the last branch and is refused there as an unknown key.
        if (b.size() == 1 && b.contains("searchable")) {
            c->db->run(QStringLiteral("UPDATE d_profiles SET searchable = ? WHERE id = ?"),
                       {reqBool(b, "searchable") ? 1 : 0, a.profile});
        } else if (b.size() == 1 && b.contains("private")) {
            const bool on = reqBool(b, "private");
            c->db->run(QStringLiteral("UPDATE d_profiles SET private = ? WHERE id = ?"),
                       {on ? 1 : 0, a.profile});
            // Turning private on changes no follows: existing followers stay, and just new ones
            // have to ask.
            if (!on) {
                // Going public lets every waiting request in.
                Rows q = c->db->run(QStringLiteral("SELECT requester FROM d_follow_requests "
                                                   "WHERE target = ?"),
                                    {a.profile});
                // Collected and finished before the loop, which writes to the database.
                QStringList requesters;
                while (q.next())
                    requesters << q.value(0).toString();
                q.finish();
                for (const QString& r : requesters) {
                    // An existing follow is left as it is, so a requester who already follows does
                    // not stop the loop.
                    c->db->run(QStringLiteral("INSERT OR IGNORE INTO d_follows (follower, "
                                              "followee, at) VALUES (?, ?, ?)"),
                               {r, a.profile, c->now()});
                    addNotice(*c, r, "follow_accepted", a.profile);
                }
                // Removed after the follows are in place, so no request stays waiting on a public
                // profile.
                c->db->run(QStringLiteral("DELETE FROM d_follow_requests WHERE target = ?"),
                           {a.profile});
            }
        } else {
            // An empty body would otherwise pass the key check below and report success without a
            // change.
            if (b.empty())
                badRequest();
            for (const auto& [k, v] : b.items())
                if (k != "comments" && k != "allow_download")
                    badRequest();
            // Every value is checked before anything is stored: a refused body changes nothing.
            std::optional<QString> who;
            std::optional<bool> download;
            if (b.contains("comments")) {
                who = reqStr(b, "comments");
                if (*who != QLatin1String("everyone") && *who != QLatin1String("following") &&
                    *who != QLatin1String("off"))
                    badRequest();
            }
            if (b.contains("allow_download"))
                download = reqBool(b, "allow_download");
            // Fields that were not sent stay as they are, since each has its own update.
            if (who)
                c->db->run(QStringLiteral("UPDATE d_profiles SET comments = ? WHERE id = ?"),
                           {*who, a.profile});
            if (download)
                c->db->run(QStringLiteral("UPDATE d_profiles SET allow_download = ? WHERE id = ?"),
                           {*download ? 1 : 0, a.profile});
        }
        return Reply::none(204);
    });

    // Adds a further profile to an account that already has one; the first comes from PUT
    // me/profile. The refusals come in a fixed order: no profile yet, then the limit, then age,
    // and only then are the fields read.
    core.add("POST", "/discover/v1/me/profiles", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        if (a.profile.isEmpty())
            throw Fail{409, "no_profile"};
        const qint64 count =
            c->db
                ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_profiles WHERE account_id = ?"),
                         {a.account})
                .toLongLong();
        if (count >= c->cfg.discoverMaxProfiles)
            throw Fail{409, "too_many_profiles"};
        if (a.under18())
            throw Fail{403, "age_restricted"};
        const QString handle = checkedHandle(reqStr(x.body, "handle"));
        const QString name = reqStr(x.body, "display_name");
        checkName(name, 50);
        const QString id = newUuid();
        // The new profile starts with an empty bio, which PUT me/profile can fill in later.
        insertProfile(*c, id, a.account, handle, name, QStringLiteral(""));
        Json j = Json::object();
        j["id"] = str(id);
        return Reply::json(201, j);
    });

    // The public page of a profile. A locked one still shows its card, counts and call hours; only
    // the reels are withheld.
    core.add("GET", "/discover/v1/profiles/{h}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString id = profileIdOf(*c, a, x.param("h"));
        const QString owner =
            c->db->scalar(QStringLiteral("SELECT account_id FROM d_profiles WHERE id = ?"), {id})
                .toString();
        Json j = card(*c, id);
        if (auto hours = callHours(*c, id))
            j["call_hours"] = *hours;
        j["account_id"] = str(owner);
        j["followers"] = c->db
                             ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_follows WHERE "
                                                     "followee = ?"),
                                      {id})
                             .toLongLong();
        j["following_count"] = c->db
                                   ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_follows "
                                                           "WHERE follower = ?"),
                                            {id})
                                   .toLongLong();
        // Just likes on reels in one of the listed statuses count, so the total drops when a reel
        // leaves them.
        j["likes"] = c->db
                         ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_likes l JOIN d_reels r "
                                                 "ON r.id = l.reel_id WHERE r.profile_id = ? AND "
                                                 "r.status IN ('approved', 'approved_all_ages', "
                                                 "'approved_adult', 'sensitive')"),
                                  {id})
                         .toLongLong();
        const bool isLocked = profileLocked(*c, a, id);
        j["locked"] = isLocked;
        // Lets the page show a pending request apart from a follow; an actor without a profile can
        // have neither.
        j["requested"] = !a.profile.isEmpty() &&
                         c->db->exists(QStringLiteral("SELECT 1 FROM d_follow_requests WHERE "
                                                      "requester = ? AND target = ?"),
                                       {a.profile, id});
        j["following"] = !a.profile.isEmpty() && follows(*c, a.profile, id);
        j["mine"] = owner == a.account;
        Json reels = Json::array();
        if (!isLocked) {
            // In SQLite "pinned_at IS NULL" is 0 for pinned reels and 1 for the rest, so pinned
            // ones come first, the latest pin on top. The others follow by publication time, or
            // creation time if they were not published, and the id settles ties.
            Rows q = c->db->run(QStringLiteral("SELECT id FROM d_reels WHERE profile_id = ? ORDER "
                                               "BY pinned_at IS NULL, pinned_at DESC, "
                                               "COALESCE(published_at, created_at) DESC, id"),
                                {id});
            QStringList ids;
            while (q.next())
                ids << q.value(0).toString();
            q.finish();
            // Each reel is also checked for this viewer, so two viewers can see different lists of
            // the same profile.
            for (const QString& rid : ids)
                if (auto r = loadReel(*c, rid); r && visible(*c, a, *r))
                    reels.push_back(reelJson(*c, a, *r));
        }
        // Counts the reels in this answer, not those stored: a locked profile reports 0.
        j["reel_count"] = static_cast<qint64>(reels.size());
        j["reels"] = reels;
        // A visit counts only while the owner keeps views on, and never one's own.
        if (!a.profile.isEmpty() && owner != a.account && viewsOn(*c, id))
            c->db->run(QStringLiteral("INSERT INTO d_views (reel_id, viewer, source, day, at) "
                                      "VALUES (?, ?, 'profile_visit', '', ?)"),
                       {visitKey(id), a.profile, c->now()});
        return Reply::json(200, j);
    });

    // Registers follow and unfollow with one handler; on is captured by value, so each
    // registration keeps its own.
    for (const char* method : {"POST", "DELETE"}) {
        const bool on = QByteArray(method) == "POST";
        core.add(method, "/discover/v1/profiles/{h}/follow", Guard::Bearer, [c, on](Ctx& x) {
            const Actor a = profileActor(*c, x);
            const QString id = profileIdOf(*c, a, x.param("h"));
            if (id == a.profile)
                badRequest();
            // The field is optional, but when present it must be a string.
            if (x.body.contains("from_reel") && !x.body["from_reel"].is_string())
                badRequest();
            Json j = Json::object();
            // Unfollowing also withdraws a waiting request. Deleting rows that do not exist is no
            // error, so repeating the call gives the same answer.
            if (!on) {
                c->db->run(QStringLiteral("DELETE FROM d_follows WHERE follower = ? AND followee "
                                          "= ?"),
                           {a.profile, id});
                c->db->run(QStringLiteral("DELETE FROM d_follow_requests WHERE requester = ? AND "
                                          "target = ?"),
                           {a.profile, id});
                j["requested"] = false;
                return Reply::json(200, j);
            }
            // Tested before privacy, so someone who already follows a private profile does not
            // file a request, and no second notice goes out.
            if (follows(*c, a.profile, id)) {
                j["requested"] = false;
            } else if (isPrivateProfile(*c, id)) {
                // The owner is notified only if a row was really inserted: asking again while a
                // request waits affects no rows and stays quiet, yet still answers requested as
                // true.
                if (c->db
                        ->run(QStringLiteral("INSERT OR IGNORE INTO d_follow_requests (id, "
                                             "requester, target, at) VALUES (?, ?, ?, ?)"),
                              {newUuid(), a.profile, id, c->now()})
                        .numRowsAffected() > 0)
                    addNotice(*c, id, "follow_request", a.profile);
                j["requested"] = true;
            } else {
                // A plain insert is enough, because the first branch has already handled an
                // existing follow.
                c->db->run(QStringLiteral("INSERT INTO d_follows (follower, followee, at) VALUES "
                                          "(?, ?, ?)"),
                           {a.profile, id, c->now()});
                addNotice(*c, id, "follower", a.profile);
                j["requested"] = false;
            }
            return Reply::json(200, j);
        });
    }

    core.add("POST", "/discover/v1/profiles/{h}/block", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const QString id = profileIdOf(*c, a, x.param("h"));
        if (id == a.profile)
            badRequest();
        // An existing block is left in place rather than reported as an error.
        c->db->run(
            QStringLiteral("INSERT OR IGNORE INTO d_blocks (blocker, blocked) VALUES (?, ?)"),
            {a.profile, id});
        // Both directions go, so neither profile still follows the other after the block.
        c->db->run(QStringLiteral("DELETE FROM d_follows WHERE (follower = ? AND followee = ?) OR "
                                  "(follower = ? AND followee = ?)"),
                   {a.profile, id, id, a.profile});
        return Reply::none(204);
    });

    core.add(
        "PUT", "/discover/v1/me/photo", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = profileActor(*c, x);
            const QByteArray& body = x.req.body;
            // The limit is 5 MiB, or 5242880 bytes; a body of exactly that size is accepted.
            if (body.size() > 5LL * 1024 * 1024)
                throw Fail{413, "too_large"};
            // The declared type and the bytes must both say JPEG, since the row below stores
            // image/jpeg as the content type.
            if (!contentTypeIs(x, "image/jpeg") || !isJpeg(body))
                throw Fail{415, "bad_media"};
            // A fresh id per upload means the new file has its own path and the current photo
            // stays intact until the switch is committed.
            const QString id = newUuid();
            QFile f(mediaPath(*c, id));
            // The file is written before its row, so the database does not point to a photo that
            // could not be stored. A short write counts as a failure too.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(body) != body.size())
                throw Fail{500, "internal"};
            f.close();
            // Read before the update replaces it; an empty result means there is no earlier photo
            // to clean up.
            const QString old =
                c->db
                    ->scalar(QStringLiteral("SELECT photo_media FROM d_profiles WHERE id = ?"),
                             {a.profile})
                    .toString();
            // The new media row, the profile's reference and the removal of the old row take
            // effect together.
            Db::Tx tx(*c->db);
            c->db->run(QStringLiteral("INSERT INTO d_media (id, reel_id, profile_id, role, idx, "
                                      "content_type, size, created_at) VALUES (?, NULL, ?, "
                                      "'profile_photo', 0, 'image/jpeg', ?, ?)"),
                       {id, a.profile, body.size(), c->now()});
            c->db->run(QStringLiteral("UPDATE d_profiles SET photo_media = ? WHERE id = ?"),
                       {id, a.profile});
            if (!old.isEmpty())
                c->db->run(QStringLiteral("DELETE FROM d_media WHERE id = ?"), {old});
            tx.commit();
            // The old file goes only after the commit: if the transaction fails, the profile still
            // refers to it.
            if (!old.isEmpty())
                QFile::remove(mediaPath(*c, old));
            return Reply::none(204);
        },
        false);

    core.add("PUT", "/discover/v1/me/call-hours", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const Json& b = x.body;
        // Hours are cleared with {"off": true} alone; {"off": false} is refused, because turning
        // them on needs the three values below.
        if (b.size() == 1 && b.contains("off")) {
            if (!reqBool(b, "off"))
                badRequest();
            c->db->run(QStringLiteral("UPDATE d_profiles SET call_from = NULL, call_to = NULL, "
                                      "call_offset = NULL WHERE id = ?"),
                       {a.profile});
            return Reply::json(200, Json::object());
        }
        // An unknown key is refused instead of ignored, which also catches "off" sent along with
        // hours.
        for (const auto& [k, v] : b.items())
            if (k != "from" && k != "to" && k != "utc_offset")
                badRequest();
        const qint64 from = reqInt(b, "from"), to = reqInt(b, "to"),
                     offset = reqInt(b, "utc_offset");
        // Times are minutes of the day, 0 to 1439 (23:59), and the offset is in minutes up to 14
        // hours either way. A from later than to is allowed and means hours that cross midnight.
        if (from < 0 || from > 1439 || to < 0 || to > 1439 || offset < -840 || offset > 840)
            badRequest();
        c->db->run(QStringLiteral("UPDATE d_profiles SET call_from = ?, call_to = ?, call_offset = "
                                  "? WHERE id = ?"),
                   {from, to, offset, a.profile});
        Json j = Json::object();
        // callHours has a value here, because call_from was just stored as a number. Going through
        // it also gives the caller the computed "now".
        j["call_hours"] = *callHours(*c, a.profile);
        return Reply::json(200, j);
    });

    for (const bool followers : {true, false}) {
        core.add("GET",
                 followers ? "/discover/v1/profiles/{h}/followers"
                           : "/discover/v1/profiles/{h}/following",
                 Guard::Bearer, [c, followers](Ctx& x) {
                     const Actor a = actorOf(*c, x);
                     const QString id = profileIdOf(*c, a, x.param("h"));
                     const bool isLocked = profileLocked(*c, a, id);
                     Json j = Json::object();
                     j["locked"] = isLocked;
                     // A locked profile answers 200 with an empty list and the locked flag, not an
                     // error, so a client can tell it from a profile without followers.
                     j["people"] = isLocked ? Json::array() : followPeople(*c, a, id, followers);
                     return Reply::json(200, j);
                 });
    }

    core.add("GET", "/discover/v1/me/follow-requests", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // Newest requests first, with the rowid settling those made in the same millisecond.
        Rows q = c->db->run(QStringLiteral("SELECT id, requester FROM d_follow_requests WHERE "
                                           "target = ? ORDER BY at DESC, rowid DESC"),
                            {a.profile});
        // Copied out before the cards are built, so the query is finished when card is called.
        QList<QPair<QString, QString>> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        q.finish();
        Json list = Json::array();
        for (const auto& [id, requester] : rows) {
            Json r = Json::object();
            r["id"] = str(id);
            r["requester"] = card(*c, requester);
            list.push_back(r);
        }
        Json j = Json::object();
        j["requests"] = list;
        return Reply::json(200, j);
    });

    // Approve and decline share one handler; both remove the request, and approving also adds the
    // follow.
    for (const bool approve : {true, false}) {
        core.add("POST",
                 approve ? "/discover/v1/me/follow-requests/{id}/approve"
                         : "/discover/v1/me/follow-requests/{id}/decline",
                 Guard::Bearer, [c, approve](Ctx& x) {
                     const Actor a = profileActor(*c, x);
                     // The target condition limits the actor to requests made to the acting
                     // profile. One meant for another profile gives the same 404 as an id that
                     // does not exist, and so does a request that was already answered.
                     Rows q = c->db->run(QStringLiteral("SELECT requester FROM d_follow_requests "
                                                        "WHERE id = ? AND target = ?"),
                                         {x.param("id"), a.profile});
                     if (!q.next())
                         throw Fail{404, "not_found"};
                     const QString requester = q.value(0).toString();
                     q.finish();
                     // Removing the request and adding the follow belong together: without the
                     // transaction, a failure between them could lose the request without creating
                     // the follow.
                     Db::Tx tx(*c->db);
                     c->db->run(QStringLiteral("DELETE FROM d_follow_requests WHERE id = ?"),
                                {x.param("id")});
                     // A declined requester gets no notice from here; the request just disappears.
                     if (approve) {
                         c->db->run(QStringLiteral("INSERT OR IGNORE INTO d_follows (follower, "
                                                   "followee, at) VALUES (?, ?, ?)"),
                                    {requester, a.profile, c->now()});
                         addNotice(*c, requester, "follow_accepted", a.profile);
                     }
                     tx.commit();
                     return Reply::none(204);
                 });
    }

    core.add("GET", "/discover/v1/me/profile-views", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        return Reply::json(200, profileViews(*c, a));
    });

    core.add("PUT", "/discover/v1/me/profile-views", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        if (x.body.size() != 1)
            badRequest();
        const bool on = reqBool(x.body, "on");
        // The age limit applies to turning views on; turning them off is open to everyone with a
        // profile.
        if (on && a.under16())
            throw Fail{403, "age_restricted"};
        c->db->run(QStringLiteral("UPDATE d_profiles SET views_on = ? WHERE id = ?"),
                   {on ? 1 : 0, a.profile});
        // Turning views off deletes the recorded visits to this profile, so the reply already
        // shows zero counts and turning them on again starts afresh. This profile's own visits to
        // others are stored under their keys and remain, though profileViews no longer names it
        // there.
        if (!on)
            c->db->run(QStringLiteral("DELETE FROM d_views WHERE reel_id = ?"),
                       {visitKey(a.profile)});
        return Reply::json(200, profileViews(*c, a));
    });
}

} // namespace devsrv::discover
