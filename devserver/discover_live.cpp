// Discover creator services: lives and announced lives, the wallet and gifts, verification and
// shelves, with their development routes.
#include "discover.h"
#include "discover_live_room.h"
#include "util.h"

#include <QDateTime>
#include <QRegularExpression>

namespace devsrv::discover {

namespace {

// Registers the HTTP handlers for lives, scheduled lives, the wallet, verification and profile
// shelves, and keeps their state in the d_ tables of one database. Handlers resolve the caller
// into an Actor, check input and rights by throwing a Fail or calling badRequest, then write and
// answer with JSON. The helpers above the routes hold the shared rules: runningLive decides which
// lives an actor may reach, liveRight who may broadcast, walletJson how balances are shown. Gifts
// tie the parts together, since they need a visible reel or a running live and move value between
// two wallets. The constant here is the receiver's percentage of a gift's price.
constexpr qint64 kSharePercent = 50;
// Counts only lives that still lie in the future, so a slot frees itself once a start time has
// passed.
constexpr int kMaxScheduled = 3;
constexpr int kMaxShelves = 20;

// A gift costs its sender this many coins. The id is what clients send and what d_gifts stores, so
// renaming one leaves old rows with an id that giftPrice no longer finds.
struct Gift {
    const char* id;
    qint64 coins;
};
// The wallet answer lists the gifts in this same order, and giftPrice searches the same table, so
// a new entry becomes both visible and buyable at once.
const Gift kGifts[] = {{"rose", 1},   {"heart", 5},    {"coffee", 10}, {"star", 50},
                       {"cake", 100}, {"rocket", 500}, {"lion", 1000}};

// Searches the table in order and returns nothing for an unknown id. Callers use that empty result
// to reject the request, so it must stay distinct from a price of zero.
std::optional<qint64> giftPrice(const QString& id) {
    for (const Gift& g : kGifts)
        if (id == QLatin1String(g.id))
            return g.coins;
    return std::nullopt;
}

qint64 followerCount(Core& c, const QString& profile) {
    return c.db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_follows WHERE followee = ?"), {profile})
        .toLongLong();
}

// The follower count and application state are filled in whichever rule fails, because the status
// route reports them next to the reason. An empty reason means the actor may go live.
struct LiveRight {
    bool can = false;
    QString reason, application;
    qint64 followers = 0;
};

// Whether the actor may go live, and why not: the first rule that fails.
LiveRight liveRight(Core& c, const Actor& a) {
    LiveRight r;
    bool banned = false;
    // Without a profile there is nothing to look up, so followers stays 0 and the application
    // stays empty. The no_profile rule below then gives the refusal, unless age comes first.
    if (!a.profile.isEmpty()) {
        r.followers = followerCount(c, a.profile);
        Rows q =
            c.db->run(QStringLiteral("SELECT state, banned FROM d_live_apps WHERE profile_id = ?"),
                      {a.profile});
        if (q.next()) {
            r.application = q.value(0).toString();
            banned = q.value(1).toLongLong() != 0;
        }
    }
    // The order decides which reason is reported. A banned profile with an approved application
    // gets "banned", as the ban is tested before the follower rule. Approval only replaces the
    // follower minimum: with a minimum of 1000, a profile with 200 followers passes if approved
    // and otherwise fails with "followers".
    if (a.under18())
        r.reason = QStringLiteral("age");
    else if (a.profile.isEmpty())
        r.reason = QStringLiteral("no_profile");
    else if (banned)
        r.reason = QStringLiteral("banned");
    else if (r.followers < c.cfg.liveFollowers && r.application != QLatin1String("approved"))
        r.reason = QStringLiteral("followers");
    r.can = r.reason.isEmpty();
    return r;
}

// A snapshot of a live as it was when runningLive read it. Later updates to the row, such as a new
// heart, do not show up here.
struct LiveRow {
    QString id, profile, title;
    qint64 hearts = 0;
};

// A running live the actor may see, else 404.
LiveRow runningLive(Core& c, const Actor& a, const QString& id) {
    Rows q = c.db->run(QStringLiteral("SELECT profile_id, title, hearts FROM d_lives WHERE id = ? "
                                      "AND ended_at IS NULL"),
                       {id});
    // An ended live and an unknown id give the same answer, so handlers that go through here need
    // no check of their own for a live that is over.
    if (!q.next())
        throw Fail{404, "not_found"};
    LiveRow row{id, q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong()};
    q.finish();
    // A block in either direction hides the live behind the same 404 as a missing one, so the
    // answer does not reveal the block. Actors without a profile skip the test, as blocks are
    // looked up between two profiles.
    if (!a.profile.isEmpty() && blockedEitherWay(c, a.profile, row.profile))
        throw Fail{404, "not_found"};
    return row;
}

Json liveJson(Core& c, const Actor& a, const LiveRow& row) {
    Json j = Json::object();
    j["id"] = str(row.id);
    j["host"] = card(c, row.profile);
    j["title"] = str(row.title);
    j["hearts"] = row.hearts;
    // For an actor without a profile this compares the host's id with an empty string, so it comes
    // out false.
    j["mine"] = row.profile == a.profile;
    return j;
}

QString roomUrl(Core& c, const QString& id) {
    return c.liveRoomBase() + QLatin1Char('/') + id;
}

// Builds the answer from the stored row, so routes that have just written something can call it
// afterwards to return the new state. It does not test for blocks; the reminder route does so
// before calling it.
Json scheduledJson(Core& c, const Actor& a, const QString& id) {
    Rows q = c.db->run(QStringLiteral("SELECT profile_id, title, starts_at FROM d_scheduled WHERE "
                                      "id = ?"),
                       {id});
    if (!q.next())
        throw Fail{404, "not_found"};
    const QString profile = q.value(0).toString();
    Json j = Json::object();
    j["id"] = str(id);
    j["title"] = str(q.value(1).toString());
    j["starts_at"] = str(isoUtc(q.value(2).toLongLong()));
    q.finish();
    j["reminders"] =
        c.db->scalar(QStringLiteral("SELECT COUNT(*) FROM d_reminders WHERE scheduled_id = ?"),
                     {id})
            .toLongLong();
    // The profile test comes first and short-circuits, so no lookup is made for an actor without a
    // profile and the value is simply false.
    j["reminded"] = !a.profile.isEmpty() &&
                    c.db->exists(QStringLiteral("SELECT 1 FROM d_reminders WHERE scheduled_id = "
                                                "? AND profile_id = ?"),
                                 {id, a.profile});
    j["mine"] = profile == a.profile;
    return j;
}

// Creates the wallet row on first use and leaves an existing one untouched. It has to run before
// any UPDATE on d_wallets, because an UPDATE on a missing row changes nothing and raises no error,
// which would lose the coins or earnings.
void ensureWallet(Core& c, const QString& account) {
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_wallets (account_id) VALUES (?)"), {account});
}

Json walletJson(Core& c, const Actor& a) {
    ensureWallet(c, a.account);
    Rows q = c.db->run(QStringLiteral("SELECT coins, bonus_coins, earned, earned_bonus FROM "
                                      "d_wallets WHERE account_id = ?"),
                       {a.account});
    // The result is not tested because ensureWallet has just made sure that the row exists.
    q.next();
    const qint64 coins = q.value(0).toLongLong(), bonus = q.value(1).toLongLong();
    // Earnings are read as doubles because half of an odd price is not whole: a gift of 1 coin
    // earns 0.5.
    const double earned = q.value(2).toDouble(), earnedBonus = q.value(3).toDouble();
    q.finish();
    Json j = Json::object();
    // Bonus coins spend like bought ones; "coins" is everything there is to spend.
    j["coins"] = coins + bonus;
    j["earned"] = earned;
    j["share_percent"] = kSharePercent;
    j["can_receive"] = !a.under18();
    Json gifts = Json::array();
    for (const Gift& g : kGifts) {
        Json one = Json::object();
        one["coins"] = g.coins;
        one["id"] = g.id;
        gifts.push_back(one);
    }
    j["gifts"] = gifts;
    j["gifts_received"] =
        c.db->scalar(QStringLiteral("SELECT COUNT(*) FROM d_gifts WHERE account_id = ?"),
                     {a.account})
            .toLongLong();
    j["bonus_coins"] = bonus;
    // The earned column holds all earnings, including those paid for with bonus coins, so the
    // payable part is the difference. With 25 earned, of which 15 came from bonus coins, 10 is
    // payable.
    j["earned_payable"] = earned - earnedBonus;
    j["earned_bonus"] = earnedBonus;
    j["payout_minimum_usd"] = 300;
    return j;
}

// Gifts are sent to a profile but paid into an account's wallet, and this makes the step from one
// to the other.
QString ownerAccount(Core& c, const QString& profile) {
    return c.db->scalar(QStringLiteral("SELECT account_id FROM d_profiles WHERE id = ?"), {profile})
        .toString();
}

Json verificationJson(Core& c, const Actor& a) {
    Json j = Json::object();
    // A profile that never applied has no row in d_verification, and "none" stands in for its
    // status.
    QString status = QStringLiteral("none"), reason;
    Rows q =
        c.db->run(QStringLiteral("SELECT status, reason FROM d_verification WHERE profile_id = ?"),
                  {a.profile});
    if (q.next()) {
        status = q.value(0).toString();
        reason = q.value(1).toString();
    }
    q.finish();
    j["status"] = str(status);
    if (!reason.isEmpty())
        j["reason"] = str(reason);
    // The badge is read from the profile, not derived from the status, because the two are stored
    // separately. setVerified is the place where they are brought into line.
    j["badge"] =
        c.db->scalar(QStringLiteral("SELECT verified FROM d_profiles WHERE id = ?"), {a.profile})
            .toLongLong() != 0;
    // Rejected and revoked profiles may apply again, as may those that never did. A pending
    // application has to be decided first, and a verified profile has nothing to apply for.
    j["can_apply"] = c.cfg.verification && !a.under18() && status != QLatin1String("pending") &&
                     status != QLatin1String("verified");
    j["checks_on"] = c.cfg.verification;
    return j;
}

// Records a decision and sets the profile's badge to match: 1 for "verified", 0 for any other
// status. Updating an existing application also clears its capability, so the link handed out for
// it stops working, while its kind, org number and time are kept.
void setVerified(Core& c, const QString& profile, const QString& status, const QString& reason) {
    c.db->run(QStringLiteral("INSERT INTO d_verification (profile_id, status, reason, at) VALUES "
                             "(?, ?, ?, ?) ON CONFLICT (profile_id) DO UPDATE SET status = "
                             "excluded.status, reason = excluded.reason, capability = NULL"),
              {profile, status, reason.isNull() ? QStringLiteral("") : reason, c.now()});
    c.db->run(QStringLiteral("UPDATE d_profiles SET verified = ? WHERE id = ?"),
              {status == QLatin1String("verified") ? 1 : 0, profile});
}

// shelvesJson compares against these same words. A value added here without a matching test there
// would be shown to everyone.
const char* const kShelfVisibilities[] = {"everyone", "followers", "only_me"};

// Checks the whole body but returns only the trimmed title. Callers read the visibility from the
// body again and can rely on it being one of the known words, as anything else has been rejected
// here.
QString checkedShelf(const Json& b) {
    // Unknown keys are refused rather than ignored, so a misspelt field gives an error instead of
    // being dropped in silence.
    for (const auto& [k, v] : b.items())
        if (k != "title" && k != "visibility")
            badRequest();
    const QString title = reqStr(b, "title").trimmed();
    // The length is measured after trimming: a title of spaces counts as empty, and outer spaces
    // do not use up the 40 characters.
    if (title.isEmpty() || title.size() > 40)
        badRequest();
    const QString visibility = reqStr(b, "visibility");
    bool known = false;
    for (const char* v : kShelfVisibilities)
        known = known || visibility == QLatin1String(v);
    if (!known)
        badRequest();
    return title;
}

// The id as second sort key keeps the order stable when two shelves share a position. The list
// also serves as the count for the shelf limit and as the reference set when shelves are
// reordered.
QStringList ownShelves(Core& c, const QString& profile) {
    Rows q = c.db->run(QStringLiteral("SELECT id FROM d_shelves WHERE profile_id = ? ORDER BY "
                                      "position, id"),
                       {profile});
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// The shelves of a profile as this viewer may see them, each with its visible reels.
Json shelvesJson(Core& c, const Actor& a, const QString& profile) {
    const bool owner = profile == a.profile;
    // Worked out once for the whole profile, since it does not change from shelf to shelf.
    const bool follower = !a.profile.isEmpty() && follows(c, a.profile, profile);
    Json list = Json::array();
    for (const QString& id : ownShelves(c, profile)) {
        Rows q =
            c.db->run(QStringLiteral("SELECT title, visibility FROM d_shelves WHERE id = ?"), {id});
        q.next();
        const QString title = q.value(0).toString(), visibility = q.value(1).toString();
        q.finish();
        // The owner sees all shelves. Others never get an only_me shelf, and get a followers shelf
        // only if they follow the profile. A hidden shelf is left out entirely, so its title does
        // not leak either.
        if (!owner && (visibility == QLatin1String("only_me") ||
                       (visibility == QLatin1String("followers") && !follower)))
            continue;
        Rows r = c.db->run(QStringLiteral("SELECT reel_id FROM d_shelf_reels WHERE shelf_id = ? "
                                          "ORDER BY position"),
                           {id});
        // The ids are collected and the query is finished before the loop below, which runs
        // further queries for each reel.
        QStringList reelIds;
        while (r.next())
            reelIds << r.value(0).toString();
        r.finish();
        Json ids = Json::array();
        Json reels = Json::array();
        // Reels that no longer load are skipped, and so are those a visitor may not see; the owner
        // skips the visibility test. Both arrays grow together, so entry n of reel_ids belongs to
        // entry n of reels.
        for (const QString& rid : reelIds)
            if (auto reel = loadReel(c, rid); reel && (owner || visible(c, a, *reel))) {
                ids.push_back(rid.toStdString());
                reels.push_back(reelJson(c, a, *reel));
            }
        Json s = Json::object();
        s["reel_ids"] = ids;
        s["id"] = str(id);
        s["title"] = str(title);
        s["visibility"] = str(visibility);
        // Counts the reels left after filtering. If a shelf holds five and the viewer may see
        // three, the answer says three and does not hint at the others.
        s["count"] = static_cast<qint64>(reels.size());
        s["reels"] = reels;
        list.push_back(s);
    }
    Json j = Json::object();
    j["shelves"] = list;
    return j;
}

// Returns the id unchanged if the shelf belongs to the actor, and throws otherwise. Someone else's
// shelf gives the same 404 as an unknown one. The shelf routes call it before they write, since
// their statements then select by shelf id alone.
QString ownShelf(Core& c, const Actor& a, const QString& id) {
    if (!c.db->exists(QStringLiteral("SELECT 1 FROM d_shelves WHERE id = ? AND profile_id = ?"),
                      {id, a.profile}))
        throw Fail{404, "not_found"};
    return id;
}

void addLiveStreamRoutes(Core& core) {
    // The handlers capture this pointer and run long after this function has returned, so the Core
    // has to outlive its routes.
    Core* c = &core;

    core.add("GET", "/discover/v1/live", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        // Newest first, with the id settling equal start times. Only ids are gathered here;
        // runningLive then reads each row again and applies the block rule.
        Rows q = c->db->run(QStringLiteral("SELECT id FROM d_lives WHERE ended_at IS NULL ORDER "
                                           "BY started_at DESC, id"));
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        q.finish();
        Json streams = Json::array();
        for (const QString& id : ids) {
            try {
                streams.push_back(liveJson(*c, a, runningLive(*c, a, id)));
            } catch (const Fail&) {
                // A blocked host's live is left out.
            }
        }
        Json j = Json::object();
        j["streams"] = streams;
        return Reply::json(200, j);
    });

    core.add("GET", "/discover/v1/live/status", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const LiveRight r = liveRight(*c, a);
        Json j = Json::object();
        j["available"] = c->cfg.live;
        // The server switch is combined with the personal right here, while the reason comes from
        // the personal rules alone. With lives switched off, an eligible actor gets can_go_live
        // false and an empty reason, and has to look at "available".
        j["can_go_live"] = c->cfg.live && r.can;
        j["reason"] = str(r.reason);
        j["application"] = str(r.application);
        j["followers"] = r.followers;
        j["needed"] = c->cfg.liveFollowers;
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/live/apply", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // The note is optional, but if the key is present it has to pass reqStr like a required
        // one.
        const QString note = x.body.contains("note") ? reqStr(x.body, "note") : QString();
        if (note.size() > 500)
            badRequest();
        const LiveRight r = liveRight(*c, a);
        // Age and bans cannot be overcome by applying. A lack of followers can, so that reason is
        // let through, and so is an actor who could already go live.
        if (r.reason == QLatin1String("age") || r.reason == QLatin1String("banned"))
            throw Fail{403, "not_allowed"};
        // One row per profile: applying again replaces the note and time. A bare "state" in the
        // update means the stored value, so an approved profile stays approved, while a declined
        // one goes back to "applied".
        c->db->run(QStringLiteral("INSERT INTO d_live_apps (profile_id, note, state, at) VALUES "
                                  "(?, ?, 'applied', ?) ON CONFLICT (profile_id) DO UPDATE SET "
                                  "note = excluded.note, state = CASE WHEN state = 'approved' "
                                  "THEN state ELSE 'applied' END, at = excluded.at"),
                   {a.profile, note, c->now()});
        Json j = Json::object();
        // Read back from the table because the stored state can differ from "applied" when an
        // earlier approval was kept.
        j["application"] = str(liveRight(*c, a).application);
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/live", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const QString title = reqStr(x.body, "title").trimmed();
        // Only the upper limit is checked, so a title that is empty after trimming is accepted.
        if (title.size() > 100)
            badRequest();
        if (!c->cfg.live || !liveRight(*c, a).can)
            throw Fail{403, "not_allowed"};
        // Keeps each profile to one running live. The old one has to be ended before a new one can
        // start.
        if (c->db->exists(QStringLiteral("SELECT 1 FROM d_lives WHERE profile_id = ? AND "
                                         "ended_at IS NULL"),
                          {a.profile}))
            throw Fail{409, "already_live"};
        const QString id = newUuid();
        // The database gets only the SHA-256 of the host's token. The plain token appears once, in
        // this answer, and cannot be read back from the table later.
        const QString token = newToken();
        c->db->run(QStringLiteral("INSERT INTO d_lives (id, profile_id, title, token_sha256, "
                                  "started_at) VALUES (?, ?, ?, ?, ?)"),
                   {id, a.profile, title, sha256(token.toUtf8()), c->now()});
        Rows f = c->db->run(QStringLiteral("SELECT follower FROM d_follows WHERE followee = ?"),
                            {a.profile});
        // The followers are read into a list first, so the query is closed before addNotice is
        // called for each of them.
        QStringList followers;
        while (f.next())
            followers << f.value(0).toString();
        f.finish();
        for (const QString& follower : followers)
            addNotice(*c, follower, "live", a.profile, {}, NoticeExtra{id, {}, 0});
        Json j = Json::object();
        j["id"] = str(id);
        j["title"] = str(title);
        j["url"] = str(roomUrl(*c, id));
        j["token"] = str(token);
        return Reply::json(201, j);
    });

