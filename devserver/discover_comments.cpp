// Discover comments and notices.
#include "discover.h"
#include "util.h"

namespace devsrv {
namespace discover {

namespace {

// Serves Discover's comment threads, comment filter, rules text and notices, and registers the
// whole set of Discover routes at the end. A handler first resolves the caller, then checks the
// reel or comment against them, then validates input, and writes last, so a refused request stores
// nothing. State lives in the database and not in memory: comments in d_comments, notices in
// d_notices, and the per-profile filter, switches and seen mark in d_profiles. Posting and
// approving are linked: a held comment is stored without notices, and approving it sends them.
constexpr int kCommentPage = 50;
// The notice answer carries no next-page field; a client goes on by passing the lowest id it got
// as "before".
constexpr int kNoticePage = 50;

// The names a profile may switch off. They are groups and not the kinds stored on notices: the
// switch is "likes" while a notice says "like".
const char* const kNoticeSwitches[] = {"live",  "followers", "likes",  "comments",
                                       "gifts", "reposts",   "reviews"};

// Whether the actor may comment on the reel under its owner's setting.
bool canComment(Core& c, const Actor& a, const ReelRow& r) {
    // These tests come before the ownership test, so a reel with commentsOff is closed to its
    // owner too.
    if (a.profile.isEmpty() || a.under16() || r.commentsOff)
        return false;
    if (r.profile == a.profile)
        return true;
    const QString who =
        c.db->scalar(QStringLiteral("SELECT comments FROM d_profiles WHERE id = ?"), {r.profile})
            .toString();
    // Only "off" and "following" restrict. Another value, or the empty string a missing row gives,
    // falls through to allowed.
    if (who == QLatin1String("off"))
        return false;
    // A follow has a direction, so the order matters: the owner goes in first, the caller second.
    if (who == QLatin1String("following"))
        return follows(c, r.profile, a.profile);
    return true;
}

// Reads the row q stands on by position: id, profile_id, text, reply_to, held, created_at. The
// three queries that feed it must select those columns in that order. reply_to is left out of the
// answer for a top-level comment.
Json commentJson(Core& c, const Actor& a, const ReelRow& r, Rows& q) {
    Json j = Json::object();
    const QString author = q.value(1).toString();
    j["id"] = str(q.value(0).toString());
    j["text"] = str(q.value(2).toString());
    j["created_at"] = str(isoUtc(q.value(5).toLongLong()));
    j["author"] = card(c, author);
    if (!q.value(3).isNull())
        j["reply_to"] = str(q.value(3).toString());
    j["mine"] = author == a.profile;
    j["held"] = q.value(4).toLongLong() != 0;
    // The same rule the DELETE route applies, so the flag and the route have to change together.
    j["can_delete"] = author == a.profile || r.profile == a.profile;
    return j;
}

// Columns are read by position in the order of the notifications query, where coins (5) and at (6)
// come before gift (7). Optional references are omitted when null, while coins is always sent.
Json noticeJson(Core& c, Rows& q, qint64 seenUpTo) {
    Json j = Json::object();
    const qint64 id = q.value(0).toLongLong();
    j["id"] = id;
    j["kind"] = str(q.value(1).toString());
    j["at"] = str(isoUtc(q.value(6).toLongLong()));
    // The mark is inclusive: with seenUpTo at 12, notice 12 is seen and 13 is not. The unseen
    // count uses the exact opposite, id > seen.
    j["seen"] = id <= seenUpTo;
    if (!q.value(2).isNull())
        j["actor"] = card(c, q.value(2).toString());
    if (!q.value(3).isNull())
        j["reel_id"] = str(q.value(3).toString());
    if (!q.value(4).isNull())
        j["live_id"] = str(q.value(4).toString());
    if (!q.value(7).isNull())
        j["gift"] = str(q.value(7).toString());
    j["coins"] = q.value(5).toLongLong();
    return j;
}

// A report's reason must equal one of these exactly, including case.
const char* const kCommentReasons[] = {"R1.2", "R1.4", "R1.3", "R1.6", "R1.1", "R1.5",
                                       "R2.1", "R2.2", "R2.3", "R2.4", "spam", "other"};

// A comment's row copied into plain values, so it stays usable after its query ends. replyTo is
// empty for a top-level comment.
struct CommentRow {
    QString id, reel, author;
    std::optional<QString> replyTo;
    bool held = false;
};

// Looks up by id alone and checks no permission; each route that calls it decides afterwards
// whether the caller may see or change the comment.
std::optional<CommentRow> loadComment(Core& c, const QString& id) {
    Rows q = c.db->run(QStringLiteral("SELECT reel_id, profile_id, reply_to, held FROM "
                                      "d_comments WHERE id = ?"),
                       {id});
    if (!q.next())
        return std::nullopt;
    CommentRow row{id, q.value(0).toString(), q.value(1).toString(), std::nullopt,
                   q.value(3).toLongLong() != 0};
    if (!q.value(2).isNull())
        row.replyTo = q.value(2).toString();
    return row;
}

// Parsing runs with exceptions off, so empty or malformed stored text gives a discarded value
// instead of throwing. That is not an array, and the answer falls back to an empty list.
Json filterWords(Core& c, const QString& profile) {
    Json words = Json::parse(
        c.db->scalar(QStringLiteral("SELECT comment_filter FROM d_profiles WHERE id = ?"),
                     {profile})
            .toString()
            .toStdString(),
        nullptr, false);
    Json j = Json::object();
    j["words"] = words.is_array() ? words : Json::array();
    return j;
}

// The included text supplies the argument of parse, so it must stay a valid expression there.
// Parsing happens on the first call, and later calls return the same object.
const Json& rulesAnswer() {
    static const Json rules = Json::parse(
#include "discover_rules.inc"
    );
    return rules;
}

} // namespace

// Each handler copies the pointer c, so the Core must outlive the routes.
void addCommentRoutes(Core& core) {
    Core* c = &core;

    core.add("GET", "/discover/v1/reels/{id}/comments", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        // The owner's review list. It returns before offset is read, so it is unpaged and has
        // neither next_offset nor can_comment.
        if (x.req.query.queryItemValue(QStringLiteral("held")) == QLatin1String("1")) {
            const ReelRow r = ownReel(*c, a, x.param("id"));
            Rows q = c->db->run(QStringLiteral("SELECT id, profile_id, text, reply_to, held, "
                                               "created_at FROM d_comments WHERE reel_id = ? AND "
                                               "held = 1 ORDER BY seq DESC"),
                                {r.id});
            Json list = Json::array();
            while (q.next())
                list.push_back(commentJson(*c, a, r, q));
            Json j = Json::object();
            j["comments"] = list;
            return Reply::json(200, j);
        }
        const ReelRow r = visibleOrOwn(*c, a, x.param("id"));
        bool ok = true;
        const QString off = x.req.query.queryItemValue(QStringLiteral("offset"));
        // ok stays true for an absent offset, which means 0; text that is not a number sets it to
        // false and is refused below.
        const qint64 offset = off.isEmpty() ? 0 : off.toLongLong(&ok);
        if (!ok || offset < 0)
            badRequest();
        // Newest first, with the caller's own held comments among them.
        Rows q = c->db->run(QStringLiteral("SELECT id, profile_id, text, reply_to, held, "
                                           "created_at FROM d_comments WHERE reel_id = ? AND "
                                           "(held = 0 OR profile_id = ?) ORDER BY seq DESC "
                                           "LIMIT ? OFFSET ?"),
                            {r.id, a.profile, kCommentPage + 1, offset});
        Json list = Json::array();
        while (q.next())
            list.push_back(commentJson(*c, a, r, q));
        q.finish();
        Json j = Json::object();
        // The query asks for one row more than a page to learn whether another page exists. At
        // offset 50, 51 rows mean the last is dropped and next_offset is 100; 50 or fewer mean the
        // end.
        const bool more = list.size() > static_cast<size_t>(kCommentPage);
        if (more)
            list.erase(list.end() - 1);
        j["comments"] = list;
        if (more)
            j["next_offset"] = offset + kCommentPage;
        j["can_comment"] = canComment(*c, a, r);
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/reels/{id}/comments", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const ReelRow r = visibleOrOwn(*c, a, x.param("id"));
        // Tested before canComment, which also refuses under-16s, so that they get the age error
        // and not "comments_off".
        if (a.under16())
            throw Fail{403, "age_restricted"};
        if (!canComment(*c, a, r))
            throw Fail{403, "comments_off"};
        for (const auto& [k, v] : x.body.items())
            if (k != "text" && k != "reply_to")
                badRequest();
        const QString text = reqStr(x.body, "text").trimmed();
        // Measured after trimming, in UTF-16 units: 300 letters with spaces around them pass, and
        // an emoji outside the basic plane counts as two.
        if (text.isEmpty() || text.size() > 300)
            badRequest();
        const std::optional<QString> replyTo = optStr(x.body, "reply_to");
        QString parentAuthor;
        if (replyTo) {
            // The parent must be on the same reel and be top-level itself. This keeps threads one
            // level deep, which deletion relies on.
            Rows p = c->db->run(QStringLiteral("SELECT profile_id FROM d_comments WHERE id = ? AND "
                                               "reel_id = ? AND reply_to IS NULL"),
                                {*replyTo, r.id});
            if (!p.next())
                badRequest();
            parentAuthor = p.value(0).toString();
        }
        const bool held = holdsComment(*c, r, a.profile, text);
        const QString id = newUuid();
        // Lists sort by seq because two comments can share a created_at. The first comment in an
        // empty table gets 1.
        const qint64 seq =
            c->db->scalar(QStringLiteral("SELECT COALESCE(MAX(seq), 0) + 1 FROM d_comments"))
                .toLongLong();
        c->db->run(QStringLiteral("INSERT INTO d_comments (id, reel_id, profile_id, text, "
                                  "reply_to, held, created_at, seq) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                  "?)"),
                   {id, r.id, a.profile, text, replyTo ? QVariant(*replyTo) : QVariant(),
                    held ? 1 : 0, c->now(), seq});
        if (!held) {
            addNotice(*c, r.profile, "comment", a.profile, r.id);
            // When the parent's author owns the reel, the comment notice already reached them, so
            // no reply notice follows.
            if (!parentAuthor.isEmpty() && parentAuthor != r.profile)
                addNotice(*c, parentAuthor, "reply", a.profile, r.id);
        }
        Rows q = c->db->run(QStringLiteral("SELECT id, profile_id, text, reply_to, held, "
                                           "created_at FROM d_comments WHERE id = ?"),
                            {id});
        // Moves to the new row; commentJson reads the current row and does not advance.
        q.next();
        return Reply::json(201, commentJson(*c, a, r, q));
    });

