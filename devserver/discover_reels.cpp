// Discover reels: feeds, one reel and what viewers do with it, own reels, publishing and views.
#include "discover.h"
#include "util.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace devsrv::discover {

namespace {

// Registers the HTTP routes through which reels are created, reviewed, listed and reacted to, with
// the helpers they share. A reel starts as a draft row, later requests add its media files,
// submitting moves it to screening, and a decision sets its status and publishing time. Listing
// routes go the other way: they load rows from the database, drop what the viewer may not see and
// turn the rest into JSON. Apart from compiled patterns, the handlers keep no state between
// requests: rows live in the database and media bytes in files named after d_media ids. Refusals
// are thrown, either by badRequest or as a Fail with a status and a code.
constexpr int kPage = 10;
// Upload limits in bytes, 10 MiB for one photo and 5 MiB for a cover. The handlers compare with
// ">", so a body of exactly the limit is still accepted.
constexpr qint64 kPhotoMax = 10LL * 1024 * 1024;
constexpr qint64 kCoverMax = 5LL * 1024 * 1024;

// The accepted category values. They are stored as written here, and search matches its query
// against them, so renaming one leaves older rows with the former word.
const char* const kCategories[] = {"everyday", "humor", "music",   "sport", "food",   "travel",
                                   "learning", "tech",  "animals", "art",   "nature", "fashion"};
const char* const kReportReasons[] = {"R1.2", "R1.4", "R1.3", "R1.6", "R1.1", "R1.5",
                                      "R2.1", "R2.2", "R2.3", "R2.4", "spam", "other"};

// Exact, case-sensitive match against an array of C strings. The list is taken by reference so
// that it keeps its array type and the loop knows where it ends; passing a bare pointer would not
// compile.
bool oneOf(const QString& v, const auto& list) {
    for (const char* s : list)
        if (v == QLatin1String(s))
            return true;
    return false;
}

// Published reels, newest published first, ties by id.
QList<ReelRow> publishedReels(Core& c) {
    // A reel without a publishing time sorts by its creation time. This list knows nothing of the
    // viewer, so each caller has to apply visible() and its own filters.
    Rows q = c.db->run(QStringLiteral("SELECT id FROM d_reels WHERE status IN ('approved', "
                                      "'approved_all_ages', 'approved_adult', 'sensitive') "
                                      "ORDER BY COALESCE(published_at, created_at) DESC, id"));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    // The ids are read out and the statement is closed before loadReel runs queries of its own. A
    // row that can no longer be loaded is skipped.
    q.finish();
    QList<ReelRow> out;
    for (const QString& id : ids)
        if (auto r = loadReel(c, id))
            out << *r;
    return out;
}

// An absent or empty offset means the first page. Text such as "abc", a negative number or one too
// large for 64 bits is refused instead of being read as 0.
qint64 offsetOf(const Ctx& x) {
    const QString v = x.req.query.queryItemValue(QStringLiteral("offset"));
    if (v.isEmpty())
        return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < 0)
        badRequest();
    return n;
}

// Cuts one page out of a list that is already filtered and sorted. With 25 rows, offset 10 gives
// rows 10 to 19 and next_offset 20, and offset 20 gives rows 20 to 24 and no next_offset, which
// tells the client to stop. An offset at or past the end gives an empty list.
Json page(Core& c, const Actor& a, const QList<ReelRow>& rows, qint64 offset) {
    Json reels = Json::array();
    for (qint64 i = offset; i < rows.size() && i < offset + kPage; ++i)
        reels.push_back(reelJson(c, a, rows.at(i)));
    Json j = Json::object();
    j["reels"] = reels;
    if (offset + kPage < rows.size())
        j["next_offset"] = offset + kPage;
    return j;
}

// When a profile the follower follows first reposted the reel; null when none did.
QVariant firstFollowedRepost(Core& c, const QString& follower, const QString& reelId) {
    // MIN over no matching rows still returns one row holding NULL, so callers must test isNull()
    // and not read the value as a time of 0.
    return c.db->scalar(QStringLiteral("SELECT MIN(r.at) FROM d_reposts r JOIN d_follows f ON "
                                       "f.followee = r.profile_id WHERE f.follower = ? AND "
                                       "r.reel_id = ?"),
                        {follower, reelId});
}

// Compares accounts and not profiles, so it also works for an actor who has no profile yet.
bool ownAccount(const Actor& a, const ReelRow& r) {
    return r.account == a.account;
}

// Idempotent on and off of one of the actor's marks on a reel.
Reply toggle(Core& c, Ctx& x, const char* table, const char* key, bool on, const char* notice) {
    // Reposts take their actor from profileActor, while likes and saves use actorOf and rely on
    // the empty-profile check below, which answers 403.
    const Actor a = (QString::fromLatin1(table) == QLatin1String("d_reposts")) ? profileActor(c, x)
                                                                               : actorOf(c, x);
    const ReelRow r = visibleOrOwn(c, a, x.param("id"));
    if (a.profile.isEmpty())
        throw Fail{403, "no_profile"};
    // Turning likes off stops new likes from everyone but the author. Removal is not checked, so a
    // like given earlier can still be taken back.
    if (on && QString::fromLatin1(table) == QLatin1String("d_likes") && r.likesOff &&
        r.profile != a.profile)
        throw Fail{403, "likes_off"};
    if (on && QString::fromLatin1(table) == QLatin1String("d_reposts") && r.profile == a.profile)
        badRequest();
    // SQL cannot bind a table name as a parameter, so it is spliced into the text. That is why
    // table must come from the fixed list in addReelRoutes and never from the request.
    const QString t = QString::fromLatin1(table);
    if (on) {
        // A repeated "on" is ignored and keeps the first time, which the lists of marked reels
        // sort by. This relies on the table having a unique key over profile and reel.
        c.db->run(QStringLiteral("INSERT OR IGNORE INTO %1 (profile_id, reel_id, at) VALUES (?, ?, "
                                 "?)")
                      .arg(t),
                  {a.profile, r.id, c.now()});
        // One notice per actor and reel, however often it is switched.
        if (notice && c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_acted (profile_id, "
                                               "reel_id, kind) VALUES (?, ?, ?)"),
                                {a.profile, r.id, QString::fromLatin1(notice)})
                              .numRowsAffected() > 0)
            addNotice(c, r.profile, notice, a.profile, r.id);
    } else {
        // Removing a mark leaves its d_acted row in place. Like, unlike and like again therefore
        // inserts into d_acted once, and the author hears of it once.
        c.db->run(QStringLiteral("DELETE FROM %1 WHERE profile_id = ? AND reel_id = ?").arg(t),
                  {a.profile, r.id});
    }
    // The count is read after the change, so the answer already includes the actor's own mark or
    // its removal.
    Json j = Json::object();
    j[key] =
        c.db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE reel_id = ?").arg(t), {r.id})
            .toLongLong();
    return Reply::json(200, j);
}