    core.add("POST", "/discover/v1/live/{id}/join", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        // Does the running and block checks before a token is made, so a blocked viewer never gets
        // a place in the room.
        const LiveRow row = runningLive(*c, a, x.param("id"));
        Json j = liveJson(*c, a, row);
        // Each join makes a new token, also for a viewer who has joined before. The relay is told
        // of it before the answer goes out, so the token is known by the time the client uses it.
        const QString token = newToken();
        if (c->liveRelay)
            c->liveRelay->addViewer(row.id, token);
        j["url"] = str(roomUrl(*c, row.id));
        j["token"] = str(token);
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/live/{id}/heart", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const LiveRow row = runningLive(*c, a, x.param("id"));
        // The addition happens in SQL, so it builds on the stored count rather than on the value
        // read earlier. There is no limit per actor: each call adds one.
        c->db->run(QStringLiteral("UPDATE d_lives SET hearts = hearts + 1 WHERE id = ?"), {row.id});
        Json j = Json::object();
        j["hearts"] = row.hearts + 1;
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/live/{id}/end", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const LiveRow row = runningLive(*c, a, x.param("id"));
        // Only the host may end a live this way, and others get a 404. As runningLive finds only
        // lives that have not ended, a second call by the host gives a 404 too.
        if (row.profile != a.profile)
            throw Fail{404, "not_found"};
        c->db->run(QStringLiteral("UPDATE d_lives SET ended_at = ? WHERE id = ?"),
                   {c->now(), row.id});
        // The relay is optional. The database is updated first, so joins are already refused by
        // the time the room is closed.
        if (c->liveRelay)
            c->liveRelay->endRoom(row.id, "ended");
        return Reply::none(204);
    });

