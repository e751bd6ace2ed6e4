// Discover service: who asks, what they may see, how a reel is written, and media capabilities.
#include "discover.h"

#include "crypto.h"
#include "push_service.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace devsrv::discover {

namespace {

constexpr qint64 kHourMs = 3600LL * 1000;
// The least time a signed media address stays good; capabilityUrl() rounds the end up.
constexpr qint64 kMediaLifeMs = 24 * kHourMs;

// The statuses that count as published. A status added here also needs a decision in visible(),
// which picks among them by the viewer's age.
const char* const kPublished[] = {"approved", "approved_all_ages", "approved_adult", "sensitive"};

QString text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

// Keeps NULL apart from 0, so a reel with no publish time differs from one with the time 0.
std::optional<qint64> optInt(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

// The key of media capabilities, apart from every other use of the server's secret.
QByteArray mediaKey(Core& c) {
    return hmacSha256(c.secret, QByteArrayLiteral("varnok-discover-media"));
}

// Signs the id and the expiry together, so changing either in an address breaks the match. The
// expiry is in seconds, as it stands in the address.
QString mediaMac(Core& c, const QString& id, qint64 expiry) {
    return b64url(hmacSha256(mediaKey(c), id.toUtf8() + '.' + QByteArray::number(expiry)));
}

// Parses without exceptions: malformed or empty text, or JSON of another type, gives an empty
// array, so callers can loop over the result unchecked.
Json strArray(const QString& jsonText) {
    Json j = Json::parse(jsonText.toStdString(), nullptr, false);
    return j.is_array() ? j : Json::array();
}

} // namespace

QString ageBandOf(Core& c, const QString& account) {
    return c.db->scalar(QStringLiteral("SELECT age_band FROM accounts WHERE id = ?"), {account})
        .toString();
}

// Settles which profile of the account is acting. A profile named in the header must belong to the
// account, else 403; without the header it is the oldest one, with rowid breaking ties. The
// profile stays empty when the account has none, so callers must allow for that or use
// profileActor().
Actor actorOf(Core& c, const Ctx& x) {
    Actor a;
    a.account = x.auth.account;
    a.ageBand = ageBandOf(c, a.account);
    const QByteArray named = x.req.header("x-varnok-profile");
    if (!named.isEmpty()) {
        const QString id = QString::fromUtf8(named);
        if (!c.db->exists(
                QStringLiteral("SELECT 1 FROM d_profiles WHERE id = ? AND account_id = ?"),
                {id, a.account}))
            throw Fail{403, "not_your_profile"};
        a.profile = id;
    } else {
        a.profile = text(c.db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE account_id = "
                                                     "? ORDER BY created_at, rowid LIMIT 1"),
                                      {a.account}));
    }
    // Reviews that have come due are settled while a request is handled, so what the caller reads
    // next already shows them as approved.
    promoteDue(c);
    return a;
}

Actor profileActor(Core& c, const Ctx& x) {
    Actor a = actorOf(c, x);
    if (a.profile.isEmpty())
        throw Fail{403, "no_profile"};
    return a;
}

bool ReelRow::published() const {
    for (const char* s : kPublished)
        if (status == QLatin1String(s))
            return true;
    return false;
}

// Zero hours means the reel never expires. The time runs from creation, not from publication: 24
// hours gives createdAt + 86,400,000 ms.
std::optional<qint64> ReelRow::expiresAt() const {
    if (expiresInH == 0)
        return std::nullopt;
    return createdAt + expiresInH * kHourMs;
}