// Accepts a hash sign and six hex digits, such as "#1A2b3C"; the short form "#FFF" fails. The
// pattern has no anchors of its own, so it depends on fullMatch to cover the entire string.
bool isHexColor(const std::string& s) {
    static const QRegularExpression re(QStringLiteral("#[0-9A-Fa-f]{6}"));
    return fullMatch(re, QString::fromStdString(s));
}

// Reads a required number from 0 to 1, both ends included; the integers 0 and 1 count as numbers
// too. The range test is written as a negation so that NaN, which fails every comparison, is
// refused as well.
double num01(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number())
        badRequest();
    const double v = it->get<double>();
    if (!(v >= 0 && v <= 1))
        badRequest();
    return v;
}

// The overlays as the client sent them, checked and stored as JSON text.
QString checkOverlays(const Json& list) {
    // At most five overlays, and an empty list is fine. One bad overlay refuses the whole
    // description, so the stored text holds nothing unchecked when it is read back.
    if (!list.is_array() || list.size() > 5)
        badRequest();
    for (const Json& o : list) {
        if (!o.is_object())
            badRequest();
        // Unknown keys are refused because the list is stored whole: an extra key would otherwise
        // end up in the database.
        for (const auto& [k, v] : o.items())
            if (k != "text" && k != "x" && k != "y" && k != "size" && k != "color" &&
                k != "start_ms" && k != "end_ms")
                badRequest();
        // The length is counted in UTF-16 units, so an emoji outside the basic plane uses two of
        // the 100.
        if (reqStr(o, "text").size() > 100)
            badRequest();
        num01(o, "x");
        num01(o, "y");
        const QString size = reqStr(o, "size");
        if (size != QLatin1String("small") && size != QLatin1String("medium") &&
            size != QLatin1String("large"))
            badRequest();
        if (!isHexColor(reqStr(o, "color").toStdString()))
            badRequest();
        const qint64 start = reqInt(o, "start_ms");
        const qint64 end = reqInt(o, "end_ms");
        // An overlay may start and end at the same millisecond, but it may not end before it
        // starts.
        if (start < 0 || start > end)
            badRequest();
    }
    return QString::fromStdString(list.dump());
}