    core.add("POST", "/discover/v1/live/{id}/report", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const LiveRow row = runningLive(*c, a, x.param("id"));
        const QString reason = reqStr(x.body, "reason");
        if (reason.isEmpty() || reason.size() > 40)
            badRequest();
        c->db->run(QStringLiteral("INSERT INTO d_reports (subject, subject_id, profile_id, reason, "
                                  "at) VALUES ('live', ?, ?, ?, ?)"),
                   {row.id, a.profile, reason, c->now()});
        // The gravest rules end a live at once.
        const bool ends = reason.startsWith(QLatin1String("R1"));
        // The same two steps as in the end route, but with "reported" as the reason given to the
        // room. The report itself has been stored before this and is kept whether or not the live
        // ends.
        if (ends) {
            c->db->run(QStringLiteral("UPDATE d_lives SET ended_at = ? WHERE id = ?"),
                       {c->now(), row.id});
            if (c->liveRelay)
                c->liveRelay->endRoom(row.id, "reported");
        }
        Json j = Json::object();
        j["ended"] = ends;
        return Reply::json(200, j);
    });

    core.add("GET", "/discover/v1/profiles/{h}/scheduled", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString profile = profileIdOf(*c, a, x.param("h"));
        // Lives whose start time has passed drop out of the list without being deleted. The
        // soonest comes first.
        Rows q = c->db->run(QStringLiteral("SELECT id FROM d_scheduled WHERE profile_id = ? AND "
                                           "starts_at > ? ORDER BY starts_at, id"),
                            {profile, c->now()});
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        q.finish();
        Json list = Json::array();
        for (const QString& id : ids)
            list.push_back(scheduledJson(*c, a, id));
        Json j = Json::object();
        j["scheduled"] = list;
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/live/scheduled", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const QString title = reqStr(x.body, "title").trimmed();
        if (title.size() > 100)
            badRequest();
        const QString startsText = reqStr(x.body, "starts_at");
        if (!c->cfg.live || !liveRight(*c, a).can)
            throw Fail{403, "not_allowed"};
        // A text without a zone or offset is read by Qt as local time of the server, so clients
        // should send one, for example a trailing Z.
        const QDateTime starts = QDateTime::fromString(startsText, Qt::ISODateWithMs);
        const qint64 now = c->now();
        // The start has to lie strictly in the future and at most 29 days ahead. A text that does
        // not parse is invalid and gets the same bad_schedule answer.
        if (!starts.isValid() || starts.toMSecsSinceEpoch() <= now ||
            starts.toMSecsSinceEpoch() > now + 29 * kDayMs)
            throw Fail{400, "bad_schedule"};
        if (c->db
                ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_scheduled WHERE profile_id = ? "
                                        "AND starts_at > ?"),
                         {a.profile, now})
                .toLongLong() >= kMaxScheduled)
            throw Fail{409, "too_many_scheduled"};
        const QString id = newUuid();
        c->db->run(QStringLiteral("INSERT INTO d_scheduled (id, profile_id, title, starts_at, "
                                  "created_at) VALUES (?, ?, ?, ?, ?)"),
                   {id, a.profile, title, starts.toMSecsSinceEpoch(), now});
        return Reply::json(201, scheduledJson(*c, a, id));
    });

    // Registers two routes from one body: POST sets the reminder and DELETE removes it. Each
    // handler captures its own copy of the flag, since the loop variable is gone when requests
    // arrive.
    for (const bool on : {true, false}) {
        core.add(on ? "POST" : "DELETE", "/discover/v1/live/scheduled/{id}/remind", Guard::Bearer,
                 [c, on](Ctx& x) {
                     const Actor a = profileActor(*c, x);
                     const QString id = x.param("id");
                     const QVariant host = c->db->scalar(
                         QStringLiteral("SELECT profile_id FROM d_scheduled WHERE id = ?"), {id});
                     // A live that does not exist and one whose host is in a block with the actor
                     // give the same 404. This applies to removing a reminder as well.
                     if (!host.isValid() || host.isNull() ||
                         blockedEitherWay(*c, a.profile, host.toString()))
                         throw Fail{404, "not_found"};
                     // Both directions can be repeated without harm: a second insert is ignored
                     // and deleting a missing reminder does nothing. Either way the answer carries
                     // the resulting count.
                     if (on)
                         c->db->run(QStringLiteral("INSERT OR IGNORE INTO d_reminders "
                                                   "(scheduled_id, profile_id) VALUES (?, ?)"),
                                    {id, a.profile});
                     else
                         c->db->run(QStringLiteral("DELETE FROM d_reminders WHERE scheduled_id = "
                                                   "? AND profile_id = ?"),
                                    {id, a.profile});
                     return Reply::json(200, scheduledJson(*c, a, id));
                 });
    }

    core.add("DELETE", "/discover/v1/live/scheduled/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const QString id = x.param("id");
        if (!c->db->exists(
                QStringLiteral("SELECT 1 FROM d_scheduled WHERE id = ? AND profile_id = ?"),
                {id, a.profile}))
            throw Fail{404, "not_found"};
        // Reminders go first, so none is left pointing to a live that has been removed.
        c->db->run(QStringLiteral("DELETE FROM d_reminders WHERE scheduled_id = ?"), {id});
        c->db->run(QStringLiteral("DELETE FROM d_scheduled WHERE id = ?"), {id});
        return Reply::none(204);
    });
}