    core.add("POST", "/discover/v1/comments/{id}/approve", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const auto comment = loadComment(*c, x.param("id"));
        if (!comment)
            throw Fail{404, "not_found"};
        const ReelRow r = ownReel(*c, a, comment->reel);
        // Approving a comment that is not held changes nothing and still answers 204, so a
        // repeated call sends no second round of notices.
        if (comment->held) {
            c->db->run(QStringLiteral("UPDATE d_comments SET held = 0 WHERE id = ?"),
                       {comment->id});
            // The notices it held back go out now.
            addNotice(*c, r.profile, "comment", comment->author, r.id);
            // Mirrors the reply rule of the posting route. The notices name the comment's author
            // as actor, not the approving owner.
            if (comment->replyTo)
                if (auto parent = loadComment(*c, *comment->replyTo);
                    parent && parent->author != r.profile)
                    addNotice(*c, parent->author, "reply", comment->author, r.id);
        }
        return Reply::none(204);
    });

    core.add("POST", "/discover/v1/comments/{id}/report", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const auto comment = loadComment(*c, x.param("id"));
        if (!comment)
            throw Fail{404, "not_found"};
        const ReelRow r = visibleOrOwn(*c, a, comment->reel);
        // A held comment is seen only by its author and the reel's owner.
        if (comment->held && comment->author != a.profile && r.profile != a.profile)
            throw Fail{404, "not_found"};
        const QString reason = reqStr(x.body, "reason");
        bool known = false;
        for (const char* k : kCommentReasons)
            known = known || reason == QLatin1String(k);
        // reqStr has already taken "reason", so a size of one means there is no other field.
        if (!known || x.body.size() != 1)
            badRequest();
        c->db->run(QStringLiteral("INSERT INTO d_reports (subject, subject_id, profile_id, reason, "
                                  "at) VALUES ('comment', ?, ?, ?, ?)"),
                   {comment->id, a.profile, reason, c->now()});
        return Reply::none(204);
    });

    core.add("DELETE", "/discover/v1/comments/{id}", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const auto comment = loadComment(*c, x.param("id"));
        if (!comment || a.profile.isEmpty())
            throw Fail{404, "not_found"};
        const auto r = loadReel(*c, comment->reel);
        // A caller who is neither author nor owner gets the same 404 as for an unknown id, so the
        // answer does not reveal that the comment exists.
        if (!r || (comment->author != a.profile && r->profile != a.profile))
            throw Fail{404, "not_found"};
        // Replies go with their parent. One pass is enough, since a reply cannot have replies of
        // its own.
        c->db->run(QStringLiteral("DELETE FROM d_comments WHERE id = ? OR reply_to = ?"),
                   {comment->id, comment->id});
        return Reply::none(204);
    });

    core.add("GET", "/discover/v1/me/comment-filter", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        return Reply::json(200, filterWords(*c, a.profile));
    });

    core.add("PUT", "/discover/v1/me/comment-filter", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        if (x.body.size() != 1)
            badRequest();
        const QStringList given = reqStrList(x.body, "words");
        // Counts the words as sent, before duplicates are dropped, so 101 copies of one word are
        // refused.
        if (given.size() > 100)
            badRequest();
        Json words = Json::array();
        QStringList seen;
        for (const QString& w : given) {
            // Duplicates are compared in this trimmed, lower-case form: " Spoiler" and "SPOILER"
            // are stored as one "spoiler". One empty or overlong word refuses the whole list.
            const QString word = w.trimmed().toLower();
            if (word.isEmpty() || word.size() > 50)
                badRequest();
            if (seen.contains(word))
                continue;
            seen << word;
            words.push_back(word.toStdString());
        }
        // Replaces the stored list as a whole; an empty list clears the filter.
        c->db->run(QStringLiteral("UPDATE d_profiles SET comment_filter = ? WHERE id = ?"),
                   {QString::fromStdString(words.dump()), a.profile});
        return Reply::json(200, filterWords(*c, a.profile));
    });

    core.add("GET", "/discover/v1/rules", Guard::Bearer, [c](Ctx& x) {
        actorOf(*c, x);
        return Reply::json(200, rulesAnswer());
    });

    core.add("GET", "/discover/v1/notifications", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString beforeText = x.req.query.queryItemValue(QStringLiteral("before"));
        bool ok = true;
        // An exclusive cursor: after a page ending at id 71, before=71 continues with lower ids.
        // New notices arriving at the top do not shift the pages, as they would with an offset.
        // Without the parameter, the largest integer lets the newest come first.
        const qint64 before = beforeText.isEmpty() ? INT64_MAX : beforeText.toLongLong(&ok);
        if (!ok)
            badRequest();
        const qint64 seen =
            c->db
                ->scalar(QStringLiteral("SELECT seen_up_to FROM d_profiles WHERE id = ?"),
                         {a.profile})
                .toLongLong();
        Rows q =
            c->db->run(QStringLiteral("SELECT id, kind, actor_id, reel_id, live_id, coins, "
                                      "at, gift FROM d_notices WHERE profile_id = ? AND id < ? "
                                      "ORDER BY id DESC LIMIT ?"),
                       {a.profile, before, kNoticePage});
        Json list = Json::array();
        while (q.next())
            list.push_back(noticeJson(*c, q, seen));
        q.finish();
        Json j = Json::object();
        j["notifications"] = list;
        // Counted over all the profile's notices, not just this page, so it can exceed the length
        // of the list.
        j["unseen"] = c->db
                          ->scalar(QStringLiteral("SELECT COUNT(*) FROM d_notices WHERE "
                                                  "profile_id = ? AND id > ?"),
                                   {a.profile, seen})
                          .toLongLong();
        return Reply::json(200, j);
    });

    core.add("POST", "/discover/v1/notifications/seen", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        const qint64 upTo = reqInt(x.body, "up_to");
        // The mark only moves forward: with 40 stored, a late request for 30 leaves 40.
        c->db->run(QStringLiteral("UPDATE d_profiles SET seen_up_to = MAX(seen_up_to, ?) WHERE id "
                                  "= ?"),
                   {upTo, a.profile});
        return Reply::none(204);
    });

    core.add("GET", "/discover/v1/notification-settings", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        Json j = Json::object();
        Json off = Json::parse(
            c->db
                ->scalar(QStringLiteral("SELECT notices_off FROM d_profiles WHERE id = ?"),
                         {a.profile})
                .toString()
                .toStdString(),
            nullptr, false);
        // Unset or unreadable text counts as nothing switched off.
        j["off"] = off.is_array() ? off : Json::array();
        return Reply::json(200, j);
    });

    core.add("PUT", "/discover/v1/notification-settings", Guard::Bearer, [c](Ctx& x) {
        const Actor a = profileActor(*c, x);
        if (x.body.size() != 1)
            badRequest();
        Json off = Json::array();
        for (const QString& kind : reqStrList(x.body, "off")) {
            bool known = false;
            for (const char* k : kNoticeSwitches)
                known = known || kind == QLatin1String(k);
            if (!known)
                badRequest();
            // Repeated names are stored once. The result replaces the old list, so an empty one
            // switches everything back on.
            if (!std::count(off.begin(), off.end(), Json(kind.toStdString())))
                off.push_back(kind.toStdString());
        }
        c->db->run(QStringLiteral("UPDATE d_profiles SET notices_off = ? WHERE id = ?"),
                   {QString::fromStdString(off.dump()), a.profile});
        Json j = Json::object();
        j["off"] = off;
        return Reply::json(200, j);
    });
}

} // namespace discover

// Hands the same Core to each Discover group in turn; a new group needs its call here to be
// reachable.
void addDiscoverRoutes(Core& core) {
    discover::addMediaCapabilityRoute(core);
    discover::addReelRoutes(core);
    discover::addProfileRoutes(core);
    discover::addCommentRoutes(core);
    discover::addLiveRoutes(core);
    discover::addAdRoutes(core);
    discover::addCreatorRoutes(core);
    discover::addCaptionRoutes(core);
    discover::addNoticeDevRoute(core);
}

} // namespace devsrv
