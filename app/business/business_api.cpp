/*
 * Carries the business calls over two HTTP exchanges and turns their JSON replies into seat
 * structs. Each call builds a path and, where needed, a body, and hands them to send with the one
 * status it accepts; send adds the token, picks the server and returns the reply object for
 * reading. The readers share helpers that treat a missing member and null alike and throw
 * JsonFormatError with the key for a wrong type. A few fields are read more loosely, so check the
 * helper used before relying on strictness.
 */
#include "business/business_api.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "api/http_exchange.h"
#include "platform/base64.h"
#include "platform/json.h"
#include "platform/regex.h"

#include <cmath>
#include <limits>

namespace {

// Strict optional members: missing or null is none, another type fails the reading.
const Json* present(const Json& obj, const char* key) {
    // The returned pointer aims into obj and must not outlive it.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> optText(const Json& obj, const char* key) {
    const Json* v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw JsonFormatError(key);
    return QString::fromStdString(v->get<std::string>());
}

QString text(const Json& obj, const char* key, const QString& fallback = {}) {
    return optText(obj, key).value_or(fallback);
}

void optBool(const Json& obj, const char* key) {
    // Checks the type only; the value itself is not returned.
    if (const Json* v = present(obj, key); v && !v->is_boolean())
        throw JsonFormatError(key);
}

const Json& optObject(const Json& obj, const char* key) {
    // Static so that a reference can be returned when the member is missing; the caller then reads
    // its defaults from an empty object.
    static const Json empty = Json::object();
    const Json* v = present(obj, key);
    if (!v)
        return empty;
    if (!v->is_object())
        throw JsonFormatError(key);
    return *v;
}

// An array of objects; none when missing.
const Json* optObjects(const Json& obj, const char* key) {
    const Json* v = present(obj, key);
    if (!v)
        return nullptr;
    if (!v->is_array())
        throw JsonFormatError(key);
    // Every item is checked before the array is returned, so callers can read members straight
    // away. One item of another type fails the whole reply.
    for (const auto& item : *v) {
        if (!item.is_object())
            throw JsonFormatError(key);
    }
    return v;
}

// An unknown role word reads as agent where a seat must have one.
SeatRole roleOr(const Json& obj, const char* key) {
    // A missing role also reads as agent, while a role that is not a string still throws.
    const auto word = optText(obj, key);
    return word ? parseRole(*word).value_or(SeatRole::agent) : SeatRole::agent;
}

std::optional<SeatRole> optRole(const Json& obj, const char* key) {
    const auto word = optText(obj, key);
    // Unlike roleOr, an unknown word gives none here, so a log entry does not claim a role it
    // never named.
    return word ? parseRole(*word) : std::nullopt;
}

std::optional<Time> localTime(const Json& obj, const char* key) {
    const auto word = optText(obj, key);
    if (!word)
        return std::nullopt;
    // Text that does not parse as a time gives none, but a value that is not a string has already
    // thrown in optText.
    const auto t = parseIso(*word);
    if (!t)
        return std::nullopt;
    return t->toLocal();
}

SeatDevice readDevice(const Json& j) {
    SeatDevice d;
    d.id = optText(j, "id").value_or(QString());
    // The line above turns a missing id into an empty string, so absence has to be tested apart.
    // An id sent as "" passes.
    if (!present(j, "id"))
        throw JsonFormatError("id");
    d.name = text(j, "name");
    d.platform = optText(j, "platform");
    // These two flags never throw: a wrong type reads as false. contains() must come first,
    // because operator[] on a const object may not be given a missing key.
    d.linked = j.contains("kind") && j["kind"] == "linked";
    d.current = j.contains("current") && j["current"].is_boolean() && j["current"].get<bool>();
    d.lastSeen = localTime(j, "last_seen_at");
    return d;
}

const Pattern& uuidAnyCase() {
    // Lists lower-case digits only; parseSeatCode lowers the id before matching. Static, so the
    // pattern is built once.
    static const Pattern p(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    return p;
}

} // namespace

BusinessApi::~BusinessApi() = default;

std::optional<SeatCode> parseSeatCode(const QString& code) {
    // Empty parts are kept, so a code ending in its third colon still has four parts and is
    // refused below for its empty secret. A secret containing a colon makes five parts and is
    // refused here.
    const QStringList parts = code.trimmed().split(u':');
    if (parts.size() != 4)
        return std::nullopt;
    if (parts[0].toLower() != u"varnok-seat" || parts[1] != u"1")
        return std::nullopt;
    // Lowered so that one link has one spelling in SeatCode. The secret keeps its case, since it
    // has to reach the server unchanged.
    const QString id = parts[2].toLower();
    if (!uuidAnyCase().matches(id))
        return std::nullopt;
    // Counts UTF-16 units: a secret of 128 is accepted, one of 129 refused.
    if (parts[3].isEmpty() || parts[3].size() > 128)
        return std::nullopt;
    return SeatCode{id, parts[3]};
}

BusinessReach HttpBusinessApi::readReach(const Json& j) {
    // These members are checked for their type and then dropped; a wrong type still fails the
    // reading.
    optBool(j, "can_message");
    optBool(j, "request");
    optText(j, "reason");
    BusinessReach r;
    // A business without a name gives an engaged but empty name, which differs from none for an
    // account that is no business. A business member that is not an object counts as none instead
    // of throwing.
    if (const Json* b = present(j, "business"); b && b->is_object())
        r.name = text(*b, "name");
    return r;
}

Seat HttpBusinessApi::readSeat(const Json& j) {
    // Tested first because text() would quietly turn a missing id into an empty string.
    if (!present(j, "id"))
        throw JsonFormatError("id");
    Seat s;
    s.id = text(j, "id");
    s.label = text(j, "label");
    s.role = roleOr(j, "role");
    if (const Json* devices = optObjects(j, "devices")) {
        for (const auto& d : *devices)
            s.devices << readDevice(d);
    }
    return s;
}

SeatList HttpBusinessApi::readSeatList(const Json& j) {
    SeatList list;
    // Only wrong types fail here. An empty reply object reads as role agent, blank seat id and
    // name, and no seats.
    const Json& me = optObject(j, "me");
    list.mySeatId = text(me, "seat_id");
    list.myRole = roleOr(me, "role");
    list.organisation.name = text(optObject(j, "organisation"), "name");
    if (const Json* seats = optObjects(j, "seats")) {
        for (const auto& s : *seats)
            list.seats << readSeat(s);
    }
    return list;
}

SeatLink HttpBusinessApi::readSeatLink(const Json& j) {
    SeatLink link;
    const auto id = optText(j, "link_id");
    const auto secret = optText(j, "link_secret");
    if (!id)
        throw JsonFormatError("link_id");
    if (!secret)
        throw JsonFormatError("link_secret");
    link.linkId = *id;
    link.linkSecret = *secret;
    // The server's own code wins when present. Otherwise it is put together in the form that
    // parseSeatCode accepts.
    link.code = text(j, "code", QStringLiteral("varnok-seat:1:") + *id + u':' + *secret);
    if (const Json* e = present(j, "expires_in")) {
        if (!e->is_number())
            throw JsonFormatError("expires_in");
        const double s = e->get<double>();
        // The range is checked before the cast, since converting a double that does not fit an
        // integer is undefined. A value of 179.9 passes and becomes 179 seconds; a missing member
        // leaves the struct's default of 180.
        if (!std::isfinite(s) || s < 0 || s > double(std::numeric_limits<int32_t>::max()))
            throw JsonFormatError("expires_in");
        link.expiresIn = std::chrono::seconds(int64_t(s));
    }
    return link;
}

AuditEntry HttpBusinessApi::readAuditEntry(const Json& j) {
    AuditEntry e;
    e.seatId = text(j, "seat_id");
    e.action = text(j, "action");
    // A missing actor reads as system, the same default as in the struct.
    e.actor = text(j, "actor", QStringLiteral("system"));
    e.actorSeatId = optText(j, "actor_seat_id");
    e.oldRole = optRole(j, "old_role");
    e.newRole = optRole(j, "new_role");
    e.at = localTime(j, "at");
    return e;
}

HttpBusinessApi::HttpBusinessApi(const QString& identityBase, const QString& messagingBase,
                                 Tokens tokens, Timers& timers)
    : tokens_(std::move(tokens))
    , identity_(std::make_unique<HttpExchange>(identityBase, timers))
    , messaging_(std::make_unique<HttpExchange>(messagingBase, timers)) {}

HttpBusinessApi::~HttpBusinessApi() = default;

// Arguments are taken by value because the coroutine can suspend, and references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<Json> HttpBusinessApi::send(Server server, QByteArray method, ApiPath path,
                                        int accepted, std::optional<Json> body, bool withToken) {
    std::optional<QString> token;
    if (withToken) {
        // Having no token source and getting no token from it end alike: unauthorized is thrown
        // before any request is sent.
        if (tokens_) {
            auto asking = tokens_();
            token = co_await asking;
        }
        if (!token)
            throw ApiError::unauthorized();
    }
    std::optional<QByteArray> bytes;
    if (body)
        bytes = jsonBody(*body);
    HttpExchange& http = server == Server::identity ? *identity_ : *messaging_;
    auto sending = http.send(std::move(method), path, std::move(bytes), token);
    const HttpReply reply = co_await sending;
    // A body that is JSON but no object fails whatever the status.
    Json object = readReplyObject(reply.body);
    // Only the exact status counts as success. For addSeat, which expects 201, a 200 goes to
    // throwRefusal too.
    if (reply.status != accepted)
        throwRefusal(reply, object);
    co_return object;
}