void addWalletRoutes(Core& core) {
    Core* c = &core;

    core.add("GET", "/discover/v1/wallet", Guard::Bearer,
             [c](Ctx& x) { return Reply::json(200, walletJson(*c, actorOf(*c, x))); });

    core.add("GET", "/discover/v1/wallet/gifts", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        Rows q = c->db->run(QStringLiteral("SELECT from_varnok, gift, earned, from_profile, coins, "
                                           "at FROM d_gifts WHERE account_id = ? ORDER BY seq "
                                           "DESC"),
                            {a.account});
        // Holds the columns in plain form so that the query can be finished before card looks up
        // each sender.
        struct Row {
            bool fromVarnok;
            QString gift;
            double earned;
            QString from;
            qint64 coins, at;
        };
        QList<Row> rows;
        while (q.next())
            rows.append({q.value(0).toLongLong() != 0, q.value(1).toString(), q.value(2).toDouble(),
                         q.value(3).toString(), q.value(4).toLongLong(), q.value(5).toLongLong()});
        q.finish();
        Json list = Json::array();
        for (const Row& r : rows) {
            Json g = Json::object();
            g["from_varnok"] = r.fromVarnok;
            g["gift"] = str(r.gift);
            g["earned"] = r.earned;
            // Gifts from the service and gifts from actors without a profile have no sender. The
            // key is then left out instead of being sent empty.
            if (!r.from.isEmpty())
                g["from"] = card(*c, r.from).value("handle", "");
            g["coins"] = r.coins;
            g["at"] = str(isoUtc(r.at));
            list.push_back(g);
        }
        Json j = Json::object();
        j["gifts"] = list;
        return Reply::json(200, j);
    });

    // Checks the gift and its target, finds the receiving account, then charges the sender and
    // credits the receiver. The order matters: all refusals come before the first change to a
    // balance.
    core.add("POST", "/discover/v1/gifts", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const Json& b = x.body;
        for (const auto& [k, v] : b.items())
            if (k != "gift" && k != "reel_id" && k != "live_id")
                badRequest();
        const QString gift = reqStr(b, "gift");
        const auto price = giftPrice(gift);
        const auto reelId = optStr(b, "reel_id");
        const auto liveId = optStr(b, "live_id");
        // Comparing the two flags requires exactly one target: both present and both missing are
        // equal and are refused. Past this point the price can be dereferenced.
        if (!price || reelId.has_value() == liveId.has_value())
            badRequest();
        if (a.under18())
            throw Fail{403, "age_restricted"};
        QString receiver;
        // The target has to be one the sender can see, so a gift cannot be used to probe for a
        // hidden reel or the live of a host behind a block.
        if (reelId) {
            const auto r = loadReel(*c, *reelId);
            if (!r || !visible(*c, a, *r))
                throw Fail{404, "not_found"};
            receiver = r->profile;
        } else {
            receiver = runningLive(*c, a, *liveId).profile;
        }
        const QString receiverAccount = ownerAccount(*c, receiver);
        // Compares accounts rather than profiles, so gifts between two profiles of one account are
        // refused as well.
        if (receiverAccount == a.account)
            badRequest();
        // Both wallets are needed: the sender's is read just below, and the receiver's must exist
        // for the credit to have a row to change.
        ensureWallet(*c, a.account);
        ensureWallet(*c, receiverAccount);
        Rows w = c->db->run(QStringLiteral("SELECT coins, bonus_coins FROM d_wallets WHERE "
                                           "account_id = ?"),
                            {a.account});
        w.next();
        const qint64 coins = w.value(0).toLongLong(), bonus = w.value(1).toLongLong();
        w.finish();
        // Both kinds of coins count together: 20 bought and 30 bonus coins are just enough for a
        // gift of 50.
        if (coins + bonus < *price)
            throw Fail{402, "not_enough_coins"};
        // Bonus coins go first; what they pay earns the receiver bonus earnings, not payable.
        const qint64 fromBonus = std::min(bonus, *price);
        // The product is a whole number and the division is done in double, so the half coin from
        // an odd price is kept.
        const double earned = double(*price * kSharePercent) / 100.0;
        const double earnedBonus = double(fromBonus * kSharePercent) / 100.0;
        // Debit, credit, gift record and notice belong together, so a sender is not charged for a
        // gift that the receiver never gets. An early exit added below would have to respect this.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("UPDATE d_wallets SET coins = coins - ?, bonus_coins = "
                                  "bonus_coins - ? WHERE account_id = ?"),
                   {*price - fromBonus, fromBonus, a.account});
        // The earned column takes the full amount and earned_bonus the part within it, which is
        // why walletJson subtracts one from the other.
        c->db->run(QStringLiteral("UPDATE d_wallets SET earned = earned + ?, earned_bonus = "
                                  "earned_bonus + ? WHERE account_id = ?"),
                   {earned, earnedBonus, receiverAccount});
        // Missing values are stored as SQL NULL: the sender when the actor has no profile, and
        // whichever of the two targets was not used.
        c->db->run(QStringLiteral("INSERT INTO d_gifts (account_id, from_profile, gift, coins, "
                                  "earned, reel_id, live_id, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {receiverAccount, a.profile.isEmpty() ? QVariant() : QVariant(a.profile), gift,
                    *price, earned, reelId ? QVariant(*reelId) : QVariant(),
                    liveId ? QVariant(*liveId) : QVariant(), c->now()});
        addNotice(*c, receiver, "gift", a.profile, reelId.value_or(QString()),
                  NoticeExtra{liveId.value_or(QString()), gift, *price});
        tx.commit();
        Json j = Json::object();
        // Computed from the balances read before the update, as the total falls by exactly the
        // price whichever kind of coin paid.
        j["coins"] = coins + bonus - *price;
        return Reply::json(200, j);
    });
}

