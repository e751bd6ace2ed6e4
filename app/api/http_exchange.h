#pragma once

#include "api/bound_network.h"
#include "platform/json_fwd.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

class ApiPath;
class QNetworkAccessManager;
class Timers;

// One complete HTTP answer.
struct HttpReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Header names compare without regard to case; the first match wins.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// A "retry-after" value as whole seconds: a decimal integer of 0 or more. An HTTP date, a sign,
// a fraction or anything else gives none.
std::optional<std::chrono::seconds> retryAfterSeconds(const QByteArray& value);
// The same, read from the reply's header.
std::optional<std::chrono::seconds> retryAfterOf(const HttpReply& reply);

// The reply body as the clients read it: empty or invalid JSON gives {}; valid JSON that is no
// object fails with JsonFormatError (an accepted status with such a body is malformed).
Json readReplyObject(const QByteArray& body);
// The same for a refusal, where any body that is no object simply reads as {}.
Json readRefusalObject(const QByteArray& body);
// The outcome of a finished reply: a time-out, a missing status or a broken connection is
// ApiError 0 "network", a redirect that was not followed is ApiError <3xx> "unexpected".
HttpReply finishedReply(QNetworkReply* reply, bool timedOut);
// Waits for a sent reply, aborting it when the timeout passes first, and gives its outcome as
// finishedReply does. what names the wait in the debug line of a failing abort.
QCoro::Task<HttpReply> awaitReply(QNetworkReply* reply, Timers& timers,
                                  std::chrono::milliseconds timeout, QString what);

// The body decoded with the charset of the content type (UTF-8, ISO-8859-1 or US-ASCII; UTF-8
// when none or an unknown one is named), re-encoded as UTF-8 for the JSON reader.
QByteArray bodyAsUtf8(const HttpReply& reply);

// The ApiError of a status that the call does not accept: the reply's "error" text or
// "unexpected", and the "retry-after" wait unless the status is 409.
[[noreturn]] void throwRefusal(const HttpReply& reply, const Json& object);

// The one request layer under every HTTP client of the app. It checks the base address once,
// builds each address from encoded bytes so that Qt never re-decodes an id, keeps JSON requests
// on their origin, and bounds the whole exchange, from sending to the last byte, by a timer.
// It never retries and never logs.
class HttpExchange {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{20000};

    enum class Redirects {
        // Calls that carry a token or secrets: a redirect to another origin is refused.
        SameOrigin,
        // Token-less blob transfers: any redirect that does not downgrade to plain text.
        NoLessSafe,
    };

    // Throws InsecureAddressError for a base address that may not carry tokens.
    HttpExchange(const QString& baseAddress, Timers& timers,
                 std::chrono::milliseconds timeout = kDefaultTimeout);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // What a call may change of the defaults: the content type (none for a bodiless request),
    // extra headers and its own time-out.
    struct Options {
        std::optional<QByteArray> contentType = QByteArray("application/json");
        QList<QPair<QByteArray, QByteArray>> headers;
        std::optional<std::chrono::milliseconds> timeout;
        Redirects redirects = Redirects::SameOrigin;
    };

    // One exchange. GET never sends a body; POST always does (empty when none is given).
    // Fails with ApiError 0 "network" on a transport failure or when the time is up, and with
    // ApiError <3xx> "unexpected" for a redirect that the policy refuses. Any other answer,
    // whatever its status, is returned.
    QCoro::Task<HttpReply> send(QByteArray method, const ApiPath& path,
                                std::optional<QByteArray> body,
                                std::optional<QString> bearer = std::nullopt,
                                Redirects redirects = Redirects::SameOrigin);
    // The same with the call's own options; the bearer, when given, is sent as "Authorization".
    QCoro::Task<HttpReply> send(QByteArray method, const ApiPath& path,
                                std::optional<QByteArray> body, std::optional<QString> bearer,
                                Options options);

    // The body streamed from the file's first `size` bytes, with that Content-Length; the body
    // is never held in memory. A failure of reading the file is left to the server's answer.
    // The time-out (options.timeout, else the default) runs until the answer is complete.
    QCoro::Task<HttpReply> sendFile(QByteArray method, const ApiPath& path, QString file,
                                    qint64 size, std::optional<QString> bearer, Options options);
    // A bodiless request whose 2xx answer body is written into `file` (replaced) as it arrives;
    // the returned reply's body is then empty. Another status keeps its (small) body in memory.
    // options.timeout bounds the wait for the answer's head, `gap` every pause after it. A
    // pause too long, or a final length other than a given Content-Length, is ApiError 0
    // "network".
    QCoro::Task<HttpReply> receiveToFile(QByteArray method, const ApiPath& path, QString file,
                                         std::optional<QString> bearer, Options options,
                                         std::chrono::milliseconds gap);

    const QByteArray& base() const { return base_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    QNetworkRequest request(const ApiPath& path, const std::optional<QString>& bearer,
                            const Options& options) const;
    QByteArray base_;
    Timers& timers_;
    std::chrono::milliseconds timeout_;
    BoundNetworkManager nam_;
};

// The statuses a call accepts: one or two. A plain pair, not a list: GCC 12 cannot keep an
// initializer list's array alive across a co_await.
struct Accepted {
    Accepted(int first, int second = -1)
        : first(first)
        , second(second) {}
    bool contains(int status) const { return status == first || status == second; }
    int first;
    int second;
};

// The JSON text of a request body: compact, keys in insertion order.
QByteArray jsonBody(const Json& object);
