// Discover ads: sponsored reels in feeds and search, and what viewers do with an ad.
#include "discover.h"
#include "util.h"

namespace devsrv::discover {

namespace {

// The ad report sheet's reasons: its own two, then the community rules, spam and other.
const char* const kAdReasons[] = {"scam", "misleading", "R1.2", "R1.4", "R1.3", "R1.6", "R1.1",
                                  "R1.5", "R2.1",       "R2.2", "R2.3", "R2.4", "spam", "other"};

// The parse doesn't throw: text that is no JSON array, or an empty one, sets no limit. Otherwise
// the value must equal an entry exactly: with ["DE","AT"], "DE" fits, while "FR" or an empty
// country doesn't.
bool listed(const QString& jsonText, const QString& value) {
    const Json list = Json::parse(jsonText.toStdString(), nullptr, false);
    if (!list.is_array() || list.empty())
        return true; // no list: every value fits
    for (const Json& v : list)
        if (v.is_string() && QString::fromStdString(v.get<std::string>()) == value)
            return true;
    return false;
}

// One row of d_ads without its counters. Null columns arrive as empty strings, and countries and
// langs stay raw JSON text for listed() to parse.
struct AdRow {
    QString id, reel, advertiser, advertiserName, button, url, handle, account, media, countries,
        langs;
};

std::optional<AdRow> loadAd(Core& c, const QString& id) {
    Rows q = c.db->run(QStringLiteral("SELECT reel_id, advertiser_id, advertiser_name, button, "
                                      "url, handle, account_id, media, countries, langs FROM "
                                      "d_ads WHERE id = ?"),
                       {id});
    if (!q.next())
        return std::nullopt;
    AdRow a;
    a.id = id;
    // These pointers must stand in the order of the SELECT's columns, because the loop fills them
    // by position. A new column needs a place in both and a higher loop bound; the id comes from
    // the parameter instead.
    QString* fields[] = {&a.reel,   &a.advertiser, &a.advertiserName, &a.button,    &a.url,
                         &a.handle, &a.account,    &a.media,          &a.countries, &a.langs};
    for (int i = 0; i < 10; ++i)
        *fields[i] = q.value(i).isNull() ? QString() : q.value(i).toString();
    return a;
}

// Turns a missing ad into a 404, so the routes can use the row without checking it.
AdRow knownAd(Core& c, const QString& id) {
    auto ad = loadAd(c, id);
    if (!ad)
        throw Fail{404, "not_found"};
    return *ad;
}

// The ad part of a sponsored reel, with a why token for this account.
Json adJson(Core& c, const Actor& a, const AdRow& ad) {
    // A new token is stored with each call, bound to this ad and account; the why route looks for
    // all three together.
    const QString token = newToken();
    c.db->run(QStringLiteral("INSERT INTO d_ad_tokens (token, ad_id, account_id) VALUES (?, ?, ?)"),
              {token, ad.id, a.account});
    Json j = Json::object();
    j["id"] = str(ad.id);
    j["advertiser_id"] = str(ad.advertiser);
    j["advertiser_name"] = str(ad.advertiserName);
    j["button"] = str(ad.button);
    // Optional fields are left out of the answer when empty rather than sent as empty texts.
    if (!ad.url.isEmpty())
        j["url"] = str(ad.url);
    if (!ad.handle.isEmpty())
        j["handle"] = str(ad.handle);
    if (!ad.account.isEmpty())
        j["account_id"] = str(ad.account);
    j["media"] = str(ad.media);
    j["why_token"] = str(token);
    return j;
}

// Adds one in a single statement, with no read before it. A column name can't be a bound value, so
// it is put into the SQL text, where one arg() fills both %1 places; pass literals here, never
// request text.
void count(Core& c, const QString& id, const char* column) {
    c.db->run(
        QStringLiteral("UPDATE d_ads SET %1 = %1 + 1 WHERE id = ?").arg(QLatin1String(column)),
        {id});
}

} // namespace

// Walks the ads in order and returns the first that passes every check. Serving doesn't raise
// impressions, the impression route does. With an older ad at 3 and a newer one at 5, the older
// leads until it reaches 6, since created_at settles the tie at 5.
std::optional<Json> sponsoredReel(Core& c, const Actor& a, const QString& country,
                                  const QString& lang, const QStringList& onPage) {
    // The least seen ad first, so several ads that fit take turns.
    Rows q = c.db->run(QStringLiteral("SELECT id FROM d_ads ORDER BY impressions, created_at, id"));
    // The ids are read out and the query finished first, so no cursor on d_ads stays open while
    // the loop runs its own queries and the token insert.
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    q.finish();
    for (const QString& id : ids) {
        const auto ad = loadAd(c, id);
        if (!ad || onPage.contains(ad->reel) || !listed(ad->countries, country) ||
            !listed(ad->langs, lang))
            continue;
        // Hidden ads and blocked advertisers are kept per account, so a choice made under one
        // profile holds for the account's other profiles too.
        if (c.db->exists(QStringLiteral("SELECT 1 FROM d_ad_hidden WHERE account_id = ? AND "
                                        "ad_id = ?"),
                         {a.account, id}) ||
            c.db->exists(QStringLiteral("SELECT 1 FROM d_advertiser_blocks WHERE account_id = ? "
                                        "AND advertiser_id = ?"),
                         {a.account, ad->advertiser}))
            continue;
        // An ad can outlive its reel or point to one this viewer may not see; it is then passed
        // over, not treated as an error. Nobody is shown an ad on a reel of their own account.
        const auto reel = loadReel(c, ad->reel);
        if (!reel || !visible(c, a, *reel) || reel->account == a.account)
            continue;
        Json j = reelJson(c, a, *reel);
        j["sponsored"] = true;
        // Built after all the checks, so ads that were passed over leave no token rows behind.
        j["ad"] = adJson(c, a, *ad);
        return j;
    }
    return std::nullopt;
}

// One ad row is enough, whatever its countries, languages or hides, so the answer is the same for
// all viewers.
bool carriesAd(Core& c, const QString& reelId) {
    return c.db->exists(QStringLiteral("SELECT 1 FROM d_ads WHERE reel_id = ?"), {reelId});
}

void addAdRoutes(Core& core) {
    // The handlers run after this function has returned, so they copy this pointer; the Core must
    // outlive its routes.
    Core* c = &core;

    struct Count {
        const char* path;
        const char* column;
    };
    // Two routes from one body: a POST to .../tap raises taps, one to .../impression raises
    // impressions. The handler copies k, whose pointers lead to literals and so stay valid.
    for (const Count k : {Count{"impression", "impressions"}, Count{"tap", "taps"}}) {
        const QByteArray path = "/discover/v1/ads/{adid}/" + QByteArray(k.path);
        core.add("POST", path.constData(), Guard::Bearer, [c, k](Ctx& x) {
            // The actor isn't needed here; the call is made for its 403 on a header naming
            // another's profile.
            actorOf(*c, x);
            // knownAd gives the 404 for an unknown id, where the UPDATE alone would match no row
            // and still end in 204. Repeated posts count again.
            count(*c, knownAd(*c, x.param("adid")).id, k.column);
            return Reply::none(204);
        });
    }

    core.add("POST", "/discover/v1/ads/{adid}/hide", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const AdRow ad = knownAd(*c, x.param("adid"));
        // A pair that is already stored is ignored and affects 0 rows, so hiding the same ad twice
        // answers 204 both times but raises hides once.
        if (c->db
                ->run(QStringLiteral("INSERT OR IGNORE INTO d_ad_hidden (account_id, ad_id) "
                                     "VALUES (?, ?)"),
                      {a.account, ad.id})
                .numRowsAffected() > 0)
            count(*c, ad.id, "hides");
        return Reply::none(204);
    });

