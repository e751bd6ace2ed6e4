/*
 * Covers live streams, scheduled streams, gifts and the wallet, verification and profile shelves.
 * The methods share one path: build a route and perhaps a JSON body, await json(), then read the
 * answer into a typed value or ignore it when there is nothing to return. Small helpers keep the
 * shelf bodies, shelf lists, live routes and start times the same across the methods that use
 * them. No method here keeps state between calls, so a caller that needs a new balance, list or
 * status has to take it from the result.
 */
#include "api/api_path.h"
#include "discover/discover_api.h"
#include "discover/discover_read.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

namespace {

// The body for both addShelf() and editShelf(). An edit therefore sends title and visibility
// together, and a caller changing one must pass the current value of the other.
Json titled(const QString& title, ShelfVisibility visibility) {
    Json body = Json::object();
    body["title"] = title;
    body["visibility"] = ShelfVisibilities::wire(visibility);
    return body;
}

// Reads the same "shelves" array for the user's own shelves and for those of another profile. A
// missing array gives an empty list.
QList<Shelf> shelvesFrom(const Json& answer) {
    QList<Shelf> out;
    for (const Json* item : DiscoverReader(answer).objects("shelves"))
        out << Shelf::fromJson(*item);
    return out;
}

// Milliseconds only: the server reads three fractional digits.
QString startText(Time t) {
    // Rounds down to a whole millisecond. For 1234567 the remainder is 567, which leaves 1234000.
    int64_t micros = t.micros - t.micros % 1000;
    // In C++ the remainder of a negative number is negative, so the subtraction above moves
    // towards zero: -1500 becomes -1000, which is later than the input. Taking off another 1000
    // gives -2000, so times before the epoch round down too.
    if (t.micros % 1000 < 0)
        micros -= 1000;
    return isoUtc(Time{micros, true});
}

// Builds the route for one action on one stream. The action is a fixed word from this code and
// goes in through lit(), while the id is a value and goes in through id().
ApiPath livePath(const QString& id, const char* action) {
    ApiPath path("/v1/live");
    path.id(id).lit(action);
    return path;
}

} // namespace

QCoro::Task<QList<LiveStream>> DiscoverApi::liveNow() {
    auto asking = json("GET", ApiPath("/v1/live"));
    const Json answer = co_await std::move(asking);
    QList<LiveStream> out;
    for (const Json* item : DiscoverReader(answer).objects("streams"))
        out << LiveStream::fromJson(*item);
    co_return out;
}

QCoro::Task<LiveStatus> DiscoverApi::liveStatus() {
    auto asking = json("GET", ApiPath("/v1/live/status"));
    const Json answer = co_await std::move(asking);
    co_return LiveStatus::fromJson(answer);
}

QCoro::Task<QString> DiscoverApi::applyLive(QString note) {
    Json body = Json::object();
    body["note"] = note;
    auto asking = json("POST", ApiPath("/v1/live/apply"), body);
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).text("application");
}

// Starts a stream and fills the result by hand from four keys instead of using
// LiveStream::fromJson, so other fields keep their defaults. A missing or null id throws, because
// without it the stream could not be ended or reported later.
QCoro::Task<LiveStream> DiscoverApi::startLive(QString title) {
    Json body = Json::object();
    body["title"] = title;
    auto asking = json("POST", ApiPath("/v1/live"), body);
    const Json answer = co_await std::move(asking);
    const DiscoverReader r(answer);
    LiveStream s;
    s.id = r.requiredText("id");
    // Falls back to the title that was sent when the answer has none. An empty title from the
    // server counts as present and is kept.
    s.title = r.optText("title").value_or(title);
    // A missing url or token is not an error here; the caller has to check both before connecting.
    s.url = r.optText("url");
    s.token = r.optText("token");
    co_return s;
}

QCoro::Task<LiveStream> DiscoverApi::joinLive(QString id) {
    auto asking = json("POST", livePath(id, "join"));
    const Json answer = co_await std::move(asking);
    co_return LiveStream::fromJson(answer);
}

QCoro::Task<int64_t> DiscoverApi::heartLive(QString id) {
    auto asking = json("POST", livePath(id, "heart"));
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).integer("hearts");
}

QCoro::Task<void> DiscoverApi::endLive(QString id) {
    auto asking = json("POST", livePath(id, "end"));
    co_await std::move(asking);
}

// The result tells whether the answer said "ended": true. A missing key or a value of another type
// reads as false, so a report that went through does not fail over this detail.
QCoro::Task<bool> DiscoverApi::reportLive(QString id, QString reason) {
    Json body = Json::object();
    body["reason"] = reason;
    auto asking = json("POST", livePath(id, "report"), body);
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).trueOnly("ended");
}

QCoro::Task<QList<ScheduledLive>> DiscoverApi::scheduledOf(QString handle) {
    auto asking = json("GET", ApiPath("/v1/profiles").id(handle).lit("scheduled"));
    const Json answer = co_await std::move(asking);
    // Read after the await and once for the whole list, so the entries are judged against the same
    // moment and the travel time of the answer is already included.
    const Time now = SystemClock().now();
    QList<ScheduledLive> out;
    for (const Json* item : DiscoverReader(answer).objects("scheduled"))
        out << ScheduledLive::fromJson(*item, now);
    co_return out;
}

// The start time goes out through startText(), so anything finer than a millisecond is dropped.
// The returned entry is built from the server's answer and may therefore differ from the argument
// by that fraction.
QCoro::Task<ScheduledLive> DiscoverApi::scheduleLive(QString title, Time startsAt) {
    Json body = Json::object();
    body["title"] = title;
    body["starts_at"] = startText(startsAt);
    auto asking = json("POST", ApiPath("/v1/live/scheduled"), body);
    const Json answer = co_await std::move(asking);
    co_return ScheduledLive::fromJson(answer, SystemClock().now());
}