// The join also supplies the owning account, so a reel whose profile row is gone counts as not
// found.
std::optional<ReelRow> loadReel(Core& c, const QString& id) {
    Rows q = c.db->run(
        QStringLiteral("SELECT r.id, r.profile_id, p.account_id, r.kind, r.caption, r.category, "
                       "r.audience, r.status, r.reason, r.decided_by, r.rules, r.appeal, "
                       "r.overlays, r.time_zone, r.duration_ms, r.size, r.photos, r.expires_in_h, "
                       "r.shares, r.created_at, r.sha256, r.comments_off, r.likes_off, "
                       "r.appealable, r.only_me, r.publish_at, r.pinned_at, r.submitted_at, "
                       "r.published_at FROM d_reels r JOIN d_profiles p ON p.id = r.profile_id "
                       "WHERE r.id = ?"),
        {id});
    if (!q.next())
        return std::nullopt;
    ReelRow r;
    // Columns are read by position, and i runs on through all the loops. The SELECT list and the
    // field lists must keep the same order and grouping: texts, integers, the hash, flags, then
    // optional times. A column added in one place only would shift everything after it.
    int i = 0;
    for (QString* f :
         {&r.id, &r.profile, &r.account, &r.kind, &r.caption, &r.category, &r.audience, &r.status,
          &r.reason, &r.decidedBy, &r.rules, &r.appeal, &r.overlays, &r.timeZone})
        *f = text(q.value(i++));
    for (qint64* f : {&r.durationMs, &r.size, &r.photos, &r.expiresInH, &r.shares, &r.createdAt})
        *f = q.value(i++).toLongLong();
    r.sha256 = q.value(i++).toByteArray();
    for (bool* f : {&r.commentsOff, &r.likesOff, &r.appealable, &r.onlyMe})
        *f = q.value(i++).toLongLong() != 0;
    for (std::optional<qint64>* f : {&r.publishAt, &r.pinnedAt, &r.submittedAt, &r.publishedAt})
        *f = optInt(q.value(i++));
    return r;
}

// Tests both directions in one query, so the order of the two profiles does not matter.
bool blockedEitherWay(Core& c, const QString& a, const QString& b) {
    return c.db->exists(QStringLiteral("SELECT 1 FROM d_blocks WHERE (blocker = ? AND blocked = ?) "
                                       "OR (blocker = ? AND blocked = ?)"),
                        {a, b, b, a});
}

bool follows(Core& c, const QString& follower, const QString& followee) {
    return c.db->exists(
        QStringLiteral("SELECT 1 FROM d_follows WHERE follower = ? AND followee = ?"),
        {follower, followee});
}

// The rules for a viewer: a reel must pass every test here. Status and only_me refuse the author
// too; visibleOrOwn() is what lets a profile reach its own hidden reels.
bool visible(Core& c, const Actor& a, const ReelRow& r) {
    if (!r.published() || r.onlyMe)
        return false;
    const qint64 now = c.now();
    // Both ends count to the millisecond: a reel shows from the moment publishAt equals now, and
    // is gone once its end equals now.
    if (r.publishAt && *r.publishAt > now)
        return false;
    if (const auto end = r.expiresAt(); end && *end <= now)
        return false;
    // The direction matters: the viewer must be in the contact list of the author's account, not
    // the other way round.
    if (r.audience == QLatin1String("contacts") &&
        !c.db->exists(
            QStringLiteral("SELECT 1 FROM contacts WHERE account_id = ? AND contact_id = ?"),
            {r.account, a.account}))
        return false;
    const bool privateAuthor =
        c.db->scalar(QStringLiteral("SELECT private FROM d_profiles WHERE id = ?"), {r.profile})
            .toLongLong() != 0;
    // The author's own account sees its reels; others must follow a private author.
    if (privateAuthor && r.account != a.account &&
        (a.profile.isEmpty() || !follows(c, a.profile, r.profile)))
        return false;
    // A block hides reels from both sides. A viewer without a profile has no blocks to look up.
    if (!a.profile.isEmpty() && blockedEitherWay(c, a.profile, r.profile))
        return false;
    // Under 16 only one status is let through, while under 18 two are refused. So a plain
    // "approved" reel is hidden at 15 and shown at 17, and a "sensitive" one shows to neither. A
    // new published status would be hidden from the younger group but shown to the older until it
    // is added below.
    if (a.under16())
        return r.status == QLatin1String("approved_all_ages");
    if (a.under18())
        return r.status != QLatin1String("approved_adult") &&
               r.status != QLatin1String("sensitive");
    return true;
}

// The profile that made the reel gets it in any state; another profile of the same account must
// pass visible() like everyone else. A hidden reel and an unknown id give the same 404, so the
// answer does not tell that a hidden one exists.
ReelRow visibleOrOwn(Core& c, const Actor& a, const QString& id) {
    auto r = loadReel(c, id);
    if (!r || !(r->account == a.account ? r->profile == a.profile || visible(c, a, *r)
                                        : visible(c, a, *r)))
        throw Fail{404, "not_found"};
    return *r;
}