    core.add("POST", "/discover/v1/ads/{adid}/report", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const AdRow ad = knownAd(*c, x.param("adid"));
        const QString reason = reqStr(x.body, "reason");
        bool known = false;
        for (const char* r : kAdReasons)
            known = known || reason == QLatin1String(r);
        // The reason must be one of the listed codes and the body's sole key; any extra key is
        // refused before a row is written.
        if (!known || x.body.size() != 1)
            badRequest();
        // Ad reports are told apart in d_reports by the subject 'ad'. The profile is stored here,
        // not the account that hides and blocks use.
        c->db->run(QStringLiteral("INSERT INTO d_reports (subject, subject_id, profile_id, reason, "
                                  "at) VALUES ('ad', ?, ?, ?, ?)"),
                   {ad.id, a.profile, reason, c->now()});
        count(*c, ad.id, "reports");
        return Reply::none(204);
    });

    // Registers block as POST and unblock as DELETE on one path; each handler keeps its own copy
    // of on.
    for (const bool on : {true, false}) {
        core.add(on ? "POST" : "DELETE", "/discover/v1/ads/advertisers/{aid}/block", Guard::Bearer,
                 [c, on](Ctx& x) {
                     const Actor a = actorOf(*c, x);
                     const QString aid = x.param("aid");
                     // An advertiser is known here through its ads, so an id that no ad carries
                     // gets 404, for unblocking as well.
                     if (!c->db->exists(
                             QStringLiteral("SELECT 1 FROM d_ads WHERE advertiser_id = ?"), {aid}))
                         throw Fail{404, "not_found"};
                     // Both directions can be repeated: a second block keeps the first one's time,
                     // and unblocking an advertiser that wasn't blocked still ends in 204.
                     if (on)
                         c->db->run(QStringLiteral("INSERT OR IGNORE INTO d_advertiser_blocks "
                                                   "(account_id, advertiser_id, at) VALUES (?, "
                                                   "?, ?)"),
                                    {a.account, aid, c->now()});
                     else
                         c->db->run(QStringLiteral("DELETE FROM d_advertiser_blocks WHERE "
                                                   "account_id = ? AND advertiser_id = ?"),
                                    {a.account, aid});
                     return Reply::none(204);
                 });
    }

    core.add("GET", "/discover/v1/me/ads/blocked", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        // Blocks store just the advertiser's id, so name and handle come from its ads. Subqueries
        // with LIMIT 1 keep one row per block, where a join would repeat the block for an
        // advertiser with several ads. Newest blocks come first.
        Rows q = c->db->run(QStringLiteral("SELECT b.advertiser_id, b.at, (SELECT advertiser_name "
                                           "FROM d_ads WHERE advertiser_id = b.advertiser_id "
                                           "LIMIT 1), (SELECT handle FROM d_ads WHERE "
                                           "advertiser_id = b.advertiser_id LIMIT 1) FROM "
                                           "d_advertiser_blocks b WHERE b.account_id = ? ORDER BY "
                                           "b.at DESC, b.advertiser_id"),
                            {a.account});
        Json list = Json::array();
        while (q.next()) {
            Json b = Json::object();
            b["id"] = str(q.value(0).toString());
            b["name"] = str(q.value(2).toString());
            // The handle is null when the advertiser's ad has none, and the key is then left out.
            if (!q.value(3).isNull() && !q.value(3).toString().isEmpty())
                b["handle"] = str(q.value(3).toString());
            b["blocked_at"] = str(isoUtc(q.value(1).toLongLong()));
            list.push_back(b);
        }
        Json j = Json::object();
        j["advertisers"] = list;
        return Reply::json(200, j);
    });

    core.add("GET", "/discover/v1/ads/{adid}/why", Guard::Bearer, [c](Ctx& x) {
        const Actor a = actorOf(*c, x);
        const QString token = x.req.query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded);
        // The token must belong to this very ad and account. A wrong token, another account's
        // token and an unknown ad all get the same 404.
        if (!c->db->exists(QStringLiteral("SELECT 1 FROM d_ad_tokens WHERE token = ? AND ad_id = "
                                          "? AND account_id = ?"),
                           {token, x.param("adid"), a.account}))
            throw Fail{404, "not_found"};
        const AdRow ad = knownAd(*c, x.param("adid"));
        Json j = Json::object();
        Json advertiser = Json::object();
        advertiser["name"] = str(ad.advertiserName);
        j["advertiser"] = advertiser;
        j["paid_by"] = str(ad.advertiserName);
        Json matched = Json::array();
        // Compares with the exact text that the dev route stores for an empty or absent list.
        // Countries ["DE"] with langs [] gives ["country"]; both empty gives ["everyone"].
        if (ad.countries != QLatin1String("[]"))
            matched.push_back("country");
        if (ad.langs != QLatin1String("[]"))
            matched.push_back("language");
        if (matched.empty())
            matched.push_back("everyone");
        j["matched"] = matched;
        j["private_data_used"] = false;
        j["note"] = "Chosen from your country and language only, never from your chats or "
                    "contacts.";
        return Reply::json(200, j);
    });

    core.add("POST", "/dev/discover/ads", Guard::Dev, [c](Ctx& x) {
        const Json& b = x.body;
        const QString reel = reqStr(b, "reel_id");
        // The reel must exist when the ad is made; sponsoredReel checks again at each serving
        // because it may be gone by then.
        if (!loadReel(*c, reel))
            throw Fail{404, "not_found"};
        const QString button = optStr(b, "button").value_or(QStringLiteral("profile"));
        const QString media = optStr(b, "media").value_or(QStringLiteral("video"));
        if ((button != QLatin1String("profile") && button != QLatin1String("message") &&
             button != QLatin1String("website")) ||
            (media != QLatin1String("video") && media != QLatin1String("image")))
            badRequest();
        // Gives the JSON text that listed() later parses; an absent key becomes "[]", which fits
        // everyone. The result of reqStrList is dropped, as the call serves as a check.
        const auto list = [&b](const char* key) {
            if (!b.contains(key))
                return QStringLiteral("[]");
            reqStrList(b, key); // texts only
            return QString::fromStdString(b[key].dump());
        };
        const QString id = newUuid();
        // An absent option is stored as NULL, which loadAd reads as empty and adJson then leaves
        // out.
        const auto orNull = [](const std::optional<QString>& v) {
            return v ? QVariant(*v) : QVariant();
        };
        // The fields in the braces are read before the statement runs, so a refused one leaves no
        // row. The counters aren't named and start at the table's defaults.
        c->db->run(QStringLiteral("INSERT INTO d_ads (id, reel_id, advertiser_id, "
                                  "advertiser_name, button, url, handle, account_id, media, "
                                  "countries, langs, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                  "?, ?, ?, ?)"),
                   {id, reel, reqStr(b, "advertiser_id"), reqStr(b, "advertiser_name"), button,
                    orNull(optStr(b, "url")), orNull(optStr(b, "handle")),
                    orNull(optStr(b, "account_id")), media, list("countries"), list("langs"),
                    c->now()});
        Json j = Json::object();
        j["id"] = str(id);
        return Reply::json(201, j);
    });

    core.add("GET", "/dev/discover/ads", Guard::Dev, [c](Ctx&) {
        // Lists in order of creation, not by impressions as sponsoredReel does, so rows keep their
        // places while counters rise.
        Rows q = c->db->run(QStringLiteral("SELECT id, reel_id, impressions, taps, hides, reports "
                                           "FROM d_ads ORDER BY created_at, id"));
        Json list = Json::array();
        while (q.next()) {
            Json a = Json::object();
            a["id"] = str(q.value(0).toString());
            a["reel_id"] = str(q.value(1).toString());
            a["impressions"] = q.value(2).toLongLong();
            a["taps"] = q.value(3).toLongLong();
            a["hides"] = q.value(4).toLongLong();
            a["reports"] = q.value(5).toLongLong();
            list.push_back(a);
        }
        Json j = Json::object();
        j["ads"] = list;
        return Reply::json(200, j);
    });
}

} // namespace devsrv::discover