void addVerificationRoutes(Core& core) {
    Core* c = &core;

    core.add("GET", "/discover/v1/verification", Guard::Bearer,
             [c](Ctx& x) { return Reply::json(200, verificationJson(*c, profileActor(*c, x))); });

    core.add("POST", "/discover/v1/verification", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        if (a.under18())
            throw Fail{403, "age_restricted"};
        if (!c->cfg.verification)
            throw Fail{403, "verification_off"};
        // The field check runs after the age and feature checks, so a caller who may not apply
        // learns that first, whatever the body holds.
        for (const auto& [k, v] : x.body.items())
            if (k != "kind" && k != "org_number")
                badRequest();
        const QString kind = reqStr(x.body, "kind");
        if (kind != QLatin1String("person") && kind != QLatin1String("business"))
            badRequest();
        const auto org = optStr(x.body, "org_number");
        // Built once and reused for later requests. The whole text has to match: 6 to 20 letters,
        // digits or hyphens, so "12345" is too short and a space is refused.
        static const QRegularExpression orgRe(QStringLiteral("[0-9A-Za-z\\-]{6,20}"));
        if (org && !fullMatch(orgRe, *org))
            badRequest();
        // An open application cannot be replaced, so the link already handed out for it stays
        // valid until a decision is made.
        if (c->db->exists(QStringLiteral("SELECT 1 FROM d_verification WHERE profile_id = ? AND "
                                         "status = 'pending'"),
                          {a.profile}))
            throw Fail{409, "verification_open"};
        const QString capability = newToken();
        // Applying again reuses the profile's row: it goes back to pending, the old reason is
        // cleared and a new capability replaces the old one.
        c->db->run(QStringLiteral("INSERT INTO d_verification (profile_id, status, kind, "
                                  "org_number, reason, capability, at) VALUES (?, 'pending', ?, "
                                  "?, '', ?, ?) ON CONFLICT (profile_id) DO UPDATE SET status = "
                                  "'pending', kind = excluded.kind, org_number = "
                                  "excluded.org_number, reason = '', capability = "
                                  "excluded.capability, at = excluded.at"),
                   {a.profile, kind, org ? QVariant(*org) : QVariant(), capability, c->now()});
        Json j = Json::object();
        // The capability is the last part of the path, and the page route below finds the
        // application by it.
        j["url"] = str(c->baseUrl() + QStringLiteral("/discover/verify/") + capability);
        return Reply::json(200, j);
    });

    // No bearer token is asked for, because the page is opened from a link. The capability alone
    // selects the application, and only while it is pending; after a decision the link gives a
    // 404.
    core.add(
        "GET", "/discover/verify/{capability}", Guard::None,
        [c](Ctx& x) {
            Rows q = c->db->run(QStringLiteral("SELECT profile_id FROM d_verification WHERE "
                                               "capability = ? AND status = 'pending'"),
                                {x.param("capability")});
            if (!q.next())
                throw Fail{404, "not_found"};
            const QString profile = q.value(0).toString();
            q.finish();
            // Outside the demo, opening the page changes nothing, so it can be opened again while
            // the application is pending.
            QByteArray text = "Your application is being checked. You can close this page.";
            if (c->cfg.demo) {
                // The demo has nobody to check: opening the page is the check.
                setVerified(*c, profile, QStringLiteral("verified"), {});
                addNotice(*c, profile, "verified", {});
                text = "Your profile is verified. You can close this page.";
            }
            Reply r;
            r.status = 200;
            r.contentType = "text/html; charset=utf-8";
            // The page is put together from fixed text only. Nothing from the request or the
            // profile goes into it, so nothing needs escaping; adding such a value would change
            // that.
            r.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Varnok "
                     "verification</title></head><body><p>" +
                     text + "</p></body></html>";
            return r;
        },
        false);

    // Stands in for the people who decide on applications. The profile need not have applied:
    // setVerified creates the row if there is none.
    core.add("POST", "/dev/discover/verification", Guard::Dev, [c](Ctx& x) {
        const QVariant profile =
            c->db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE handle = ?"),
                          {reqStr(x.body, "handle")});
        if (!profile.isValid() || profile.isNull())
            throw Fail{404, "not_found"};
        const QString status = reqStr(x.body, "status");
        // The other states, "none" and "pending", are not decisions and cannot be set here.
        if (status != QLatin1String("verified") && status != QLatin1String("rejected") &&
            status != QLatin1String("revoked"))
            badRequest();
        setVerified(*c, profile.toString(), status, optStr(x.body, "reason").value_or(QString()));
        // Only a positive decision sends a notice. A rejection or revocation is seen when the
        // profile reads its verification status.
        if (status == QLatin1String("verified"))
            addNotice(*c, profile.toString(), "verified", {});
        return Reply::none(204);
    });
}