// One route serves both directions: POST turns the reminder on and DELETE turns it off. Both
// answers are read as the updated scheduled stream.
QCoro::Task<ScheduledLive> DiscoverApi::remindLive(QString id, bool on) {
    ApiPath path("/v1/live/scheduled");
    path.id(id).lit("remind");
    auto asking = json(on ? "POST" : "DELETE", path);
    const Json answer = co_await std::move(asking);
    co_return ScheduledLive::fromJson(answer, SystemClock().now());
}

QCoro::Task<void> DiscoverApi::unscheduleLive(QString id) {
    auto asking = json("DELETE", ApiPath("/v1/live/scheduled").id(id));
    co_await std::move(asking);
}

QCoro::Task<WalletInfo> DiscoverApi::wallet() {
    auto asking = json("GET", ApiPath("/v1/wallet"));
    const Json answer = co_await std::move(asking);
    co_return WalletInfo::fromJson(answer);
}

QCoro::Task<QList<GiftReceived>> DiscoverApi::giftsReceived() {
    auto asking = json("GET", ApiPath("/v1/wallet/gifts"));
    const Json answer = co_await std::move(asking);
    QList<GiftReceived> out;
    for (const Json* item : DiscoverReader(answer).objects("gifts"))
        out << GiftReceived::fromJson(*item);
    co_return out;
}

// Sends a gift to a stream or a reel and returns the "coins" number from the answer. Each id that
// is given goes into the body, and the choice between them is not checked here, so the caller
// decides the target.
QCoro::Task<int64_t> DiscoverApi::sendGift(QString gift, std::optional<QString> liveId,
                                           std::optional<QString> reelId) {
    Json body = Json::object();
    body["gift"] = gift;
    if (reelId)
        body["reel_id"] = *reelId;
    if (liveId)
        body["live_id"] = *liveId;
    // Lives outside the try block because it is read after it; a format error in the answer then
    // cannot be caught as a payment failure.
    Json answer;
    try {
        auto asking = json("POST", ApiPath("/v1/gifts"), body);
        answer = co_await std::move(asking);
    } catch (const ApiError& e) {
        // Status 402 gets its own exception type so callers can offer to buy coins without
        // comparing status codes. Other failures keep their type.
        if (e.status() == 402)
            throw NotEnoughCoins(e.status(), e.error());
        throw;
    }
    co_return DiscoverReader(answer).integer("coins");
}

QCoro::Task<VerificationStatus> DiscoverApi::verification() {
    auto asking = json("GET", ApiPath("/v1/verification"));
    const Json answer = co_await std::move(asking);
    co_return VerificationStatus::fromJson(answer);
}

// Returns the page where verification continues. The organisation number is added when given and
// otherwise left out of the body.
QCoro::Task<QUrl> DiscoverApi::applyVerification(QString kind, std::optional<QString> orgNumber) {
    Json body = Json::object();
    body["kind"] = kind;
    if (orgNumber)
        body["org_number"] = *orgNumber;
    auto asking = json("POST", ApiPath("/v1/verification"), body);
    const Json answer = co_await std::move(asking);
    // Strict mode makes QUrl reject malformed text instead of repairing it. An empty string also
    // gives an invalid QUrl, so it ends in the same JsonFormatError as a broken address.
    const QUrl url(DiscoverReader(answer).requiredText("url"), QUrl::StrictMode);
    if (!url.isValid())
        throw JsonFormatError("url");
    co_return url;
}

QCoro::Task<QList<Shelf>> DiscoverApi::myShelves() {
    auto asking = json("GET", ApiPath("/v1/me/shelves"));
    const Json answer = co_await std::move(asking);
    co_return shelvesFrom(answer);
}

QCoro::Task<QList<Shelf>> DiscoverApi::shelvesOf(QString handle) {
    auto asking = json("GET", ApiPath("/v1/profiles").id(handle).lit("shelves"));
    const Json answer = co_await std::move(asking);
    co_return shelvesFrom(answer);
}

// Returns the new shelf's id, which later edits, ordering and reel lists need; an answer without
// one throws.
QCoro::Task<QString> DiscoverApi::addShelf(QString title, ShelfVisibility visibility) {
    auto asking = json("POST", ApiPath("/v1/me/shelves"), titled(title, visibility));
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).requiredText("id");
}

QCoro::Task<void> DiscoverApi::editShelf(QString id, QString title, ShelfVisibility visibility) {
    auto asking = json("PUT", ApiPath("/v1/me/shelves").id(id), titled(title, visibility));
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::deleteShelf(QString id) {
    auto asking = json("DELETE", ApiPath("/v1/me/shelves").id(id));
    co_await std::move(asking);
}

// The order of ids is the order sent, so pass them in the sequence the shelves should have.
QCoro::Task<void> DiscoverApi::orderShelves(QStringList ids) {
    Json body = Json::object();
    body["shelves"] = textList(ids);
    auto asking = json("PUT", ApiPath("/v1/me/shelves/order"), body);
    co_await std::move(asking);
}

// Sends the whole list of reels in one PUT, not a single addition. To add one reel, pass the
// present ids together with the new one.
QCoro::Task<void> DiscoverApi::setShelfReels(QString id, QStringList reelIds) {
    Json body = Json::object();
    body["reels"] = textList(reelIds);
    ApiPath path("/v1/me/shelves");
    path.id(id).lit("reels");
    auto asking = json("PUT", path, body);
    co_await std::move(asking);
}
