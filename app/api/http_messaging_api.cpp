/*
 * Speaks JSON over HTTP to the messaging server in the name of one account. A public call builds
 * an ApiPath and, where needed, a Json body, names the statuses it accepts and turns the reply
 * object into a record, a list or a plain value. Most calls go through sendJson, which wraps raw;
 * send and openDirect use raw directly, because one needs the body of a 409 and the other needs
 * the reply's status. raw fetches the token, sends the request and sorts the reply into accepted,
 * conflict or other refusal.
 */
#include "api/http_messaging_api.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "api/http_exchange.h"
#include "api/identity_records.h"
#include "platform/base64.h"

#include <QCoro/QCoroTask>

namespace {

// A 409 is raised apart from other refusals, so that send can read a stale epoch from it.
struct Conflict {
    // The whole refusal body is kept, because send reads both "error" and "current_epoch" from it.
    Json object;
};

// Starts as an array, so an empty list goes out as [] and not as null: ack with no ids sends
// {"message_ids":[]}.
Json textArray(const QStringList& texts) {
    Json a = Json::array();
    for (const QString& t : texts)
        a.push_back(t);
    return a;
}

// Keeps the order of the reply. If fromJson throws for one item the whole list is lost, so a
// caller never receives part of it.
template <typename T> QList<T> requireListOf(const Json& reply, const char* key) {
    QList<T> out;
    for (const Json& item : requireArray(reply, key))
        out.append(T::fromJson(item));
    return out;
}

// Turns a conflict body into the ApiError that callers expect. A body in which getString finds no
// "error" becomes 409 "unexpected".
ApiError conflictError(const Json& object) {
    return ApiError(409, getString(object, "error").value_or(QStringLiteral("unexpected")));
}

} // namespace

// Carries the status beside the body, since openDirect must tell 201 from 200.
struct HttpMessagingApi::Raw {
    Json object;
    int status = 0;
};

// The address, timers and timeout go straight to HttpExchange; only the token source is kept here.
HttpMessagingApi::HttpMessagingApi(const QString& baseAddress, TokenSource tokens, Timers& timers,
                                   std::chrono::milliseconds timeout)
    : tokens_(std::move(tokens))
    , http_(std::make_unique<HttpExchange>(baseAddress, timers, timeout)) {}

// Defined here because the header only declares HttpExchange, and unique_ptr needs the complete
// type to delete it.
HttpMessagingApi::~HttpMessagingApi() = default;

// Returns only for an accepted status; every other outcome leaves as an exception. The parameters
// are taken by value so that the coroutine owns them while it is suspended; references could
// dangle once the caller's temporaries are gone.
QCoro::Task<HttpMessagingApi::Raw> HttpMessagingApi::raw(QByteArray method, ApiPath path,
                                                         std::optional<Json> body,
                                                         Accepted accepted) {
    const std::optional<QString> token = co_await tokens_();
    if (!token)
        throw ApiError::unauthorized();
    std::optional<QByteArray> bytes;
    // A body given with GET is dropped without an error, so a GET must carry its arguments in the
    // path.
    if (body && method != "GET")
        bytes = jsonBody(*body);
    const HttpReply reply = co_await http_->send(std::move(method), path, std::move(bytes), token);
    // This test comes before the one for 409, so a caller that listed 409 as accepted would get it
    // back as an ordinary reply.
    if (accepted.contains(reply.status))
        co_return Raw{readReplyObject(reply.body), reply.status};
    const Json object = readRefusalObject(reply.body);
    if (reply.status == 409)
        throw Conflict{object};
    // Nothing is returned after this point, so throwRefusal has to throw for every reply that
    // reaches it.
    throwRefusal(reply, object);
}

// The usual way to send: it drops the status and turns Conflict into ApiError. Conflict is local
// to this source file, so no caller outside could catch it by type; a method that calls raw
// directly must do the same conversion itself.
QCoro::Task<Json> HttpMessagingApi::sendJson(QByteArray method, ApiPath path,
                                             std::optional<Json> body, Accepted accepted) {
    try {
        Raw r =
            co_await raw(std::move(method), std::move(path), std::move(body), std::move(accepted));
        co_return std::move(r.object);
    } catch (const Conflict& c) {
        throw conflictError(c.object);
    }
}

