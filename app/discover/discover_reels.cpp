/*
 * Sends the feed, search, reel and own-list requests of the Discover client and turns the answers
 * into typed records. A method builds an ApiPath, awaits json() with a verb and sometimes a body,
 * then reads the answer through a fromJson, a DiscoverReader or requireString. Nothing here
 * catches, so a failed request or a badly formed answer reaches whoever awaits the method. Strings
 * and queries are taken by value, which keeps them alive in the coroutine frame while a request is
 * under way.
 */
#include "api/api_path.h"
#include "discover/discover_api.h"
#include "discover/discover_read.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

namespace {

// Builds a body of a single member: onlyKey("to", "chat") gives {"to":"chat"}.
Json onlyKey(const char* key, const QString& value) {
    Json j = Json::object();
    j[key] = value;
    return j;
}

// A switch is one address with two verbs, so like, save, repost and pin need no body: on sends
// POST, off sends DELETE.
QByteArray onOff(bool on) {
    return on ? QByteArray("POST") : QByteArray("DELETE");
}

} // namespace

// The offset is sent for every tab; a tab that is neither following nor forYou adds nothing else,
// which leaves the choice to the service.
QCoro::Task<FeedPage> DiscoverApi::feed(FeedQuery query) {
    ApiPath path("/v1/feed");
    path.query("offset", query.offset);
    if (query.tab == FeedTab::following) {
        path.query("tab", QStringLiteral("following"));
    } else if (query.tab == FeedTab::forYou) {
        path.query("tab", QStringLiteral("foryou"));
        // Ads are asked for only on the forYou tab and only with a language given; otherwise
        // adsParts is not awaited and no ads, country or lang is sent.
        if (query.adsLang) {
            auto asking = adsParts(*query.adsLang);
            const AdsParts ads = co_await std::move(asking);
            path.query("ads", 1);
            if (ads.country)
                path.query("country", *ads.country);
            path.query("lang", ads.language);
        }
    }
    auto asking = json("GET", path);
    const Json answer = co_await std::move(asking);
    co_return FeedPage::fromJson(answer);
}

// Unlike the feed, a search asks for ads every time. The lang sent is the one adsParts gives back,
// not the argument itself, and country is left out when there is none.
QCoro::Task<SearchResult> DiscoverApi::search(QString query, QString language) {
    auto parts = adsParts(language);
    const AdsParts ads = co_await std::move(parts);
    ApiPath path("/v1/search");
    path.query("q", query).query("ads", 1);
    if (ads.country)
        path.query("country", *ads.country);
    path.query("lang", ads.language);
    auto asking = json("GET", path);
    const Json answer = co_await std::move(asking);
    co_return SearchResult::fromJson(answer);
}

QCoro::Task<Reel> DiscoverApi::reel(QString id) {
    auto asking = json("GET", ApiPath("/v1/reels").id(id));
    const Json answer = co_await std::move(asking);
    co_return Reel::fromJson(answer);
}

// Gives the count the answer holds rather than one worked out here. A missing or null "likes"
// reads as 0, while a fraction or a text throws JsonFormatError; save and repost read their own
// keys in the same way.
QCoro::Task<int64_t> DiscoverApi::like(QString id, bool on) {
    auto asking = json(onOff(on), ApiPath("/v1/reels").id(id).lit("like"));
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).integer("likes");
}

QCoro::Task<int64_t> DiscoverApi::save(QString id, bool on) {
    auto asking = json(onOff(on), ApiPath("/v1/reels").id(id).lit("save"));
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).integer("saves");
}

QCoro::Task<int64_t> DiscoverApi::repost(QString id, bool on) {
    auto asking = json(onOff(on), ApiPath("/v1/reels").id(id).lit("repost"));
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).integer("reposts");
}

// The body names where the link is going, "chat" or "external", and the link itself comes from the
// answer.
QCoro::Task<QString> DiscoverApi::share(QString id, bool toChat) {
    auto asking = json("POST", ApiPath("/v1/reels").id(id).lit("share"),
                       onlyKey("to", toChat ? QStringLiteral("chat") : QStringLiteral("external")));
    const Json answer = co_await std::move(asking);
    co_return requireString(answer, "link");
}