// A UTC time "YYYY-MM-DDTHH:MM:SS[.fff]Z".
std::optional<qint64> utcTime(const QString& text) {
    // The pattern fixes the form, including the closing Z, so a time with another offset or with
    // none is refused. It cannot judge the calendar: "2025-02-30T10:00:00Z" passes here and is
    // caught by isValid below.
    static const QRegularExpression re(
        QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{1,6})?Z"));
    if (!fullMatch(re, text))
        return std::nullopt;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

// A checked description, ready to be stored. The defaults matter for the fields a kind does not
// use: a video keeps photos at 0, and a photo set keeps a duration and size of 0, an empty digest
// and "[]" as its overlays.
struct Description {
    QString kind = QStringLiteral("video"), caption, category, audience, overlays = "[]", zone;
    qint64 durationMs = 0, size = 0, photos = 0, expiresInH = 0;
    QByteArray sha256;
    bool commentsOff = false, likesOff = false;
    std::optional<qint64> publishAt;
};

// Turns the request body into a Description or throws. The mere presence of "kind" selects the
// photo form, so a video must leave the key out: {"kind": "video"} is held to the photo keys and
// then refused for its value.
Description readDescription(Core& c, const Json& b) {
    Description d;
    const bool photos = b.contains("kind");
    static const char* const videoKeys[] = {
        "caption",   "category", "duration_ms",  "size",     "sha256",     "comments_off",
        "likes_off", "audience", "expires_in_h", "overlays", "publish_at", "time_zone"};
    static const char* const photoKeys[] = {"kind",         "photos",    "caption",  "category",
                                            "comments_off", "likes_off", "audience", "expires_in_h",
                                            "publish_at",   "time_zone"};
    // Checking against the key list of the chosen form also keeps the two forms apart: a photo set
    // cannot carry overlays or a digest, and a video cannot carry a photo count.
    for (const auto& [k, v] : b.items()) {
        const QString key = QString::fromStdString(k);
        if (!(photos ? oneOf(key, photoKeys) : oneOf(key, videoKeys)))
            badRequest();
    }
    d.caption = reqStr(b, "caption");
    if (d.caption.size() > 300)
        badRequest();
    d.category = reqStr(b, "category");
    if (!oneOf(d.category, kCategories))
        badRequest();
    d.audience = reqStr(b, "audience");
    if (d.audience != QLatin1String("everyone") && d.audience != QLatin1String("contacts"))
        badRequest();
    d.expiresInH = reqInt(b, "expires_in_h");
    // Lifetime in hours: 0, one day or seven days (168 = 7 * 24). Other values are refused, not
    // rounded.
    if (d.expiresInH != 0 && d.expiresInH != 24 && d.expiresInH != 168)
        badRequest();
    // These flags may be left out or be true; an explicit false is refused. Presence alone can
    // therefore stand for the value in the two assignments that follow.
    for (const char* key : {"comments_off", "likes_off"})
        if (b.contains(key) && !reqBool(b, key))
            badRequest();
    d.commentsOff = b.contains("comments_off");
    d.likesOff = b.contains("likes_off");
    if (photos) {
        if (reqStr(b, "kind") != QLatin1String("photos"))
            badRequest();
        d.kind = QStringLiteral("photos");
        d.photos = reqInt(b, "photos");
        if (d.photos < 1 || d.photos > 10)
            badRequest();
    } else {
        d.durationMs = reqInt(b, "duration_ms");
        d.size = reqInt(b, "size");
        if (d.durationMs < 1 || d.durationMs > 60000 || d.size < 1)
            badRequest();
        // Too large gets its own 413 here, on the declared size, so a client learns of it before
        // it uploads anything.
        if (d.size > c.cfg.maxReelBytes)
            throw Fail{413, "too_large"};
        // A SHA-256 digest is 32 bytes once decoded. The video upload is later compared with it.
        d.sha256 = reqB64(b, "sha256");
        if (d.sha256.size() != 32)
            badRequest();
        if (b.contains("overlays"))
            d.overlays = checkOverlays(b["overlays"]);
    }
    // The two scheduling keys come together or not at all: the comparison is true when exactly one
    // of them is present.
    if (b.contains("publish_at") != b.contains("time_zone"))
        badRequest();
    if (b.contains("publish_at")) {
        const auto at = utcTime(reqStr(b, "publish_at"));
        d.zone = reqStr(b, "time_zone");
        // Checks the shape only, a word with up to two further parts, as in "Europe/Berlin" or
        // "America/Argentina/Buenos_Aires". The zone is not looked up, and publish_at is already
        // in UTC, so it does not shift the time.
        static const QRegularExpression zone(
            QStringLiteral("[A-Za-z]+(?:/[A-Za-z0-9_+\\-]+){0,2}|UTC"));
        if (!fullMatch(zone, d.zone))
            badRequest();
        const qint64 now = c.now();
        // The time must be more than one minute and at most 90 days ahead; exactly 60000 ms from
        // now is still refused. A time that utcTime could not read gets the same code. The LL
        // suffix is needed because 90 days are 7,776,000,000 ms, more than a 32-bit int holds.
        if (!at || *at <= now + 60000 || *at > now + 90LL * 24 * 3600 * 1000)
            throw Fail{400, "bad_schedule"};
        d.publishAt = at;
    }
    return d;
}

// The gate for uploads and submitting. Once a reel has left "draft" these answer 409, so the media
// that went into screening cannot be swapped through them.
ReelRow ownDraft(Core& c, const Actor& a, const QString& id) {
    ReelRow r = ownReel(c, a, id);
    if (r.status != QLatin1String("draft"))
        throw Fail{409, "already_submitted"};
    return r;
}

void storeMedium(Core& c, const ReelRow& r, const char* role, int idx, const QByteArray& body,
                 const char* type) {
    // Each reel, role and index is a slot with room for one medium, so a new upload first removes
    // the file and row it replaces. This lets a client repeat an upload while the reel is a draft.
    if (const auto old = mediaOf(c, r.id, role, idx)) {
        QFile::remove(mediaPath(c, *old));
        c.db->run(QStringLiteral("DELETE FROM d_media WHERE id = ?"), {*old});
    }
    // A replacement gets a fresh id and so a new path, and does not reuse the old file's name.
    const QString id = newUuid();
    QFile f(mediaPath(c, id));
    // The file is written before its row is inserted, so a failed open or short write throws
    // without leaving a row that points to a missing file. Submitting looks for these rows, not
    // for the files.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(body) != body.size())
        throw Fail{500, "internal"};
    f.close();
    c.db->run(QStringLiteral("INSERT INTO d_media (id, reel_id, profile_id, role, idx, "
                             "content_type, size, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {id, r.id, r.profile, QString::fromLatin1(role), idx, QString::fromLatin1(type),
               body.size(), c.now()});
}

// The visible reels the actor marked in a table, newest mark first.
QList<ReelRow> markedReels(Core& c, const Actor& a, const char* table, const QString& profile) {
    // The marks belong to profile while visibility is judged for the actor. These differ when
    // someone looks at another profile's reposts. Marks set in the same millisecond are ordered by
    // rowid, latest first.
    Rows q = c.db->run(QStringLiteral("SELECT reel_id FROM %1 WHERE profile_id = ? ORDER BY at "
                                      "DESC, rowid DESC")
                           .arg(QLatin1String(table)),
                       {profile});
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    q.finish();
    QList<ReelRow> out;
    // A mark outlives a reel's visibility, so each reel is checked again on reading and may come
    // back to the list when it is visible again.
    for (const QString& id : ids)
        if (auto r = loadReel(c, id); r && visible(c, a, *r))
            out << *r;
    return out;
}

// A query value with "+" read as a space, as forms write it.
QString formValue(const Ctx& x, const char* key) {
    // The value is fetched still encoded, because after decoding a typed plus ("%2B") and a form's
    // space ("+") would look the same. For example "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c".
    QString raw = x.req.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyEncoded);
    raw.replace(QLatin1Char('+'), QStringLiteral("%20"));
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

} // namespace

// Removes a reel with its files and dependent rows. It opens no transaction itself; the delete
// route wraps the call in one so that the row deletions take effect together.
void deleteReelRows(Core& c, const QString& id) {
    // The media ids have to be read before d_media is emptied, since the file paths are derived
    // from them.
    Rows media = c.db->run(QStringLiteral("SELECT id FROM d_media WHERE reel_id = ?"), {id});
    QStringList files;
    while (media.next())
        files << media.value(0).toString();
    media.finish();
    for (const QString& m : files)
        QFile::remove(mediaPath(c, m));
    // A new table that refers to reels by reel_id needs an entry here, or its rows stay behind.
    // Rows in d_reports are not in the list and outlive the reel.
    for (const char* table :
         {"d_media", "d_likes", "d_saves", "d_reposts", "d_comments", "d_captions",
          "d_caption_jobs", "d_not_interested", "d_views", "d_acted", "d_shelf_reels"})
        c.db->run(QStringLiteral("DELETE FROM %1 WHERE reel_id = ?").arg(QLatin1String(table)),
                  {id});
    c.db->run(QStringLiteral("DELETE FROM d_reels WHERE id = ?"), {id});
}