// Fetches one page of at most 100 requested entries after the cursor. The caller pages by passing
// nextCursor back in while more is true. For sync(40), a reply with "next_cursor" 57 and "more"
// true gives 57 and true; an empty object gives no entries, cursor 40 and false.
QCoro::Task<SyncPage> HttpMessagingApi::sync(int64_t cursor) {
    const Json reply = co_await sendJson(
        "GET", ApiPath("/v1/sync").query("after", cursor).query("limit", int64_t(100)),
        std::nullopt, {200});
    SyncPage page;
    // Absent or null "messages" mean an empty page, while a value of another type is an error, so
    // that a malformed reply is not taken for having nothing new.
    if (const Json* messages = getArray(reply, "messages")) {
        for (const Json& item : *messages)
            page.entries.append(SyncEntry::fromJson(item));
    } else if (reply.contains("messages") && !reply["messages"].is_null()) {
        throw JsonFormatError("messages");
    }
    // Without a cursor in the reply the caller's own is handed back, so the position neither moves
    // on nor falls back to the start.
    page.nextCursor = reply.contains("next_cursor") && !reply["next_cursor"].is_null()
                          ? requireInt64(reply, "next_cursor")
                          : cursor;
    // A missing flag counts as false, which ends the caller's paging.
    page.more =
        reply.contains("more") && !reply["more"].is_null() ? requireBool(reply, "more") : false;
    co_return page;
}

// Returns the count that the server reports. A reply without "acked" gives 0, which can't be told
// from a reported 0.
QCoro::Task<int64_t> HttpMessagingApi::ack(QStringList messageIds) {
    Json body = Json::object();
    body["message_ids"] = textArray(messageIds);
    const Json reply = co_await sendJson("POST", ApiPath("/v1/ack"), body, {200});
    co_return getInt64(reply, "acked").value_or(0);
}

// Calls raw instead of sendJson, because sendJson would reduce a 409 to its error text and lose
// the current epoch. Both 200 and 201 count as success, and which of them came is not passed on.
QCoro::Task<SendResult> HttpMessagingApi::send(QString conversationId, Bytes ciphertext,
                                               QString clientMessageId, int64_t epoch, QString kind,
                                               std::optional<QStringList> recipientDeviceIds,
                                               std::optional<QString> wake) {
    Json body = Json::object();
    body["client_message_id"] = clientMessageId;
    body["kind"] = kind;
    body["epoch"] = epoch;
    body["ciphertext"] = base64Std(ciphertext);
    // No list leaves the key out, while an empty list is sent as []; the two are different
    // requests.
    if (recipientDeviceIds)
        body["recipient_device_ids"] = textArray(*recipientDeviceIds);
    if (wake)
        body["wake"] = *wake;
    std::optional<Json> conflict;
    Json reply;
    try {
        reply =
            (co_await raw("POST", ApiPath("/v1/conversations").id(conversationId).lit("messages"),
                          body, {200, 201}))
                .object;
    } catch (const Conflict& c) {
        // Copied, because the caught object is gone once the handler ends and the body is examined
        // after it.
        conflict = c.object;
    }
    if (conflict) {
        // A conflict without "error" compares unequal and falls through to conflictError. An epoch
        // of -1 in StaleEpoch means that the reply named no current epoch.
        if (getString(*conflict, "error") == QStringLiteral("stale_epoch"))
            throw StaleEpoch(getInt64(*conflict, "current_epoch").value_or(-1));
        throw conflictError(*conflict);
    }
    co_return SendResult::fromJson(reply);
}

QCoro::Task<QList<Conversation>> HttpMessagingApi::conversations() {
    const Json reply = co_await sendJson("GET", ApiPath("/v1/conversations"), std::nullopt, {200});
    co_return requireListOf<Conversation>(reply, "conversations");
}

QCoro::Task<Conversation> HttpMessagingApi::conversation(QString id) {
    co_return Conversation::fromJson(
        co_await sendJson("GET", ApiPath("/v1/conversations").id(id), std::nullopt, {200}));
}

// The second value of the result comes from the status alone: true for 201, false for 200. That is
// why raw is used here and not sendJson.
QCoro::Task<DirectOpened> HttpMessagingApi::openDirect(QString peerAccountId,
                                                       std::optional<QString> numberProof) {
    Json body = Json::object();
    body["kind"] = "direct";
    body["peer_account_id"] = peerAccountId;
    if (numberProof)
        body["number_proof"] = *numberProof;
    std::optional<Json> conflict;
    Raw r;
    try {
        r = co_await raw("POST", ApiPath("/v1/conversations"), body, {200, 201});
    } catch (const Conflict& c) {
        conflict = c.object;
    }
    // Any 409 becomes an ApiError here, just as sendJson would have made it.
    if (conflict)
        throw conflictError(*conflict);
    co_return DirectOpened{Conversation::fromJson(r.object), r.status == 201};
}