// For actions on a reel that belong to its author. Ownership goes by profile, so a sibling profile
// of the same account gets 404 too.
ReelRow ownReel(Core& c, const Actor& a, const QString& id) {
    auto r = loadReel(c, id);
    if (!r || a.profile.isEmpty() || r->profile != a.profile)
        throw Fail{404, "not_found"};
    return *r;
}

// The public summary of a profile. An unknown id gives an empty object, not an error.
Json card(Core& c, const QString& profileId) {
    Rows q = c.db->run(QStringLiteral("SELECT handle, display_name, bio, photo_media, verified "
                                      "FROM d_profiles WHERE id = ?"),
                       {profileId});
    Json j = Json::object();
    if (!q.next())
        return j;
    j["handle"] = str(text(q.value(0)));
    j["display_name"] = str(text(q.value(1)));
    j["bio"] = str(text(q.value(2)));
    const QString photo = text(q.value(3));
    // Ends the read before the next query; the values needed from the row have been copied by now.
    q.finish();
    if (!photo.isEmpty())
        j["photo_url"] = str(mediaUrl(c, photo));
    j["verified"] =
        c.db->scalar(QStringLiteral("SELECT verified FROM d_profiles WHERE id = ?"), {profileId})
            .toLongLong() != 0;
    return j;
}

// Finds one stored file of a reel by its role and its place within that role; nullopt when there
// is none.
std::optional<QString> mediaOf(Core& c, const QString& reelId, const char* role, int idx) {
    const QVariant id = c.db->scalar(
        QStringLiteral("SELECT id FROM d_media WHERE reel_id = ? AND role = ? AND idx = ?"),
        {reelId, QString::fromLatin1(role), idx});
    if (id.isNull() || !id.isValid())
        return std::nullopt;
    return id.toString();
}

namespace {

// The download capability signs another message than playback, so neither address opens the
// other's route.
QString downloadSigned(const QString& mediaId) {
    return QStringLiteral("download/") + mediaId;
}

// The path carries the plain id while the signature covers signedId, which lets the two routes
// differ. An address lasts between 24 and 25 hours: asked for at 10:20, it ends at 11:00 the next
// day, and so does one asked for at 10:50. The rounding is done in milliseconds, then divided down
// to seconds.
QString capabilityUrl(Core& c, const char* route, const QString& mediaId, const QString& signedId) {
    // Rounded up to the hour: answers within an hour give the same address.
    const qint64 expiry = ((c.now() + kMediaLifeMs + kHourMs - 1) / kHourMs) * kHourMs / 1000;
    return c.baseUrl() + QLatin1String(route) + mediaId + QStringLiteral("?e=") +
           QString::number(expiry) + QStringLiteral("&t=") + mediaMac(c, signedId, expiry);
}

} // namespace

QString mediaUrl(Core& c, const QString& mediaId) {
    return capabilityUrl(c, "/discover/media/", mediaId, mediaId);
}

QString downloadUrl(Core& c, const QString& mediaId) {
    return capabilityUrl(c, "/discover/download/", mediaId, downloadSigned(mediaId));
}

namespace {

// A placeholder cannot stand for a table name, so the name is put into the SQL itself. Pass only
// literals, never text from a request.
qint64 countOf(Core& c, const char* table, const QString& reelId) {
    return c.db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE reel_id = ?")
                     .arg(QString::fromLatin1(table)),
                 {reelId})
        .toLongLong();
}

// False for a viewer without a profile, without asking the database.
bool didOf(Core& c, const char* table, const QString& profile, const QString& reelId) {
    return !profile.isEmpty() &&
           c.db->exists(QStringLiteral("SELECT 1 FROM %1 WHERE profile_id = ? AND reel_id = ?")
                            .arg(QString::fromLatin1(table)),
                        {profile, reelId});
}

} // namespace