void addShelfRoutes(Core& core) {
    Core* c = &core;

    core.add("GET", "/discover/v1/me/shelves", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        return Reply::json(200, shelvesJson(*c, a, a.profile));
    });

    core.add("GET", "/discover/v1/profiles/{h}/shelves", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString profile = profileIdOf(*c, a, x.param("h"));
        // A locked profile answers with an empty list instead of an error, so the viewer cannot
        // tell here whether it has shelves.
        if (profileLocked(*c, a, profile))
            return Reply::json(200, Json{{"shelves", Json::array()}});
        return Reply::json(200, shelvesJson(*c, a, profile));
    });

    core.add("POST", "/discover/v1/me/shelves", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const QString title = checkedShelf(x.body);
        // The list gives both the limit check and the new position. Positions start at 0, so with
        // three shelves the new one gets 3 and follows those numbered 0 to 2.
        const QStringList existing = ownShelves(*c, a.profile);
        if (existing.size() >= kMaxShelves)
            throw Fail{409, "too_many_shelves"};
        const QString id = newUuid();
        c->db->run(QStringLiteral("INSERT INTO d_shelves (id, profile_id, title, visibility, "
                                  "position) VALUES (?, ?, ?, ?, ?)"),
                   {id, a.profile, title, reqStr(x.body, "visibility"), existing.size()});
        Json j = Json::object();
        j["id"] = str(id);
        return Reply::json(201, j);
    });

    core.add("PUT", "/discover/v1/me/shelves/order", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // Together with the required "shelves" list, a size of one rules out any other key.
        if (x.body.size() != 1)
            badRequest();
        const QStringList order = reqStrList(x.body, "shelves");
        QStringList own = ownShelves(*c, a.profile);
        // Sorted copies are compared, so the request has to name each of the actor's shelves
        // exactly once. A missing, repeated or foreign id makes the lists differ. The unsorted
        // list is kept, as it carries the wanted order.
        QStringList sorted = order;
        sorted.sort();
        own.sort();
        if (sorted != own)
            badRequest();
        // All positions change together, so an error halfway does not leave a mix of old and new
        // ones. Selecting by id alone is enough, since the ids were just matched against the
        // actor's own.
        Db::Tx tx(*c->db);
        for (qsizetype i = 0; i < order.size(); ++i)
            c->db->run(QStringLiteral("UPDATE d_shelves SET position = ? WHERE id = ?"),
                       {i, order[i]});
        tx.commit();
        return Reply::none(204);
    });

    core.add("PUT", "/discover/v1/me/shelves/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        // Ownership is tested before the body, so someone else's shelf gives a 404 even when the
        // body is invalid.
        const QString id = ownShelf(*c, a, x.param("id"));
        const QString title = checkedShelf(x.body);
        c->db->run(QStringLiteral("UPDATE d_shelves SET title = ?, visibility = ? WHERE id = ?"),
                   {title, reqStr(x.body, "visibility"), id});
        return Reply::none(204);
    });

    core.add("DELETE", "/discover/v1/me/shelves/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const QString id = ownShelf(*c, a, x.param("id"));
        // The entries go before the shelf, in one transaction, so none is left pointing to a
        // missing shelf. The reels themselves are not touched.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("DELETE FROM d_shelf_reels WHERE shelf_id = ?"), {id});
        c->db->run(QStringLiteral("DELETE FROM d_shelves WHERE id = ?"), {id});
        tx.commit();
        return Reply::none(204);
    });

    core.add("PUT", "/discover/v1/me/shelves/{id}/reels", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const QString id = ownShelf(*c, a, x.param("id"));
        if (x.body.size() != 1)
            badRequest();
        const QStringList reels = reqStrList(x.body, "reels");
        for (const QString& rid : reels) {
            const auto r = loadReel(*c, rid);
            // Each reel must exist, belong to the actor, be published and appear once in the list.
            // One bad entry refuses the whole request before the old content is deleted.
            if (!r || r->profile != a.profile || !r->published() || reels.count(rid) != 1)
                badRequest();
        }
        Db::Tx tx(*c->db);
        // The list replaces the shelf's content instead of adding to it, and an empty list clears
        // the shelf. The index in the list becomes the position by which shelvesJson sorts.
        c->db->run(QStringLiteral("DELETE FROM d_shelf_reels WHERE shelf_id = ?"), {id});
        for (qsizetype i = 0; i < reels.size(); ++i)
            c->db->run(QStringLiteral("INSERT INTO d_shelf_reels (shelf_id, reel_id, position) "
                                      "VALUES (?, ?, ?)"),
                       {id, reels[i], i});
        tx.commit();
        return Reply::none(204);
    });
}