// Posts to the same path as openDirect; "kind" tells the two requests apart. Here only 201 is a
// success.
QCoro::Task<Conversation> HttpMessagingApi::createGroup(QStringList memberAccountIds) {
    Json body = Json::object();
    body["kind"] = "group";
    body["member_account_ids"] = textArray(memberAccountIds);
    co_return Conversation::fromJson(
        co_await sendJson("POST", ApiPath("/v1/conversations"), body, {201}));
}

// An empty list is left out of the body, not sent as []. With both lists empty the request still
// goes out, with an empty object.
QCoro::Task<void> HttpMessagingApi::updateMembers(QString id, QStringList add, QStringList remove) {
    Json body = Json::object();
    if (!add.isEmpty())
        body["add"] = textArray(add);
    if (!remove.isEmpty())
        body["remove"] = textArray(remove);
    co_await sendJson("POST", ApiPath("/v1/conversations").id(id).lit("members"), body, {204});
}

// Works on its own copy, so the caller's settings stay as they were. With calls true in the
// settings and a change that holds only calls = false, the result differs in calls alone.
ChatSettings applied(ChatSettings s, const SettingsChange& c) {
    // Tests whether a value was given, not whether it is true; otherwise no switch could ever be
    // turned off.
    const auto take = [](bool& field, const std::optional<bool>& value) {
        if (value)
            field = *value;
    };
    // This list must cover the same switches as updateSettings. One added in only one place would
    // be sent but not applied locally, or the reverse.
    take(s.protectedChat, c.protectedChat);
    take(s.memberDirect, c.memberDirect);
    take(s.showHandles, c.showHandles);
    take(s.calls, c.calls);
    take(s.adminsOnly, c.adminsOnly);
    take(s.reactions, c.reactions);
    take(s.hideMembers, c.hideMembers);
    take(s.groupCallsAdmins, c.groupCallsAdmins);
    return s;
}

// Sends only the switches that were given and returns the conversation as the server's reply
// describes it. A change with none given still sends an empty object.
QCoro::Task<Conversation> HttpMessagingApi::updateSettings(QString id, SettingsChange change) {
    Json body = Json::object();
    const auto put = [&body](const char* key, const std::optional<bool>& value) {
        if (value)
            body[key] = *value;
    };
    // The wire names are not always the field names: protectedChat travels as "protected".
    put("protected", change.protectedChat);
    put("member_direct", change.memberDirect);
    put("show_handles", change.showHandles);
    put("calls", change.calls);
    put("admins_only", change.adminsOnly);
    put("reactions", change.reactions);
    put("hide_members", change.hideMembers);
    // This switch travels as a word, so put can't write it: true becomes "admins" and false
    // becomes "everyone".
    if (change.groupCallsAdmins)
        body["group_calls"] = *change.groupCallsAdmins ? "admins" : "everyone";
    co_return Conversation::fromJson(co_await sendJson(
        "PATCH", ApiPath("/v1/conversations").id(id).lit("settings"), body, {200}));
}

QCoro::Task<void> HttpMessagingApi::acceptRequest(QString id) {
    co_await sendJson("POST", ApiPath("/v1/conversations").id(id).lit("accept"), std::nullopt,
                      {204});
}

QCoro::Task<void> HttpMessagingApi::declineRequest(QString id) {
    co_await sendJson("POST", ApiPath("/v1/conversations").id(id).lit("decline"), std::nullopt,
                      {204});
}

// Unlike updateSettings, this sends all four values each time. A missing name or about goes out as
// an explicit null, so a caller who wants to keep the present text must pass it again.
QCoro::Task<GroupPreview> HttpMessagingApi::setOpenness(QString id, bool isPublic,
                                                        std::optional<QString> name,
                                                        std::optional<QString> about,
                                                        bool joinApproval) {
    Json body = Json::object();
    body["visibility"] = isPublic ? "public" : "private";
    body["name"] = name ? Json(*name) : Json(nullptr);
    body["about"] = about ? Json(*about) : Json(nullptr);
    body["join_approval"] = joinApproval;
    co_return GroupPreview::fromJson(co_await sendJson(
        "PATCH", ApiPath("/v1/conversations").id(id).lit("openness"), body, {200}));
}