// The reel as one viewer sees it; the liked, saved, reposted, following and mine fields depend on
// the actor. It makes no access check, so callers must have passed the reel through visible() or
// an ownership check first.
Json reelJson(Core& c, const Actor& a, const ReelRow& r) {
    // The second test keeps an actor without a profile from ever counting as the author.
    const bool mine = r.profile == a.profile && !a.profile.isEmpty();
    Json j = Json::object();
    j["id"] = str(r.id);
    j["author"] = card(c, r.profile);
    j["caption"] = str(r.caption);
    j["category"] = str(r.category);
    const auto video = mediaOf(c, r.id, "video");
    j["video_url"] = str(video ? mediaUrl(c, *video) : QString());
    if (const auto cover = mediaOf(c, r.id, "cover"))
        j["cover_url"] = str(mediaUrl(c, *cover));
    else
        j["cover_url"] = nullptr;
    j["likes"] = countOf(c, "d_likes", r.id);
    j["liked"] = didOf(c, "d_likes", a.profile, r.id);
    j["following"] = !a.profile.isEmpty() && follows(c, a.profile, r.profile);
    j["mine"] = mine;
    j["sensitive"] = r.status == QLatin1String("sensitive");
    // With comments off, the key is left out for everyone but the author. Comments held back are
    // not counted.
    if (!r.commentsOff || mine)
        j["comments"] =
            c.db->scalar(QStringLiteral("SELECT COUNT(*) FROM d_comments WHERE reel_id = ? AND "
                                        "held = 0"),
                         {r.id})
                .toLongLong();
    j["saves"] = countOf(c, "d_saves", r.id);
    j["shares"] = r.shares;
    j["saved"] = didOf(c, "d_saves", a.profile, r.id);
    const bool allows =
        c.db->scalar(QStringLiteral("SELECT allow_download FROM d_profiles WHERE id = ?"),
                     {r.profile})
            .toLongLong() != 0;
    j["can_download"] = mine || allows;
    j["reposts"] = countOf(c, "d_reposts", r.id);
    j["reposted"] = didOf(c, "d_reposts", a.profile, r.id);
    j["pinned"] = r.pinnedAt.has_value();
    Json photos = Json::array();
    // A photo with no stored row is skipped, so the list can be shorter than r.photos.
    for (int i = 0; i < r.photos; ++i)
        if (const auto p = mediaOf(c, r.id, "photo", i))
            photos.push_back(str(mediaUrl(c, *p)));
    j["photo_urls"] = photos;
    j["comments_off"] = r.commentsOff;
    j["likes_off"] = r.likesOff;
    j["audience"] = str(r.audience);
    if (const auto end = r.expiresAt())
        j["expires_at"] = str(isoUtc(*end));
    else
        j["expires_at"] = nullptr;
    // Broken JSON comes back as a discarded value, which is not an array, so the check below turns
    // it into an empty list before it reaches the answer.
    j["overlays"] = Json::parse(r.overlays.toStdString(), nullptr, false);
    if (!j["overlays"].is_array())
        j["overlays"] = Json::array();
    const QVariant captions =
        c.db->scalar(QStringLiteral("SELECT state FROM d_captions WHERE reel_id = ?"), {r.id});
    j["captions_status"] = str(captions.isValid() && !captions.isNull() ? captions.toString()
                                                                        : QStringLiteral("none"));
    j["sponsored"] = false;
    return j;
}

// The author's own view of a reel. It adds the review status, the reason and the decision, which
// reelJson() does not give to viewers.
Json myReelJson(Core& c, const ReelRow& r) {
    Json j = Json::object();
    j["id"] = str(r.id);
    j["caption"] = str(r.caption);
    j["status"] = str(r.status);
    j["reason"] = str(r.reason);
    if (const auto cover = mediaOf(c, r.id, "cover"))
        j["cover_url"] = str(mediaUrl(c, *cover));
    else
        j["cover_url"] = nullptr;
    j["likes"] = countOf(c, "d_likes", r.id);
    // Rows of d_views that carry a report are not counted as views.
    j["views"] = c.db->scalar(QStringLiteral("SELECT COUNT(*) FROM d_views WHERE reel_id = ? AND "
                                             "report IS NULL"),
                              {r.id})
                     .toLongLong();
    // Present only once somebody or something has decided; promoteDue() writes "auto" here for
    // approvals by time.
    if (!r.decidedBy.isEmpty()) {
        Json d = Json::object();
        d["status"] = str(r.status);
        d["decided_by"] = str(r.decidedBy);
        d["rules"] = strArray(r.rules);
        d["appealable"] = r.appealable;
        if (!r.appeal.isEmpty())
            d["appeal"] = str(r.appeal);
        j["decision"] = d;
    }
    j["only_me"] = r.onlyMe;
    j["comments_off"] = r.commentsOff;
    j["likes_off"] = r.likesOff;
    j["audience"] = str(r.audience);
    // Left out when the reel never expires, where reelJson() sends null.
    if (const auto end = r.expiresAt())
        j["expires_at"] = str(isoUtc(*end));
    return j;
}

