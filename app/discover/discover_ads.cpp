/*
 * Turns ad actions into requests and answers into records. Each operation builds a path and sends
 * it through the client's creatorJson, so under its acting profile, and lets failures pass to the
 * caller as exceptions. The impression, tap, hide, report and block calls ignore what the answer
 * holds, while whyAd and blockedAdvertisers parse it with the fromJson readers.
 */
#include "discover/discover_ads.h"

#include "api/api_path.h"
#include "discover/discover_api.h"
#include "discover/discover_read.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

AdWhy AdWhy::fromJson(const Json& object) {
    const DiscoverReader r(object);
    AdWhy w;
    // The advertiser may come as an object with a name or as plain text: {"name": "Blue Shop"} and
    // "Blue Shop" give the same result.
    const Json* advertiser = memberOf(object, "advertiser");
    if (advertiser && advertiser->is_object())
        w.advertiser = DiscoverReader(*advertiser).anyText("name");
    else
        w.advertiser = r.anyText("advertiser");
    w.paidBy = r.anyText("paid_by");
    w.matched = r.texts("matched");
    w.privateDataUsed = r.trueOnly("private_data_used");
    w.note = r.anyText("note");
    return w;
}

BlockedAdvertiser BlockedAdvertiser::fromJson(const Json& object) {
    const DiscoverReader r(object);
    BlockedAdvertiser b;
    // A missing id reads as the text a null value would have.
    b.id = r.anyText("id", QStringLiteral("null"));
    b.name = r.anyText("name");
    b.handle = r.optText("handle");
    // Must be text when present; the record does not keep it.
    r.optText("blocked_at");
    return b;
}

namespace {

// Puts the id and then the action after the ads root, so a1 and tap address the tap action of ad
// a1.
ApiPath adPath(const QString& adId, const char* action) {
    ApiPath path("/v1/ads");
    path.id(adId).lit(action);
    return path;
}

} // namespace

QCoro::Task<void> DiscoverAds::adImpression(QString adId) {
    auto asking = api_.creatorJson("POST", adPath(adId, "impression"), std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverAds::adTap(QString adId) {
    auto asking = api_.creatorJson("POST", adPath(adId, "tap"), std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverAds::hideAd(QString adId) {
    auto asking = api_.creatorJson("POST", adPath(adId, "hide"), std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverAds::reportAd(QString adId, QString reason) {
    Json body = Json::object();
    body["reason"] = reason;
    auto asking = api_.creatorJson("POST", adPath(adId, "report"), body);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverAds::blockAdvertiser(QString advertiserId, bool on) {
    ApiPath path("/v1/ads/advertisers");
    path.id(advertiserId).lit("block");
    // Blocking and unblocking share one path and the method alone tells them apart: POST blocks,
    // DELETE lifts the block.
    auto asking = api_.creatorJson(on ? "POST" : "DELETE", path, std::nullopt);
    co_await std::move(asking);
}

QCoro::Task<AdWhy> DiscoverAds::whyAd(Ad ad, QString language) {
    ApiPath path = adPath(ad.id, "why");
    path.query("t", ad.whyToken).query("lang", language);
    // Being a GET, this is sent once more by the client if the acting profile is refused as not
    // the user's; the POSTs above are not.
    auto asking = api_.creatorJson("GET", path, std::nullopt);
    const Json answer = co_await std::move(asking);
    co_return AdWhy::fromJson(answer);
}

QCoro::Task<QList<BlockedAdvertiser>> DiscoverAds::blockedAdvertisers() {
    auto asking = api_.creatorJson("GET", ApiPath("/v1/me/ads/blocked"), std::nullopt);
    const Json answer = co_await std::move(asking);
    QList<BlockedAdvertiser> out;
    // The items are pointers, not copies, so answer has to outlive the loop.
    for (const Json* item : DiscoverReader(answer).objects("advertisers"))
        out << BlockedAdvertiser::fromJson(*item);
    co_return out;
}