QCoro::Task<QList<InviteLink>> HttpMessagingApi::inviteLinks(QString id) {
    const Json reply = co_await sendJson(
        "GET", ApiPath("/v1/conversations").id(id).lit("invite-links"), std::nullopt, {200});
    co_return requireListOf<InviteLink>(reply, "links");
}

// The number of hours is sent as given, with no range check here.
QCoro::Task<InviteLink> HttpMessagingApi::createInviteLink(QString id, int64_t hours) {
    Json body = Json::object();
    body["expires_in_hours"] = hours;
    co_return InviteLink::fromJson(co_await sendJson(
        "POST", ApiPath("/v1/conversations").id(id).lit("invite-links"), body, {201}));
}

QCoro::Task<void> HttpMessagingApi::revokeInviteLink(QString id, QString token) {
    // The token is encoded like every id: it comes from replies and from shared links.
    co_await sendJson("DELETE", ApiPath("/v1/conversations").id(id).lit("invite-links").id(token),
                      std::nullopt, {204});
}

QCoro::Task<QStringList> HttpMessagingApi::joinRequests(QString id) {
    const Json reply = co_await sendJson(
        "GET", ApiPath("/v1/conversations").id(id).lit("join-requests"), std::nullopt, {200});
    co_return wire::requireTextList(reply, "account_ids");
}

// The decision is the last part of the path, "approve" or "decline"; the request has no body.
QCoro::Task<void> HttpMessagingApi::answerJoinRequest(QString id, QString accountId, bool approve) {
    co_await sendJson("POST",
                      ApiPath("/v1/conversations")
                          .id(id)
                          .lit("join-requests")
                          .id(accountId)
                          .lit(approve ? "approve" : "decline"),
                      std::nullopt, {204});
}

// Uses its own loop instead of requireListOf, so that an item that is not an object is reported as
// a format error of "groups" before fromJson sees it.
QCoro::Task<QList<GroupPreview>> HttpMessagingApi::searchPublicGroups(QString query) {
    const Json reply = co_await sendJson("GET", ApiPath("/v1/groups/public").query("q", query),
                                         std::nullopt, {200});
    QList<GroupPreview> out;
    for (const Json& item : requireArray(reply, "groups")) {
        if (!item.is_object())
            throw JsonFormatError("groups");
        out.append(GroupPreview::fromJson(item));
    }
    co_return out;
}

// Both 200 and 202 are accepted and sendJson drops the status, so the outcome must be read from
// the body by Joined::fromJson. The same holds for joinByLink.
QCoro::Task<Joined> HttpMessagingApi::joinPublic(QString groupId) {
    co_return Joined::fromJson(co_await sendJson(
        "POST", ApiPath("/v1/groups").id(groupId).lit("join"), std::nullopt, {200, 202}));
}

QCoro::Task<GroupPreview> HttpMessagingApi::invitePreview(QString token) {
    co_return GroupPreview::fromJson(
        co_await sendJson("GET", ApiPath("/v1/invites").id(token), std::nullopt, {200}));
}

QCoro::Task<Joined> HttpMessagingApi::joinByLink(QString token) {
    co_return Joined::fromJson(co_await sendJson(
        "POST", ApiPath("/v1/invites").id(token).lit("join"), std::nullopt, {200, 202}));
}

// Comparing with true turns a missing flag into false, so an empty reply means that the account
// can't be messaged.
QCoro::Task<CanMessage> HttpMessagingApi::canMessage(QString accountId) {
    const Json reply =
        co_await sendJson("GET", ApiPath("/v1/reach").id(accountId), std::nullopt, {200});
    co_return CanMessage{getBool(reply, "can_message") == true, getBool(reply, "request") == true};
}

QCoro::Task<Reach> HttpMessagingApi::reach() {
    co_return Reach::fromJson(
        co_await sendJson("GET", ApiPath("/v1/privacy"), std::nullopt, {200}));
}

// Returns the settings from the reply, not the ones passed in.
QCoro::Task<Reach> HttpMessagingApi::setReach(Reach reach) {
    co_return Reach::fromJson(
        co_await sendJson("PUT", ApiPath("/v1/privacy"), reach.toJson(), {200}));
}