namespace {

// The notice kinds each switch of the settings turns off.
const char* switchOf(const QString& kind) {
    // Several kinds can share one switch: turning off "followers" also silences follow requests
    // and accepted follows.
    static const std::pair<const char*, const char*> map[] = {
        {"live", "live"},
        {"follower", "followers"},
        {"follow_request", "followers"},
        {"follow_accepted", "followers"},
        {"like", "likes"},
        {"comment", "comments"},
        {"reply", "comments"},
        {"gift", "gifts"},
        {"varnok_gift", "gifts"},
        {"coins_granted", "gifts"},
        {"repost", "reposts"},
        {"reel_approved", "reviews"},
        {"reel_rejected", "reviews"},
    };
    for (const auto& [k, s] : map)
        if (kind == QLatin1String(k))
            return s;
    // A kind missing from the table has no switch, so addNotice() always stores it.
    return nullptr;
}

} // namespace

// Stores a notice for a profile and wakes its account's devices. Nobody is told of their own
// actions. An empty actor is allowed and marks a notice that no profile caused, such as an
// approval.
void addNotice(Core& c, const QString& profile, const char* kind, const QString& actor,
               const QString& reelId, const NoticeExtra& extra) {
    if (profile.isEmpty() || profile == actor)
        return;
    const QString k = QString::fromLatin1(kind);
    if (const char* sw = switchOf(k)) {
        const Json off =
            strArray(c.db->scalar(QStringLiteral("SELECT notices_off FROM d_profiles WHERE id = ?"),
                                  {profile})
                         .toString());
        // notices_off lists switch names, not kinds, so the comparison is with sw: ["comments"]
        // stops both "comment" and "reply".
        for (const Json& v : off)
            if (v.is_string() && v.get<std::string>() == sw)
                return;
    }
    // Stores absent references as NULL and not as empty text.
    const auto orNull = [](const QString& v) { return v.isEmpty() ? QVariant() : QVariant(v); };
    c.db->run(QStringLiteral("INSERT INTO d_notices (profile_id, kind, actor_id, reel_id, "
                             "live_id, gift, coins, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {profile, k, orNull(actor), orNull(reelId), orNull(extra.liveId), orNull(extra.gift),
               extra.coins, c.now()});
    // Null when no push service is running; the notice is still stored. The wake comes after the
    // insert, so a device that asks at once finds the notice.
    if (c.pushService) {
        const QString account =
            c.db->scalar(QStringLiteral("SELECT account_id FROM d_profiles WHERE id = ?"),
                         {profile})
                .toString();
        if (!account.isEmpty())
            c.pushService->wakeAccount(account, QStringLiteral("d"));
    }
}

// The same choice as actorOf() makes without a header; the two must stay in step, or notices and
// requests would go to different profiles.
QString mainProfileOf(Core& c, const QString& account) {
    return c.db
        ->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE account_id = ? ORDER BY "
                                "created_at, rowid LIMIT 1"),
                 {account})
        .toString();
}

// A comment is held either by holdsForReview() or because it contains a word from the filter of
// the reel's author.
bool holdsComment(Core& c, const ReelRow& reel, const QString& author, const QString& text) {
    if (holdsForReview(c, reel, author))
        return true;
    const Json words =
        strArray(c.db->scalar(QStringLiteral("SELECT comment_filter FROM d_profiles WHERE id = ?"),
                              {reel.profile})
                     .toString());
    // Only the comment is lowered here. Filter words are compared as stored, so they match only
    // when they are in lower case.
    const QString lower = text.toLower();
    // Whole words: split at anything that is not a letter, a digit or "_".
    QStringList tokens;
    QString current;
    // "Buy-now, FREE_stuff!" becomes "buy", "now" and "free_stuff". A filter on "free" does not
    // hold it, since a word must match whole.
    for (const QChar ch : lower) {
        if (ch.isLetterOrNumber() || ch == QLatin1Char('_')) {
            current += ch;
        } else if (!current.isEmpty()) {
            tokens << current;
            current.clear();
        }
    }
    // The loop closes a word at the separator after it, so a word that ends the text is still open
    // here.
    if (!current.isEmpty())
        tokens << current;
    for (const Json& w : words)
        if (w.is_string() && tokens.contains(QString::fromStdString(w.get<std::string>())))
            return true;
    return false;
}