QCoro::Task<std::optional<BusinessInfo>> HttpBusinessApi::me() {
    auto sent = send(Server::identity, "GET", ApiPath("/v1/me"), 200, std::nullopt, true);
    const Json reply = co_await sent;
    // Only a missing member means no seat here. A null business is handed to fromJson, whereas
    // present() would count it as missing.
    const auto it = reply.find("business");
    if (it == reply.end())
        co_return std::nullopt;
    co_return BusinessInfo::fromJson(*it);
}

QCoro::Task<SeatList> HttpBusinessApi::seats() {
    auto sent =
        send(Server::identity, "GET", ApiPath("/v1/business/seats"), 200, std::nullopt, true);
    const Json reply = co_await sent;
    co_return readSeatList(reply);
}

QCoro::Task<Seat> HttpBusinessApi::addSeat(QString label, SeatRole role) {
    Json body = Json::object();
    body["label"] = label;
    body["role"] = roleWord(role);
    auto sent = send(Server::identity, "POST", ApiPath("/v1/business/seats"), 201, body, true);
    const Json reply = co_await sent;
    co_return readSeat(reply);
}

QCoro::Task<Seat> HttpBusinessApi::changeSeat(QString seat, std::optional<QString> label,
                                              std::optional<SeatRole> role) {
    Json body = Json::object();
    // Only the values given enter the body, so a label alone sends no role. With neither, an empty
    // object is sent.
    if (label)
        body["label"] = *label;
    if (role)
        body["role"] = roleWord(*role);
    ApiPath path("/v1/business/seats");
    path.id(seat);
    auto sent = send(Server::identity, "PATCH", path, 200, body, true);
    const Json reply = co_await sent;
    co_return readSeat(reply);
}