QCoro::Task<QStringList> HttpMessagingApi::contacts() {
    const Json reply = co_await sendJson("GET", ApiPath("/v1/contacts"), std::nullopt, {200});
    co_return wire::textList(reply, "contact_account_ids");
}

QCoro::Task<void> HttpMessagingApi::addContact(QString accountId) {
    Json body = Json::object();
    body["account_id"] = accountId;
    co_await sendJson("POST", ApiPath("/v1/contacts"), body, {204});
}

QCoro::Task<void> HttpMessagingApi::removeContact(QString accountId) {
    co_await sendJson("DELETE", ApiPath("/v1/contacts").id(accountId), std::nullopt, {204});
}

QCoro::Task<QStringList> HttpMessagingApi::blocked() {
    const Json reply = co_await sendJson("GET", ApiPath("/v1/blocks"), std::nullopt, {200});
    co_return wire::textList(reply, "blocked_account_ids");
}

QCoro::Task<void> HttpMessagingApi::block(QString accountId) {
    Json body = Json::object();
    body["account_id"] = accountId;
    co_await sendJson("POST", ApiPath("/v1/blocks"), body, {204});
}

// The account id goes into the path here, while block sends it in the body; contacts are added and
// removed in the same two ways.
QCoro::Task<void> HttpMessagingApi::unblock(QString accountId) {
    co_await sendJson("DELETE", ApiPath("/v1/blocks").id(accountId), std::nullopt, {204});
}

// Only 202 is a success, and the reply must hold the report's id. The blocked flag is merely
// reported: this call does not block the account, which block does.
QCoro::Task<QString> HttpMessagingApi::report(QString reportedAccountId, QString conversationId,
                                              QString reason, int64_t messageCount, bool blocked) {
    Json body = Json::object();
    body["reported_account_id"] = reportedAccountId;
    body["conversation_id"] = conversationId;
    body["reason"] = reason;
    body["message_count"] = messageCount;
    body["blocked"] = blocked;
    const Json reply = co_await sendJson("POST", ApiPath("/v1/reports"), body, {202});
    co_return requireString(reply, "report_id");
}

// Uses base64Std, as the other binary values in this class do; IdentityApi sends its key digest
// with b64url instead.
QCoro::Task<void> HttpMessagingApi::registerDevice(Bytes signatureKey) {
    Json body = Json::object();
    body["signature_key"] = base64Std(signatureKey);
    co_await sendJson("POST", ApiPath("/v1/devices"), body, {204});
}

// Returns the server's "stored" value, which is required here, unlike the count in ack. Without a
// last resort package its key is left out.
QCoro::Task<int64_t> HttpMessagingApi::uploadKeyPackages(QList<Bytes> keyPackages,
                                                         std::optional<Bytes> lastResort) {
    Json body = Json::object();
    // Set before the loop, so that an empty list is still sent as [].
    body["key_packages"] = Json::array();
    for (const Bytes& k : keyPackages)
        body["key_packages"].push_back(base64Std(k));
    if (lastResort)
        body["last_resort"] = base64Std(*lastResort);
    const Json reply = co_await sendJson("POST", ApiPath("/v1/key-packages"), body, {200});
    co_return requireInt64(reply, "stored");
}

QCoro::Task<QList<ClaimedKeyPackage>> HttpMessagingApi::claimKeyPackages(QString accountId) {
    Json body = Json::object();
    body["account_id"] = accountId;
    const Json reply = co_await sendJson("POST", ApiPath("/v1/key-packages/claim"), body, {200});
    co_return requireListOf<ClaimedKeyPackage>(reply, "key_packages");
}

QCoro::Task<QList<MessagingDeviceKey>> HttpMessagingApi::accountDevices(QString accountId) {
    const Json reply = co_await sendJson(
        "GET", ApiPath("/v1/accounts").id(accountId).lit("devices"), std::nullopt, {200});
    co_return requireListOf<MessagingDeviceKey>(reply, "devices");
}

QCoro::Task<void> HttpMessagingApi::setPushToken(QString platform, QString token) {
    Json body = Json::object();
    body["platform"] = platform;
    body["token"] = token;
    co_await sendJson("PUT", ApiPath("/v1/push-token"), body, {204});
}

QCoro::Task<void> HttpMessagingApi::deletePushToken() {
    co_await sendJson("DELETE", ApiPath("/v1/push-token"), std::nullopt, {204});
}