// Approves the reels that have waited in screening long enough; does nothing when no delay is set.
// With a delay of 3 and a clock at 10,000 ms, those submitted at 7,000 ms or earlier are due.
void promoteDue(Core& c) {
    const auto after = c.cfg.discoverReviewAfterS;
    if (!after)
        return;
    const qint64 due = c.now() - *after * 1000;
    Rows q = c.db->run(QStringLiteral("SELECT id, profile_id FROM d_reels WHERE status = "
                                      "'screening' AND submitted_at <= ?"),
                       {due});
    // The rows are gathered and the query finished first, because the loop below updates the same
    // table and the very status the query selects on.
    QList<QPair<QString, QString>> ready;
    while (q.next())
        ready.append({q.value(0).toString(), q.value(1).toString()});
    q.finish();
    for (const auto& [id, profile] : ready) {
        // A reel scheduled for later keeps that later time as its publication, others get now.
        // COALESCE is needed because SQLite's MAX() of several values is NULL as soon as one of
        // them is NULL.
        c.db->run(QStringLiteral("UPDATE d_reels SET status = 'approved', decided_by = 'auto', "
                                 "published_at = MAX(?, COALESCE(publish_at, 0)) WHERE id = ?"),
                  {c.now(), id});
        addNotice(c, profile, "reel_approved", QString(), id);
    }
}

namespace {

// A stored medium behind a signed address; a download names its file for saving.
Reply capabilityReply(Core& c, Ctx& x, bool download) {
    const QString id = x.param("id");
    const QString e = x.req.query.queryItemValue(QStringLiteral("e"));
    const QString t = x.req.query.queryItemValue(QStringLiteral("t"));
    bool ok = false;
    const qint64 expiry = e.toLongLong(&ok);
    // Rebuilds the signature from the id and expiry in the request and the kind of route. A
    // playback address used for a download therefore fails here.
    const QByteArray want = mediaMac(c, download ? downloadSigned(id) : id, expiry).toLatin1();
    // The comparison takes equally long wherever the texts differ, so timing does not show how
    // much of a guess was right.
    if (!ok || !constantTimeEqual(t.toLatin1(), want))
        throw Fail{403, "forbidden"};
    // The expiry is covered by the signature, so it can be relied on from here. It is in seconds
    // and the clock in milliseconds.
    if (expiry * 1000 <= c.now())
        throw Fail{403, "expired"};
    Rows q =
        c.db->run(QStringLiteral("SELECT content_type, reel_id FROM d_media WHERE id = ?"), {id});
    const bool known = q.next();
    const QString type = known ? q.value(0).toString() : QString();
    const QString reel = known ? q.value(1).toString() : QString();
    q.finish();
    QFile file(QDir(c.mediaDir).filePath(QStringLiteral("d-") + id));
    // A missing row, an empty content type and a missing file all give the same 404.
    if (!known || type.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw Fail{404, "not_found"};
    // Passes on the Range header, so a player can fetch part of a video and seek in it.
    Reply r = rangedReply(file, x.req.header("range"));
    r.contentType = type.toLatin1();
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("private, max-age=3600")));
    if (download) {
        // Only these characters reach the header, so no id can end the quoted name early.
        QString name = reel;
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
        r.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                   "attachment; filename=\"varnok-" + name.toLatin1() + ".mp4\""));
    }
    return r;
}

} // namespace

// Guard::None, because the signed address is itself the permission, and a player can open it
// without sending credentials. The handlers keep a pointer to Core, which must outlive the routes.
void addMediaCapabilityRoute(Core& core) {
    Core* c = &core;
    core.add(
        "GET", "/discover/media/{id}", Guard::None,
        [c](Ctx& x) { return capabilityReply(*c, x, false); }, false);
    core.add(
        "GET", "/discover/download/{id}", Guard::None,
        [c](Ctx& x) { return capabilityReply(*c, x, true); }, false);
}

// Where a medium lies on disk. capabilityReply() builds the same "d-" name for reading, so a
// change here must be made there too.
QString mediaPath(Core& c, const QString& mediaId) {
    return QDir(c.mediaDir).filePath(QStringLiteral("d-") + mediaId);
}

} // namespace devsrv::discover