QCoro::Task<QUrl> DiscoverApi::download(QString id) {
    auto asking = json("GET", ApiPath("/v1/reels").id(id).lit("download"));
    const Json answer = co_await std::move(asking);
    // StrictMode refuses a malformed address where the default mode would try to repair it. An
    // empty address is invalid too, so both end in the JsonFormatError below.
    const QUrl url(requireString(answer, "url"), QUrl::StrictMode);
    if (!url.isValid())
        throw JsonFormatError("url");
    co_return url;
}

// The answer is not read, but the request is still awaited so that its failure reaches the caller.
QCoro::Task<void> DiscoverApi::report(QString id, QString reason) {
    auto asking =
        json("POST", ApiPath("/v1/reels").id(id).lit("report"), onlyKey("reason", reason));
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::notInterested(QString id) {
    auto asking = json("POST", ApiPath("/v1/reels").id(id).lit("not-interested"));
    co_await std::move(asking);
}

// The offset is fixed at 0, so this gives the first page; a set nextOffset in it tells the caller
// that more exist.
QCoro::Task<FeedPage> DiscoverApi::liked() {
    auto asking = json("GET", ApiPath("/v1/me/liked").query("offset", 0));
    const Json answer = co_await std::move(asking);
    co_return FeedPage::fromJson(answer);
}

QCoro::Task<FeedPage> DiscoverApi::saved() {
    auto asking = json("GET", ApiPath("/v1/me/saved").query("offset", 0));
    const Json answer = co_await std::move(asking);
    co_return FeedPage::fromJson(answer);
}

// The result is a plain list with no next offset, so a caller cannot tell from it whether more
// reposts exist.
QCoro::Task<QList<Reel>> DiscoverApi::reposts(QString handle) {
    auto asking = json("GET", ApiPath("/v1/profiles").id(handle).lit("reposts"));
    const Json answer = co_await std::move(asking);
    co_return reelsFrom(answer, "reels");
}

QCoro::Task<QList<MyReel>> DiscoverApi::myReels() {
    auto asking = json("GET", ApiPath("/v1/me/reels"));
    const Json answer = co_await std::move(asking);
    QList<MyReel> out;
    // The items are pointers into `answer`, which must stay alive and unchanged through the loop.
    // A missing "reels" gives an empty list.
    for (const Json* item : DiscoverReader(answer).objects("reels"))
        out << MyReel::fromJson(*item);
    co_return out;
}

QCoro::Task<void> DiscoverApi::deleteReel(QString id) {
    auto asking = json("DELETE", ApiPath("/v1/reels").id(id));
    co_await std::move(asking);
}

// Sends just the choices that are set: commentsOff true with likesOff unset gives
// {"comments_off":true}, and likes_off is not mentioned.
QCoro::Task<ReelChoices> DiscoverApi::setReelChoices(QString id, ReelChoices choices) {
    Json body = Json::object();
    if (choices.commentsOff)
        body["comments_off"] = *choices.commentsOff;
    if (choices.likesOff)
        body["likes_off"] = *choices.likesOff;
    auto asking = json("PUT", ApiPath("/v1/reels").id(id).lit("choices"), body);
    const Json answer = co_await std::move(asking);
    const DiscoverReader r(answer);
    // Both choices come from the answer and both are set in the result, even when the caller sent
    // one of them.
    co_return ReelChoices{r.trueOnly("comments_off"), r.trueOnly("likes_off")};
}

// Both directions use PUT with the value in the body, so onOff is not used here as it is for pin.
QCoro::Task<void> DiscoverApi::setOnlyMe(QString id, bool on) {
    Json body = Json::object();
    body["only_me"] = on;
    auto asking = json("PUT", ApiPath("/v1/reels").id(id).lit("only-me"), body);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::pin(QString id, bool on) {
    auto asking = json(onOff(on), ApiPath("/v1/reels").id(id).lit("pin"));
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::appeal(QString id, QString text) {
    auto asking = json("POST", ApiPath("/v1/reels").id(id).lit("appeal"), onlyKey("text", text));
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::view(QString id, std::optional<Json> report) {
    auto asking = json("POST", ApiPath("/v1/reels").id(id).lit("view"), std::move(report));
    co_await std::move(asking);
}
