/*
 * Sends the requests for reel comments, the comment filter, community rules, notifications and
 * captions, and turns the answers into typed results. A JSON call builds an ApiPath, awaits json()
 * and hands the answer to DiscoverReader or a fromJson function, so an answer of the wrong shape
 * leaves the awaited task as an exception. Captions go through text() and bytes() instead, because
 * their payload is not JSON. Where reading needs the clock, the time is taken after the answer has
 * arrived, not when the request was sent.
 */
#include "api/api_path.h"
#include "discover/discover_api.h"
#include "discover/discover_read.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

namespace {

Time readingTime() {
    return SystemClock().now();
}

// Shared by comments() and heldComments(), which differ in their query but get the same "comments"
// array. A missing or null array gives an empty list, while an entry that is not an object throws.
QList<ReelComment> commentsOf(const Json& answer) {
    // Taken once, before the loop, so that the whole list is read against the same moment.
    const Time now = readingTime();
    QList<ReelComment> out;
    for (const Json* item : DiscoverReader(answer).objects("comments"))
        out << ReelComment::fromJson(*item, now);
    return out;
}

} // namespace

// The id is taken by value because the coroutine suspends at co_await, and a reference could
// outlive the caller's string by then.
QCoro::Task<CommentsPage> DiscoverApi::comments(QString reelId) {
    ApiPath path("/v1/reels");
    // The offset is fixed at 0, so this call asks for the first page; nextOffset hands the
    // server's continuation point back to the caller.
    path.id(reelId).lit("comments").query("offset", 0);
    auto asking = json("GET", path);
    const Json answer = co_await std::move(asking);
    const DiscoverReader r(answer);
    CommentsPage page;
    page.canComment = r.flag("can_comment");
    page.comments = commentsOf(answer);
    // Stays empty when the server leaves the key out or sends null, which keeps "no offset given"
    // apart from an offset of 0.
    page.nextOffset = r.optInteger("next_offset");
    co_return page;
}

QCoro::Task<QList<ReelComment>> DiscoverApi::heldComments(QString reelId) {
    ApiPath path("/v1/reels");
    path.id(reelId).lit("comments").query("held", 1);
    auto asking = json("GET", path);
    const Json answer = co_await std::move(asking);
    co_return commentsOf(answer);
}

// Posts the text and returns the comment as the server describes it, not as it was typed. A reply
// carries "reply_to"; without a replyTo the key is left out altogether rather than sent as null.
QCoro::Task<ReelComment> DiscoverApi::addComment(QString reelId, QString text,
                                                 std::optional<QString> replyTo) {
    Json body = Json::object();
    body["text"] = text;
    if (replyTo)
        body["reply_to"] = *replyTo;
    // Declared outside the try block so that reading it happens after the handlers: an error while
    // parsing the comment is not mistaken for a refusal.
    Json answer;
    try {
        auto asking = json("POST", ApiPath("/v1/reels").id(reelId).lit("comments"), body);
        answer = co_await std::move(asking);
    } catch (const DiscoverError& e) {
        // The rules of this refusal, not whatever answer came last.
        if (e.status() == 422)
            throw CommentRefused(e.status(), e.error(), e.rules());
        // Other statuses pass on unchanged, with their original exception type.
        throw;
    }
    co_return ReelComment::fromJson(answer, readingTime());
}

QCoro::Task<void> DiscoverApi::approveComment(QString id) {
    auto asking = json("POST", ApiPath("/v1/comments").id(id).lit("approve"));
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::reportComment(QString id, QString reason) {
    Json body = Json::object();
    body["reason"] = reason;
    auto asking = json("POST", ApiPath("/v1/comments").id(id).lit("report"), body);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::deleteComment(QString id) {
    auto asking = json("DELETE", ApiPath("/v1/comments").id(id));
    co_await std::move(asking);
}

// The words pass through texts(), so an entry that is not a string comes back as its compact JSON
// text instead of failing the call.
QCoro::Task<QStringList> DiscoverApi::commentFilter() {
    auto asking = json("GET", ApiPath("/v1/me/comment-filter"));
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).texts("words");
}

QCoro::Task<QStringList> DiscoverApi::setCommentFilter(QStringList words) {
    Json body = Json::object();
    body["words"] = textList(words);
    auto asking = json("PUT", ApiPath("/v1/me/comment-filter"), body);
    const Json answer = co_await std::move(asking);
    const DiscoverReader r(answer);
    // The server's list wins when it sends one, since it may differ from what was sent. An answer
    // of {} returns the words passed in, but {"words": null} counts as containing the key and
    // returns an empty list.
    if (answer.contains("words"))
        co_return r.texts("words");
    co_return words;
}

// The language is not part of the request; it is applied here, when each rule is read from the
// answer. Both lists use the same reader and keep the server's order.
QCoro::Task<RulesAnswer> DiscoverApi::rules(QString language) {
    auto asking = json("GET", ApiPath("/v1/rules"));
    const Json answer = co_await std::move(asking);
    const DiscoverReader r(answer);
    RulesAnswer out;
    out.version = r.text("version");
    for (const Json* item : r.objects("rules"))
        out.rules << CommunityRule::read(*item, language);
    for (const Json* item : r.objects("grey_zones"))
        out.greyZones << CommunityRule::read(*item, language);
    co_return out;
}

// Without a before value the query is left off entirely, so the server picks the starting point.
QCoro::Task<NoticesPage> DiscoverApi::notifications(std::optional<int64_t> before) {
    ApiPath path("/v1/notifications");
    if (before)
        path.query("before", *before);
    auto asking = json("GET", path);
    const Json answer = co_await std::move(asking);
    co_return NoticesPage::fromJson(answer, readingTime());
}

QCoro::Task<void> DiscoverApi::seenNotifications(int64_t upTo) {
    Json body = Json::object();
    body["up_to"] = upTo;
    auto asking = json("POST", ApiPath("/v1/notifications/seen"), body);
    co_await std::move(asking);
}

QCoro::Task<QStringList> DiscoverApi::notificationSettings() {
    auto asking = json("GET", ApiPath("/v1/notification-settings"));
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).texts("off");
}

QCoro::Task<QStringList> DiscoverApi::setNotificationsOff(QStringList kinds) {
    Json body = Json::object();
    body["off"] = textList(kinds);
    auto asking = json("PUT", ApiPath("/v1/notification-settings"), body);
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).texts("off");
}

// Uses text() because the status decides the meaning: 200 carries the captions, while 202 and 404
// are ordinary outcomes with an empty body. Callers must look at the state, since an empty body
// alone does not tell pending from none.
QCoro::Task<CaptionsReply> DiscoverApi::captions(QString reelId) {
    auto asking = text(ApiPath("/v1/reels").id(reelId).lit("captions"));
    const TextReply reply = co_await std::move(asking);
    if (reply.status == 200)
        co_return CaptionsReply{CaptionsState::ready, reply.body};
    if (reply.status == 202)
        co_return CaptionsReply{CaptionsState::pending, {}};
    if (reply.status == 404)
        co_return CaptionsReply{CaptionsState::none, {}};
    throw ApiError(reply.status, errorCode(reply.raw));
}

QCoro::Task<void> DiscoverApi::putCaptions(QString reelId, QString vtt) {
    auto sending = bytes(ApiPath("/v1/reels").id(reelId).lit("captions"), vtt.toUtf8(), "text/vtt",
                         timeouts_.bytes);
    co_await std::move(sending);
}