QCoro::Task<QStringList> HttpBusinessApi::removeSeat(QString seat) {
    ApiPath path("/v1/business/seats");
    path.id(seat);
    auto sent = send(Server::identity, "DELETE", path, 200, std::nullopt, true);
    const Json reply = co_await sent;
    QStringList removed;
    // Strict: a list of another type, or one id that is not a string, fails the call. A missing
    // list gives no ids.
    if (const Json* ids = present(reply, "removed_devices")) {
        if (!ids->is_array())
            throw JsonFormatError("removed_devices");
        for (const auto& id : *ids) {
            if (!id.is_string())
                throw JsonFormatError("removed_devices");
            removed << QString::fromStdString(id.get<std::string>());
        }
    }
    co_return removed;
}

QCoro::Task<void> HttpBusinessApi::removeSeatDevice(QString seat, QString device) {
    ApiPath path("/v1/business/seats");
    path.id(seat).lit("devices").id(device);
    auto sent = send(Server::identity, "DELETE", path, 204, std::nullopt, true);
    // Nothing is read from the reply, but awaiting it lets a refusal reach the caller.
    co_await sent;
}

QCoro::Task<SeatLink> HttpBusinessApi::createSeatLink(QString seat) {
    ApiPath path("/v1/business/seats");
    path.id(seat).lit("links");
    auto sent = send(Server::identity, "POST", path, 201, std::nullopt, true);
    const Json reply = co_await sent;
    co_return readSeatLink(reply);
}

