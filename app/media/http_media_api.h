#pragma once

#include "api/api_error.h"
#include "api/bound_network.h"
#include "platform/bytes.h"
#include "platform/json_fwd.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ApiPath;
class HttpExchange;
class QNetworkAccessManager;
class QUrl;
class Timers;
struct Accepted;
struct HttpReply;

// The account's current access token, none when it has no session.
using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
// (bytes the server holds, total bytes)
using UploadProgress = std::function<void(int64_t, int64_t)>;

// The server takes no blob this large; maxBytes is its limit.
class TooLargeError : public ApiError {
public:
    explicit TooLargeError(int64_t maxBytes);
    int64_t maxBytes() const { return maxBytes_; }

private:
    int64_t maxBytes_;
};

// The client of the media server's blob store for one account. JSON calls go through the
// request layer with the token; blob transfers to the server-given addresses carry no token,
// are bounded as whole exchanges and retry on their own (up to 6 times in a row).
class HttpMediaApi {
public:
    static constexpr int64_t kRangeBytes = 16777216;
    static constexpr std::chrono::seconds kWholeTimeout{600};
    static constexpr std::chrono::seconds kRangeTimeout{300};
    static constexpr std::chrono::seconds kOffsetTimeout{20};

    // `waits` runs the pauses between retries; `exchangeTimers` (default: the same) bounds each
    // exchange. Throws InsecureAddressError for a base address that may not carry tokens.
    HttpMediaApi(const QString& baseAddress, TokenSource tokens, Timers& waits,
                 Timers* exchangeTimers = nullptr);
    virtual ~HttpMediaApi();

    virtual QCoro::Task<QString> upload(Bytes blob, Bytes sha256);
    virtual QCoro::Task<QString> uploadFile(QString path, int64_t size, Bytes sha256,
                                            UploadProgress progress = {});
    virtual QCoro::Task<Bytes> download(QString mediaId);
    // Appends to target from its current length until it holds the whole blob.
    virtual QCoro::Task<void> downloadFile(QString mediaId, QString target);

private:
    struct Lookup;
    QCoro::Task<Json> json(QByteArray method, ApiPath path, std::optional<Json> body,
                           Accepted accepted);
    QCoro::Task<Lookup> lookup(QString mediaId);
    QCoro::Task<std::pair<QString, QUrl>> createUpload(int64_t size, Bytes sha256);
    // Transport failures fail with ApiError 0 "network".
    QCoro::Task<HttpReply> blob(QByteArray method, QUrl url, QByteArray body,
                                QList<QPair<QByteArray, QByteArray>> headers,
                                std::chrono::milliseconds timeout);
    QCoro::Task<void> waitAfter(int failures);

    TokenSource tokens_;
    Timers& waits_;
    Timers& exchangeTimers_;
    std::unique_ptr<HttpExchange> http_;
    BoundNetworkManager nam_;
    BoundNetworkManager loopbackNam_;
};

// A server-given blob address: "https", or "http" to a loopback host; anything else fails with
// ApiError 0 "insecure_address".
QUrl checkedBlobAddress(const QString& address);

// A non-negative decimal integer header value; anything else gives none.
std::optional<int64_t> offsetHeader(const std::optional<QByteArray>& value);
