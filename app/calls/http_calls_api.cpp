/*
 * Asks the calls server over HTTP and turns its replies into typed results or exceptions. Each
 * request first awaits the account's token, then sends through one shared, lazily made
 * HttpExchange, and reads the body according to the status. The three requests differ in how they
 * treat a missing token and how strictly they parse. They are coroutines that use members after
 * suspending, so the HttpCallsApi must outlive any request still running.
 */
#include "calls/http_calls_api.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "api/http_exchange.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

namespace {

HttpExchange::Options callOptions(bool jsonBody) {
    HttpExchange::Options o;
    o.timeout = HttpCallsApi::kTimeout;
    // Requests sent without a body carry no content type.
    if (!jsonBody)
        o.contentType = std::nullopt;
    return o;
}

// A text list, or JsonFormatError naming the key.
QStringList requireTextList(const Json& obj, const char* key) {
    if (!obj.contains(key) || !obj[key].is_array())
        throw JsonFormatError(key);
    QStringList out;
    // One item that is not text rejects the whole list; an empty array is accepted and gives an
    // empty list.
    for (const Json& item : obj[key]) {
        if (!item.is_string())
            throw JsonFormatError(key);
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

// A text or null; anything else is JsonFormatError.
std::optional<QString> textOrNull(const Json& obj, const char* key) {
    if (!obj.contains(key) || obj[key].is_null())
        return std::nullopt;
    if (!obj[key].is_string())
        throw JsonFormatError(key);
    return QString::fromStdString(obj[key].get<std::string>());
}

} // namespace

// The initialiser of what_ calls text(), which reads the other three fields, so what_ must stay
// declared last in the class. Status 403 with error "full" and no reason gives "SfuRefused(403,
// full)".
SfuRefused::SfuRefused(int status, QString error, std::optional<QString> reason)
    : status_(status)
    , error_(std::move(error))
    , reason_(std::move(reason))
    , what_(text().toStdString()) {}

QString SfuRefused::text() const {
    QString t = QStringLiteral("SfuRefused(%1, %2").arg(status_).arg(error_);
    if (reason_)
        t += QStringLiteral(", ") + *reason_;
    return t + QLatin1Char(')');
}

HttpCallsApi::HttpCallsApi(QString baseAddress, TokenSource tokens, Timers& timers)
    : baseAddress_(std::move(baseAddress))
    , tokens_(std::move(tokens))
    , timers_(timers) {}

// Defined here, where HttpExchange is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
HttpCallsApi::~HttpCallsApi() = default;

HttpExchange& HttpCallsApi::http() {
    // Made on first use: a build without a calls server never checks its address.
    if (!http_)
        http_ = std::make_unique<HttpExchange>(baseAddress_, timers_, kTimeout);
    return *http_;
}

QCoro::Task<bool> HttpCallsApi::groupCallsOn() {
    auto asking = tokens_();
    const std::optional<QString> token = co_await asking;
    auto sending =
        http().send("GET", ApiPath("/v1/calls/config"), std::nullopt, token, callOptions(false));
    const HttpReply reply = co_await sending;
    if (reply.status != 200)
        throw ApiError(reply.status, QStringLiteral("unavailable"));
    // A body that is not JSON is an error, while valid JSON without a boolean "group_calls" falls
    // through to false below. So {} and {"group_calls": 1} both mean that group calls are off.
    const std::optional<Json> body = parseValue(bodyAsUtf8(reply));
    if (!body)
        throw JsonFormatError("");
    co_return body->is_object() && body->contains("group_calls") &&
        (*body)["group_calls"].is_boolean() && (*body)["group_calls"].get<bool>();
}

QCoro::Task<QList<IceServer>> HttpCallsApi::iceServers() {
    auto asking = tokens_();
    const std::optional<QString> token = co_await asking;
    // Checked before http() is called, so without a token no exchange is made and no request
    // leaves.
    if (!token)
        throw ApiError::unauthorized();
    auto sending = http().send("POST", ApiPath("/v1/calls/turn-credentials"), std::nullopt, token,
                               callOptions(false));
    const HttpReply reply = co_await sending;
    if (reply.status != 200)
        throw ApiError(reply.status, QStringLiteral("turn_unavailable"));
    const Json body = parseObjectStrict(bodyAsUtf8(reply));
    IceServer server;
    // The list of addresses is required, but the username and credential may each be absent or
    // null.
    server.urls = requireTextList(body, "urls");
    server.username = textOrNull(body, "username");
    server.credential = textOrNull(body, "credential");
    co_return QList<IceServer>{server};
}

// The ids are taken by value because they are used after the first co_await, when references to a
// caller's temporaries could already dangle.
QCoro::Task<SfuToken> HttpCallsApi::sfuToken(QString callId, QString conversationId) {
    auto asking = tokens_();
    const std::optional<QString> token = co_await asking;
    if (!token)
        throw SfuRefused(401, QStringLiteral("unauthorized"));
    Json request = Json::object();
    request["conversation_id"] = conversationId;
    ApiPath path("/v1/calls");
    path.id(callId).lit("sfu-token");
    HttpReply reply;
    bool network = false;
    try {
        auto sending = http().send("POST", path, dumpCompact(request), token, callOptions(true));
        reply = co_await sending;
    } catch (const ApiError& e) {
        if (!e.isNetwork())
            throw;
        // No answer means no HTTP status, so the flag leads to a refusal with status 0, which
        // callers can tell from any reply of the server.
        network = true;
    }
    if (network)
        throw SfuRefused(0, QStringLiteral("network"));
    // An unreadable body or one that is no object counts as {}.
    const Json body = parseObjectLenient(bodyAsUtf8(reply));
    if (reply.status == 200) {
        const std::optional<QString> url = getString(body, "url");
        const std::optional<QString> roomToken = getString(body, "token");
        // A 200 that lacks either text cannot be used to join, so it is reported as a 502 instead
        // of handing out a half-filled SfuToken.
        if (!url || !roomToken)
            throw SfuRefused(502, QStringLiteral("unavailable"));
        co_return SfuToken{*url, *roomToken};
    }
    // The lenient parse above matters here: an error page that is not JSON still becomes a refusal
    // with its real status, the code "unavailable" and no reason.
    throw SfuRefused(reply.status, getString(body, "error").value_or(QStringLiteral("unavailable")),
                     getString(body, "reason"));
}