QCoro::Task<SeatClaim> HttpBusinessApi::claimSeatLink(QString deviceName, Bytes keyDigest,
                                                      QString linkId, QString platform,
                                                      QString secret) {
    Json body = Json::object();
    body["link_id"] = linkId;
    body["link_secret"] = secret;
    body["device_name"] = deviceName;
    body["platform"] = platform;
    // JSON cannot hold raw bytes, so the digest travels as base64url text.
    body["key_sha256"] = b64url(keyDigest);
    auto sent =
        send(Server::identity, "POST", ApiPath("/v1/business/seat-links/claim"), 200, body, false);
    const Json reply = co_await sent;
    // Both members are required, so a 200 reply lacking either throws instead of giving a
    // half-filled claim.
    const auto account = optText(reply, "account_id");
    if (!account)
        throw JsonFormatError("account_id");
    const auto token = optText(reply, "enrollment_token");
    if (!token)
        throw JsonFormatError("enrollment_token");
    co_return SeatClaim{*account, *token};
}

QCoro::Task<QList<AuditEntry>> HttpBusinessApi::audit() {
    auto sent =
        send(Server::identity, "GET", ApiPath("/v1/business/audit"), 200, std::nullopt, true);
    const Json reply = co_await sent;
    QList<AuditEntry> out;
    // Entries keep the order of the reply, and a missing list gives an empty log.
    if (const Json* entries = optObjects(reply, "entries")) {
        for (const auto& e : *entries)
            out << readAuditEntry(e);
    }
    co_return out;
}

QCoro::Task<BusinessReach> HttpBusinessApi::reach(QString account) {
    ApiPath path("/v1/reach");
    path.id(account);
    // This call and deviceRemovals go to the messaging server; the others here use the identity
    // server.
    auto sent = send(Server::messaging, "GET", path, 200, std::nullopt, true);
    const Json reply = co_await sent;
    co_return readReach(reply);
}

QCoro::Task<QStringList> HttpBusinessApi::deviceRemovals() {
    auto sent =
        send(Server::messaging, "GET", ApiPath("/v1/me/device-removals"), 200, std::nullopt, true);
    const Json reply = co_await sent;
    QStringList ids;
    // More lenient than removeSeat, which expects plain strings under the same key. Here the items
    // carry a device_id; a value that is not an array gives no ids, and items from which getString
    // gets nothing are skipped.
    if (const Json* removed = present(reply, "removed_devices"); removed && removed->is_array()) {
        for (const auto& item : *removed) {
            if (const auto id = getString(item, "device_id"))
                ids << *id;
        }
    }
    co_return ids;
}