// Looks at the three leading bytes only and does not decode the image. The size test must come
// first to keep the indexing in range, and the casts are needed because a signed char holding 0xFF
// would compare as -1.
bool isJpeg(const QByteArray& b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
           static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

// Ignores letter case and parameters, so "Image/JPEG; q=1" matches "image/jpeg". The type argument
// must itself be lower case, since only the header is lowered.
bool contentTypeIs(const Ctx& x, const char* type) {
    QByteArray t = x.req.header("content-type").toLower();
    const qsizetype semi = t.indexOf(';');
    if (semi >= 0)
        t.truncate(semi);
    return t.trimmed() == type;
}

void addReelRoutes(Core& core) {
    // The handlers run long after this function has returned, so they capture this pointer by
    // value. The Core must outlive the routes registered on it.
    Core* c = &core;

    core.add("GET", "/discover/v1/feed", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const qint64 offset = offsetOf(x);
        const QString tab = x.req.query.queryItemValue(QStringLiteral("tab"));
        QList<ReelRow> rows;
        // The following feed orders by when a reel reached it: its publishing for a followed
        // author, else the first repost by a followed profile.
        QList<std::pair<qint64, ReelRow>> timed;
        for (const ReelRow& r : publishedReels(*c)) {
            // The viewer's own reels stay out of both feeds, and reels that carry an ad are left
            // to the sponsored slot.
            if (ownAccount(a, r) || !visible(*c, a, r) || carriesAd(*c, r.id))
                continue;
            // Only "following" is special; any other tab value, or none, gives the general feed.
            // An actor without a profile follows nobody and gets an empty list.
            if (tab == QLatin1String("following")) {
                if (a.profile.isEmpty())
                    continue;
                // A followed author's publishing time wins even if someone also reposted the reel.
                // Say a followed author publishes at 200, and a reel published at 100 by a
                // stranger is reposted by a followed profile at 300: the stranger's reel comes
                // first.
                if (follows(*c, a.profile, r.profile)) {
                    timed.append({r.publishedAt.value_or(r.createdAt), r});
                } else if (const QVariant at = firstFollowedRepost(*c, a.profile, r.id);
                           !at.isNull()) {
                    timed.append({at.toLongLong(), r});
                }
                continue;
            }
            // Reached by the general feed alone, because the branch above ends in continue. A reel
            // marked as not interesting can thus still appear under "following".
            if (!a.profile.isEmpty() &&
                c->db->exists(QStringLiteral("SELECT 1 FROM d_not_interested WHERE "
                                             "profile_id = ? AND reel_id = ?"),
                              {a.profile, r.id}))
                continue;
            rows << r;
        }
        // The sort is stable, so reels with equal times keep the order publishedReels gave them,
        // and paging does not shuffle them between requests. For the general feed timed is empty
        // and this adds nothing.
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto& l, const auto& r) { return l.first > r.first; });
        for (const auto& [at, r] : timed)
            rows << r;
        Json answer = page(*c, a, rows, offset);
        // One sponsored reel after the 4th organic one, or the last on a shorter page; it does
        // not count toward the offset.
        if (tab != QLatin1String("following") &&
            x.req.query.queryItemValue(QStringLiteral("ads")) == QLatin1String("1")) {
            // A reference into the answer, so the insert below changes what is sent. It happens
            // after page() has set next_offset: a page of ten goes out with eleven reels, yet the
            // next offset still moves by ten.
            Json& reels = answer["reels"];
            QStringList onPage;
            for (const Json& r : reels)
                onPage << QString::fromStdString(r.value("id", ""));
            if (auto ad =
                    sponsoredReel(*c, a, x.req.query.queryItemValue(QStringLiteral("country")),
                                  x.req.query.queryItemValue(QStringLiteral("lang")), onPage))
                reels.insert(reels.begin() +
                                 static_cast<std::ptrdiff_t>(std::min<size_t>(4, reels.size())),
                             *ad);
        }
        return Reply::json(200, answer);
    });

    core.add("GET", "/discover/v1/reels/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        return Reply::json(200, reelJson(*c, a, visibleOrOwn(*c, a, x.param("id"))));
    });

    // One row per kind of mark: the last path segment, the table, the key under which the new
    // count is returned, and the notice kind. A null notice, as for saves, means the author is not
    // told.
    struct Mark {
        const char* path;
        const char* table;
        const char* key;
        const char* notice;
    };
    for (const Mark m :
         {Mark{"like", "d_likes", "likes", "like"}, Mark{"save", "d_saves", "saves", nullptr},
          Mark{"repost", "d_reposts", "reposts", "repost"}}) {
        const QByteArray path = "/discover/v1/reels/{id}/" + QByteArray(m.path);
        // The Mark is captured by value because the loop variable is gone when a request arrives.
        // Its pointers refer to string literals, which stay valid.
        core.add("POST", path.constData(), Guard::Bearer,
                 [c, m](Ctx& x) { return toggle(*c, x, m.table, m.key, true, m.notice); });
        core.add("DELETE", path.constData(), Guard::Bearer,
                 [c, m](Ctx& x) { return toggle(*c, x, m.table, m.key, false, m.notice); });
    }

    core.add("POST", "/discover/v1/reels/{id}/share", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const ReelRow r = visibleOrOwn(*c, a, x.param("id"));
        const QString to = reqStr(x.body, "to");
        if (to != QLatin1String("chat") && to != QLatin1String("external"))
            badRequest();
        // Counts every request, including repeated ones by the same viewer. The addition is done
        // inside the statement, so no count read earlier can be written back.
        c->db->run(QStringLiteral("UPDATE d_reels SET shares = shares + 1 WHERE id = ?"), {r.id});
        const QString handle =
            c->db->scalar(QStringLiteral("SELECT handle FROM d_profiles WHERE id = ?"), {r.profile})
                .toString();
        Json j = Json::object();
        // The arg call with several strings fills all places in one pass, so a percent sign in a
        // handle is not taken for another placeholder.
        j["link"] =
            str(QStringLiteral("https://%1/r/%2?reel=%3").arg(c->cfg.webHost, handle, r.id));
        return Reply::json(200, j);
    });

    core.add("GET", "/discover/v1/reels/{id}/download", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const ReelRow r = visibleOrOwn(*c, a, x.param("id"));
        // The test for an empty profile keeps an actor without one from being matched as an
        // author. Authors may download their reel whatever their allow_download setting says.
        const bool mine = !a.profile.isEmpty() && r.profile == a.profile;
        const bool allowed =
            mine || c->db->scalar(QStringLiteral("SELECT allow_download FROM d_profiles WHERE "
                                                 "id = ?"),
                                  {r.profile})
                            .toLongLong() != 0;
        const auto video = mediaOf(*c, r.id, "video");
        // A photo set, a reel without a stored video and a forbidden download share one answer, so
        // the client cannot tell them apart.
        if (!allowed || r.kind != QLatin1String("video") || !video)
            throw Fail{403, "not_allowed"};
        Json j = Json::object();
        j["url"] = str(downloadUrl(*c, *video));
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/reels/{id}/report", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const ReelRow r = visibleOrOwn(*c, a, x.param("id"));
        const QString reason = reqStr(x.body, "reason");
        if (!oneOf(reason, kReportReasons))
            badRequest();
        // Each report adds a row, also when the same viewer repeats it. The table is shared with
        // appeals, and subject tells the two apart.
        c->db->run(QStringLiteral("INSERT INTO d_reports (subject, subject_id, profile_id, reason, "
                                  "at) VALUES ('reel', ?, ?, ?, ?)"),
                   {r.id, a.profile, reason, c->now()});
        return Reply::none(204);
    });

    core.add("POST", "/discover/v1/reels/{id}/not-interested", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const ReelRow r = visibleOrOwn(*c, a, x.param("id"));
        // Repeating the request changes nothing. The mark affects the general feed; search does
        // not consult it.
        c->db->run(QStringLiteral("INSERT OR IGNORE INTO d_not_interested (profile_id, reel_id) "
                                  "VALUES (?, ?)"),
                   {a.profile, r.id});
        return Reply::none(204);
    });

    core.add("GET", "/discover/v1/search", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString q = formValue(x, "q").trimmed();
        constexpr int kMost = 20;
        Json profiles = Json::array();
        Json reels = Json::array();
        // A blank query returns two empty lists instead of matching everything, since every string
        // contains the empty one. A sponsored card may still be added below.
        if (!q.isEmpty()) {
            Rows found = c->db->run(QStringLiteral("SELECT id, handle, display_name FROM "
                                                   "d_profiles WHERE searchable = 1 ORDER BY "
                                                   "created_at, rowid"));
            QStringList ids;
            // Matching is done here and not with LIKE, so "%" and "_" in the query are ordinary
            // characters and letter case is also ignored beyond ASCII, where SQLite's LIKE would
            // not by default.
            while (found.next())
                if (found.value(1).toString().contains(q, Qt::CaseInsensitive) ||
                    found.value(2).toString().contains(q, Qt::CaseInsensitive))
                    ids << found.value(0).toString();
            found.finish();
            for (const QString& id : ids) {
                // The limit counts accepted results, so a blocked profile does not use up one of
                // the 20 places. Profiles come oldest first.
                if (profiles.size() >= kMost)
                    break;
                if (a.profile.isEmpty() || !blockedEitherWay(*c, a.profile, id))
                    profiles.push_back(card(*c, id));
            }
            for (const ReelRow& r : publishedReels(*c)) {
                if (reels.size() >= kMost)
                    break;
                // Unlike the feeds, search does not leave out the viewer's own reels.
                if (visible(*c, a, r) && (r.caption.contains(q, Qt::CaseInsensitive) ||
                                          r.category.contains(q, Qt::CaseInsensitive)))
                    reels.push_back(reelJson(*c, a, r));
            }
        }
        Json j = Json::object();
        j["profiles"] = profiles;
        j["reels"] = reels;
        if (x.req.query.queryItemValue(QStringLiteral("ads")) == QLatin1String("1"))
            if (auto ad =
                    sponsoredReel(*c, a, x.req.query.queryItemValue(QStringLiteral("country")),
                                  x.req.query.queryItemValue(QStringLiteral("lang")), {}))
                j["sponsored_card"] = *ad;
        return Reply::json(200, j);
    });

    for (const auto& [path, table] : {std::pair{"/discover/v1/me/liked", "d_likes"},
                                      std::pair{"/discover/v1/me/saved", "d_saves"}}) {
        const char* t = table;
        core.add("GET", path, Guard::Bearer, [c, t](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const qint64 offset = offsetOf(x);
            // Without a profile there can be no marks, so the answer is an ordinary empty page and
            // not an error.
            if (a.profile.isEmpty())
                return Reply::json(200, page(*c, a, {}, offset));
            return Reply::json(200, page(*c, a, markedReels(*c, a, t, a.profile), offset));
        });
    }

    core.add("GET", "/discover/v1/profiles/{h}/reposts", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString id = profileIdOf(*c, a, x.param("h"));
        Json reels = Json::array();
        // A locked profile answers with an empty list, the same as one that has reposted nothing
        // visible.
        if (!profileLocked(*c, a, id))
            for (const ReelRow& r : markedReels(*c, a, "d_reposts", id))
                reels.push_back(reelJson(*c, a, r));
        Json j = Json::object();
        j["reels"] = reels;
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/reels/{id}/appeal", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const ReelRow r = ownReel(*c, a, x.param("id"));
        // Together with the required text below, a size of one means the body holds that key and
        // no other.
        if (x.body.size() != 1)
            badRequest();
        const QString text = reqStr(x.body, "text");
        // Blank text is judged after trimming, but the limit of 1000 applies to the text as sent,
        // which is also how it is stored.
        if (text.trimmed().isEmpty() || text.size() > 1000)
            badRequest();
        // Checked before appealable, so a second appeal is told that one exists even if the reel
        // can no longer be appealed.
        if (!r.appeal.isEmpty())
            throw Fail{409, "appeal_exists"};
        if (!r.appealable)
            throw Fail{409, "not_appealable"};
        // The open flag on the reel and the report row with the appeal text belong together; the
        // transaction keeps one from being stored without the other.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("UPDATE d_reels SET appeal = 'open' WHERE id = ?"), {r.id});
        c->db->run(QStringLiteral("INSERT INTO d_reports (subject, subject_id, profile_id, reason, "
                                  "at) VALUES ('appeal', ?, ?, ?, ?)"),
                   {r.id, a.profile, text, c->now()});
        tx.commit();
        return Reply::none(204);
    });

    core.add("GET", "/discover/v1/me/reels", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        // No status filter here: authors also see drafts, reels in screening and rejected ones, in
        // order of creation and not of publishing.
        Rows q = c->db->run(QStringLiteral("SELECT id FROM d_reels WHERE profile_id = ? ORDER BY "
                                           "created_at DESC, id"),
                            {a.profile});
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        q.finish();
        Json reels = Json::array();
        for (const QString& id : ids)
            if (auto r = loadReel(*c, id))
                reels.push_back(myReelJson(*c, *r));
        Json j = Json::object();
        j["reels"] = reels;
        return Reply::json(200, j);
    });

    core.add("DELETE", "/discover/v1/reels/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const ReelRow r = ownReel(*c, a, x.param("id"));
        Db::Tx tx(*c->db);
        deleteReelRows(*c, r.id);
        tx.commit();
        return Reply::none(204);
    });

    core.add("PUT", "/discover/v1/reels/{id}/choices", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const ReelRow r = ownReel(*c, a, x.param("id"));
        for (const auto& [k, v] : x.body.items())
            if ((k != "comments_off" && k != "likes_off") || !v.is_boolean())
                badRequest();
        // Starting from the stored values lets a client send just one of the two keys and leave
        // the other as it is. Here false is a valid value, which the create request refuses.
        bool commentsOff = r.commentsOff, likesOff = r.likesOff;
        if (x.body.contains("comments_off"))
            commentsOff = x.body["comments_off"].get<bool>();
        if (x.body.contains("likes_off"))
            likesOff = x.body["likes_off"].get<bool>();
        c->db->run(
            QStringLiteral("UPDATE d_reels SET comments_off = ?, likes_off = ? WHERE id = ?"),
            {commentsOff ? 1 : 0, likesOff ? 1 : 0, r.id});
        Json j = Json::object();
        j["comments_off"] = commentsOff;
        j["likes_off"] = likesOff;
        return Reply::json(200, j);
    });

    core.add("PUT", "/discover/v1/reels/{id}/only-me", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const ReelRow r = ownReel(*c, a, x.param("id"));
        if (x.body.size() != 1)
            badRequest();
        c->db->run(QStringLiteral("UPDATE d_reels SET only_me = ? WHERE id = ?"),
                   {reqBool(x.body, "only_me") ? 1 : 0, r.id});
        return Reply::none(204);
    });

    for (const char* method : {"POST", "DELETE"}) {
        const bool on = QByteArray(method) == "POST";
        core.add(method, "/discover/v1/reels/{id}/pin", Guard::Bearer, [c, on](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const ReelRow r = ownReel(*c, a, x.param("id"));
            // Unpinning comes before the checks for publishing and the limit, so a reel that is no
            // longer published can still be unpinned.
            if (!on) {
                c->db->run(QStringLiteral("UPDATE d_reels SET pinned_at = NULL WHERE id = ?"),
                           {r.id});
                return Reply::none(204);
            }
            if (!r.published() || r.onlyMe)
                throw Fail{409, "not_published"};
            // At most three pinned reels per profile. One that is already pinned skips the count,
            // so pinning it again succeeds even with three in place, and it keeps its first
            // pinned_at.
            if (!r.pinnedAt &&
                c->db->scalar(QStringLiteral("SELECT COUNT(*) FROM d_reels WHERE profile_id = ? "
                                             "AND pinned_at IS NOT NULL"),
                              {a.profile})
                        .toLongLong() >= 3)
                throw Fail{409, "pin_limit"};
            if (!r.pinnedAt)
                c->db->run(QStringLiteral("UPDATE d_reels SET pinned_at = ? WHERE id = ?"),
                           {c->now(), r.id});
            return Reply::none(204);
        });
    }

    core.add("POST", "/discover/v1/reels", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        if (a.under16())
            throw Fail{403, "age_restricted"};
        const Description d = readDescription(*c, x.body);
        const QString id = newUuid();
        // Creates the draft from the description alone. The bytes follow in separate requests that
        // use the returned id, and a reel without a schedule stores NULL for publish_at and
        // time_zone.
        c->db->run(
            QStringLiteral("INSERT INTO d_reels (id, profile_id, kind, caption, category, "
                           "duration_ms, size, sha256, photos, audience, expires_in_h, "
                           "comments_off, likes_off, overlays, publish_at, time_zone, status, "
                           "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "'draft', ?)"),
            {id, a.profile, d.kind, d.caption, d.category, d.durationMs, d.size, d.sha256, d.photos,
             d.audience, d.expiresInH, d.commentsOff ? 1 : 0, d.likesOff ? 1 : 0, d.overlays,
             d.publishAt ? QVariant(*d.publishAt) : QVariant(),
             d.zone.isEmpty() ? QVariant() : QVariant(d.zone), c->now()});
        Json j = Json::object();
        j["id"] = str(id);
        return Reply::json(201, j);
    });

    core.add(
        "PUT", "/discover/v1/reels/{id}/video", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const ReelRow r = ownDraft(*c, a, x.param("id"));
            const QByteArray& body = x.req.body;
            if (r.kind != QLatin1String("video"))
                badRequest();
            if (body.size() > c->cfg.maxReelBytes)
                throw Fail{413, "too_large"};
            // The upload has to match the size and digest declared at creation. The cheap length
            // comparison runs before the whole body is hashed.
            if (body.size() != r.size)
                throw Fail{400, "size_mismatch"};
            if (sha256(body) != r.sha256)
                throw Fail{409, "digest_mismatch"};
            // An MP4 file starts with a box whose first four bytes are its length and whose next
            // four are its type, hence "ftyp" at offset 4 and the minimum of 8 bytes.
            if (!contentTypeIs(x, "video/mp4") || body.size() < 8 || body.mid(4, 4) != "ftyp")
                throw Fail{415, "bad_media"};
            storeMedium(*c, r, "video", 0, body, "video/mp4");
            return Reply::none(204);
        },
        false);

    core.add(
        "PUT", "/discover/v1/reels/{id}/cover", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const ReelRow r = ownDraft(*c, a, x.param("id"));
            if (x.req.body.size() > kCoverMax)
                throw Fail{413, "too_large"};
            if (!contentTypeIs(x, "image/jpeg") || !isJpeg(x.req.body))
                throw Fail{415, "bad_media"};
            storeMedium(*c, r, "cover", 0, x.req.body, "image/jpeg");
            return Reply::none(204);
        },
        false);

    core.add(
        "PUT", "/discover/v1/reels/{id}/photos/{i}", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const ReelRow r = ownDraft(*c, a, x.param("id"));
            bool ok = false;
            const int i = x.param("i").toInt(&ok);
            static const QRegularExpression digits(QStringLiteral("[0-9]{1,2}"));
            // The index counts from 0, so a reel with 3 photos takes 0, 1 and 2; a video has 0
            // photos and every index is refused. The pattern is needed because toInt alone would
            // also accept forms such as "+1".
            if (!ok || !fullMatch(digits, x.param("i")) || i >= r.photos)
                badRequest();
            if (x.req.body.size() > kPhotoMax)
                throw Fail{413, "too_large"};
            if (!contentTypeIs(x, "image/jpeg") || !isJpeg(x.req.body))
                throw Fail{415, "bad_media"};
            storeMedium(*c, r, "photo", i, x.req.body, "image/jpeg");
            return Reply::none(204);
        },
        false);

    core.add(
        "POST", "/discover/v1/reels/{id}/submit", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const ReelRow r = ownDraft(*c, a, x.param("id"));
            // Both kinds need a cover. A video also needs its file, and a photo set needs every
            // index below its declared count; for a video the loop runs zero times.
            bool complete = mediaOf(*c, r.id, "cover").has_value();
            if (r.kind == QLatin1String("video"))
                complete = complete && mediaOf(*c, r.id, "video").has_value();
            for (int i = 0; i < r.photos; ++i)
                complete = complete && mediaOf(*c, r.id, "photo", i).has_value();
            if (!complete)
                throw Fail{409, "media_missing"};
            // Leaving "draft" is what closes the reel to further uploads and to a second submit,
            // as ownDraft checks the status.
            c->db->run(QStringLiteral("UPDATE d_reels SET status = 'screening', submitted_at = ? "
                                      "WHERE id = ?"),
                       {c->now(), r.id});
            // r was loaded before the update, so the row passed on still reads "draft" in its
            // status.
            onSubmitted(*c, r);
            return Reply::none(204);
        },
        false);

    core.add(
        "POST", "/discover/v1/reels/{id}/view", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const auto r = loadReel(*c, x.param("id"));
            if (!r || !visible(*c, a, *r))
                throw Fail{404, "not_found"};
            // The day is taken in UTC, so a view just after midnight local time may be stored
            // under the neighbouring date.
            const QString day =
                QDateTime::fromMSecsSinceEpoch(c->now(), Qt::UTC).date().toString(Qt::ISODate);
            // A viewer without a profile is recorded by account, so views of such actors can still
            // be told apart.
            const QString viewer = a.profile.isEmpty() ? a.account : a.profile;
            // An empty body records a plain opening: the source is empty and report stays NULL.
            // Opening one's own reel gets the same 204 but stores nothing.
            if (x.req.body.isEmpty()) {
                if (!ownAccount(a, *r))
                    c->db->run(QStringLiteral("INSERT INTO d_views (reel_id, viewer, source, "
                                              "day, at) VALUES (?, ?, '', ?, ?)"),
                               {r->id, viewer, day, c->now()});
                return Reply::none(204);
            }
            Json body;
            if (auto refused = readJsonBody(x.req.body, &body))
                return *refused;
            // Exactly the report's keys and types.
            const bool completed = body.contains("completed") && body["completed"].is_boolean() &&
                                   body["completed"].get<bool>();
            static const char* const keys[] = {"watch_ms", "furthest_bucket", "completed",
                                               "source"};
            static const char* const sources[] = {"foryou", "following", "profile", "search",
                                                  "link"};
            for (const auto& [k, v] : body.items())
                if (!oneOf(QString::fromStdString(k), keys))
                    badRequest();
            const QString source = reqStr(body, "source");
            if (!oneOf(source, sources) || reqInt(body, "watch_ms") < 0)
                badRequest();
            reqBool(body, "completed");
            // Exactly one of the two must hold: the view was completed, or it names the furthest
            // bucket. Completed with a bucket gives true == true, not completed without one gives
            // false == false, and both are refused.
            if (completed == body.contains("furthest_bucket"))
                badRequest();
            if (!completed) {
                const qint64 bucket = reqInt(body, "furthest_bucket");
                if (bucket < 0 || bucket > 9)
                    badRequest();
            }
            // The report is kept whole as JSON text, while source is also stored in its own
            // column.
            c->db->run(QStringLiteral("INSERT INTO d_views (reel_id, viewer, source, day, report, "
                                      "at) VALUES (?, ?, ?, ?, ?, ?)"),
                       {r->id, viewer, source, day, QString::fromStdString(body.dump()), c->now()});
            return Reply::none(204);
        },
        false);

    core.add(
        "GET", "/discover/v1/reels/{id}/captions", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const ReelRow r = visibleOrOwn(*c, a, x.param("id"));
            // Runs before the state is read, so captions that have become due are served by this
            // same request.
            makeDueCaptions(*c, r.id);
            Rows q = c->db->run(
                QStringLiteral("SELECT state, vtt FROM d_captions WHERE reel_id = ?"), {r.id});
            // No row and the state "none" both answer 404. "pending" gets an empty 202, which lets
            // a client tell captions still in the making from none at all.
            if (!q.next() || q.value(0).toString() == QLatin1String("none"))
                throw Fail{404, "not_found"};
            if (q.value(0).toString() == QLatin1String("pending"))
                return Reply::none(202);
            Reply out;
            out.status = 200;
            out.contentType = "text/vtt; charset=utf-8";
            out.body = q.value(1).toString().toUtf8();
            return out;
        },
        false);

    core.add(
        "PUT", "/discover/v1/reels/{id}/captions", Guard::Bearer,
        [c](Ctx& x) {
            const Actor a = actorOf(*c, x);
            const ReelRow r = ownReel(*c, a, x.param("id"));
            const QByteArray& body = x.req.body;
            // An empty body means removal and is handled first, since it could not pass the type
            // and header checks below.
            if (body.isEmpty()) {
                c->db->run(QStringLiteral("DELETE FROM d_captions WHERE reel_id = ?"), {r.id});
                return Reply::none(204);
            }
            if (body.size() > 256 * 1024)
                throw Fail{413, "too_large"};
            QStringDecoder utf8(QStringDecoder::Utf8);
            // The decoder converts when its result is assigned to the string, so hasError() has a
            // meaning only after this line.
            const QString text = utf8(body);
            if (utf8.hasError() || !contentTypeIs(x, "text/vtt") || !text.startsWith("WEBVTT"))
                badRequest();
            // Replaces whatever was there, including a pending state, so the author's text is
            // served from then on. This relies on reel_id being unique in d_captions.
            c->db->run(QStringLiteral("INSERT INTO d_captions (reel_id, state, vtt) VALUES (?, "
                                      "'ready', ?) ON CONFLICT (reel_id) DO UPDATE SET state = "
                                      "'ready', vtt = excluded.vtt"),
                       {r.id, text});
            return Reply::none(204);
        },
        false);

    core.add("POST", "/dev/discover/reels/{id}/decision", Guard::Dev, [c](Ctx& x) {
        const auto r = loadReel(*c, x.param("id"));
        if (!r)
            throw Fail{404, "not_found"};
        // Any listed status may be set from any other; the current one is not checked.
        const QString status = reqStr(x.body, "status");
        static const char* const statuses[] = {
            "draft",   "screening", "approved", "approved_all_ages", "approved_adult", "sensitive",
            "limited", "rejected",  "hidden",   "blocked_csam",      "in_review"};
        if (!oneOf(status, statuses))
            badRequest();
        const QString by = optStr(x.body, "decided_by").value_or(QStringLiteral("person"));
        if (by != QLatin1String("person") && by != QLatin1String("auto"))
            badRequest();
        Json rules = x.body.contains("rules") ? x.body["rules"] : Json::array();
        if (!rules.is_array())
            badRequest();
        const bool appealable =
            x.body.contains("appealable") ? reqBool(x.body, "appealable") : false;
        // A copy carrying the new status, so that published() decides what counts as published
        // here as well and the rule is not repeated.
        ReelRow next = *r;
        next.status = status;
        // A published reel gets the later of now and its scheduled time: a decision at 1000 with
        // publish_at 5000 stores 5000, and without a schedule 1000. COALESCE is needed because MAX
        // with a NULL argument yields NULL in SQLite. For other statuses the old published_at is
        // kept.
        c->db->run(QStringLiteral("UPDATE d_reels SET status = ?, reason = ?, decided_by = ?, "
                                  "rules = ?, appealable = ?, published_at = CASE WHEN ? THEN "
                                  "MAX(?, COALESCE(publish_at, 0)) ELSE published_at END WHERE id "
                                  "= ?"),
                   {status, optStr(x.body, "reason").value_or(QStringLiteral("")), by,
                    QString::fromStdString(rules.dump()), appealable ? 1 : 0,
                    next.published() ? 1 : 0, c->now(), r->id});
        // The author is told of publishing and of the three refusals named below. Other
        // unpublished statuses, such as "in_review", change the reel without a notice.
        if (next.published())
            addNotice(*c, r->profile, "reel_approved", QString(), r->id);
        else if (status == QLatin1String("rejected") || status == QLatin1String("hidden") ||
                 status == QLatin1String("blocked_csam"))
            addNotice(*c, r->profile, "reel_rejected", QString(), r->id);
        return Reply::none(204);
    });

    core.add("GET", "/dev/discover/reels/{id}/views", Guard::Dev, [c](Ctx& x) {
        Rows q = c->db->run(QStringLiteral("SELECT viewer, source, day, report FROM d_views WHERE "
                                           "reel_id = ? ORDER BY seq"),
                            {x.param("id")});
        Json views = Json::array();
        while (q.next()) {
            Json v = Json::object();
            v["viewer"] = str(q.value(0).toString());
            v["source"] = str(q.value(1).toString());
            v["day"] = str(q.value(2).toString());
            // Plain openings have no report and show as null. Other rows hold text that the view
            // route wrote with dump(), so it parses back to the same JSON.
            if (q.value(3).isNull())
                v["report"] = nullptr;
            else
                v["report"] = Json::parse(q.value(3).toString().toStdString());
            views.push_back(v);
        }
        Json j = Json::object();
        j["views"] = views;
        return Reply::json(200, j);
    });
}

} // namespace devsrv::discover