void addCreatorDevRoutes(Core& core) {
    Core* c = &core;

    core.add("POST", "/dev/discover/live/applications", Guard::Dev, [c](Ctx& x) {
        const QVariant profile =
            c->db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE handle = ?"),
                          {reqStr(x.body, "handle")});
        if (!profile.isValid() || profile.isNull())
            throw Fail{404, "not_found"};
        const QString decision = reqStr(x.body, "decision");
        // These are decisions, not stored states: "banned" never goes into the state column but
        // sets a flag of its own.
        if (decision != QLatin1String("approved") && decision != QLatin1String("declined") &&
            decision != QLatin1String("banned"))
            badRequest();
        const bool banned = decision == QLatin1String("banned");
        // A ban keeps the stored state and only raises the flag; a profile with no row yet gets
        // "declined". Approving or declining writes the new state and lowers the flag, which lifts
        // a ban. So "approved" followed by "banned" leaves state approved with the flag set, and
        // liveRight reports the ban.
        c->db->run(QStringLiteral("INSERT INTO d_live_apps (profile_id, note, state, banned, at) "
                                  "VALUES (?, '', ?, ?, ?) ON CONFLICT (profile_id) DO UPDATE SET "
                                  "state = CASE WHEN ? THEN state ELSE excluded.state END, "
                                  "banned = excluded.banned, at = excluded.at"),
                   {profile, banned ? QStringLiteral("declined") : decision, banned ? 1 : 0,
                    c->now(), banned ? 1 : 0});
        return Reply::none(204);
    });

    core.add("GET", "/dev/discover/live/{id}/room", Guard::Dev, [c](Ctx& x) {
        Reply r;
        r.status = 200;
        r.contentType = "application/json";
        // The relay's answer is already JSON text and is passed on as it is. Without a relay, a
        // room with no participants is returned, so clients can read both cases in the same way.
        r.body = QByteArray::fromStdString(c->liveRelay ? c->liveRelay->roomJson(x.param("id"))
                                                        : std::string(R"({"participants":[]})"));
        return r;
    });

    core.add("POST", "/dev/discover/wallet", Guard::Dev, [c](Ctx& x) {
        const QString account = reqStr(x.body, "account_id");
        if (!c->db->exists(QStringLiteral("SELECT 1 FROM accounts WHERE id = ?"), {account}))
            throw Fail{404, "not_found"};
        // Both amounts are optional and count as 0 when left out, so a request may carry coins, a
        // gift, or both.
        const qint64 coins = x.body.contains("coins") ? reqInt(x.body, "coins") : 0;
        const qint64 bonus = x.body.contains("bonus_coins") ? reqInt(x.body, "bonus_coins") : 0;
        const auto gift = optStr(x.body, "gift");
        // Negative amounts are refused, so this route can only add coins. The gift id is checked
        // here too, which is why its price can be dereferenced without a test further down.
        if (coins < 0 || bonus < 0 || (gift && !giftPrice(*gift)))
            badRequest();
        ensureWallet(*c, account);
        const QString profile = mainProfileOf(*c, account);
        Db::Tx tx(*c->db);
        // A request with only a gift skips this, so no notice of zero coins is sent. The notice
        // names the sum of both kinds, matching the total that walletJson shows.
        if (coins > 0 || bonus > 0) {
            c->db->run(QStringLiteral("UPDATE d_wallets SET coins = coins + ?, bonus_coins = "
                                      "bonus_coins + ? WHERE account_id = ?"),
                       {coins, bonus, account});
            addNotice(*c, profile, "coins_granted", {}, {}, NoticeExtra{{}, {}, coins + bonus});
        }
        if (gift) {
            // A gift from the service itself earns like any other.
            const qint64 price = *giftPrice(*gift);
            // Earns the same share as a gift from a person: "coffee" costs 10 and earns 5. No
            // wallet is charged and earned_bonus is left alone, so the whole amount counts as
            // payable.
            const double earned = double(price * kSharePercent) / 100.0;
            c->db->run(QStringLiteral("UPDATE d_wallets SET earned = earned + ? WHERE account_id "
                                      "= ?"),
                       {earned, account});
            c->db->run(QStringLiteral("INSERT INTO d_gifts (account_id, gift, coins, earned, "
                                      "from_varnok, at) VALUES (?, ?, ?, ?, 1, ?)"),
                       {account, *gift, price, earned, c->now()});
            addNotice(*c, profile, "varnok_gift", {}, {}, NoticeExtra{{}, *gift, price});
        }
        tx.commit();
        return Reply::none(204);
    });
}

} // namespace

// The one function here that can be called from outside; the others sit in the unnamed namespace.
// A new group of routes has to be called from here to be served.
void addLiveRoutes(Core& core) {
    addLiveStreamRoutes(core);
    addWalletRoutes(core);
    addVerificationRoutes(core);
    addShelfRoutes(core);
    addCreatorDevRoutes(core);
}

} // namespace devsrv::discover
