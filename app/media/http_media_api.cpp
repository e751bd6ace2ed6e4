/*
 * Moves media between this device and a blob store, with the API server handing out the addresses.
 * json() makes the API calls with a token; blob() talks to the store and adds no token of its own.
 * Small media goes through upload() and download() in one request, while uploadFile() and
 * downloadFile() work in ranges and resume after failures. Both range loops count consecutive
 * failures, pause through waitAfter() and start counting afresh once a range gets through.
 */
#include "media/http_media_api.h"

#include "api/api_path.h"
#include "api/http_exchange.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Six failures in a row are retried; the seventh ends the transfer with a network error.
constexpr int kMaxFailures = 6;

using NoHeaders = QList<QPair<QByteArray, QByteArray>>;

// Parsing is lenient because an error body may not be JSON at all; the status still reaches the
// caller, with the code "unexpected".
QString codeOf(const QByteArray& body) {
    return getString(parseObjectLenient(body), "error").value_or(QStringLiteral("unexpected"));
}

[[noreturn]] void refuse(const HttpReply& reply) {
    throw ApiError(reply.status, codeOf(reply.body));
}

ApiError fileError() {
    return ApiError(0, QStringLiteral("file"));
}

} // namespace

TooLargeError::TooLargeError(int64_t maxBytes)
    : ApiError(413, QStringLiteral("too_large"))
    , maxBytes_(maxBytes) {}

struct HttpMediaApi::Lookup {
    QUrl url;
    int64_t size = 0;
};

// Applied to each address the server hands out before a request goes there. Plain http passes only
// for a loopback host, and an address with a user name or password in it is refused.
QUrl checkedBlobAddress(const QString& address) {
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool safe = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                      (scheme == QLatin1String("https") ||
                       (scheme == QLatin1String("http") && isLoopbackHost(url.host())));
    if (!safe)
        throw ApiError(0, QStringLiteral("insecure_address"));
    return url;
}

// Accepts digits only, so "-1" or "5 bytes" gives none. The 18 digit limit keeps the number within
// int64_t, whose largest value has 19 digits.
std::optional<int64_t> offsetHeader(const std::optional<QByteArray>& value) {
    if (!value)
        return std::nullopt;
    const QByteArray v = value->trimmed();
    if (v.isEmpty() || v.size() > 18)
        return std::nullopt;
    for (const char c : v)
        if (c < '0' || c > '9')
            return std::nullopt;
    return v.toLongLong();
}

// Without separate exchangeTimers, the waits timers serve both the pauses between tries and the
// request time-outs.
HttpMediaApi::HttpMediaApi(const QString& baseAddress, TokenSource tokens, Timers& waits,
                           Timers* exchangeTimers)
    : tokens_(std::move(tokens))
    , waits_(waits)
    , exchangeTimers_(exchangeTimers ? *exchangeTimers : waits)
    , http_(std::make_unique<HttpExchange>(baseAddress, exchangeTimers_)) {
    loopbackNam_->setProxy(QNetworkProxy::NoProxy);
}

HttpMediaApi::~HttpMediaApi() = default;

QCoro::Task<Json> HttpMediaApi::json(QByteArray method, ApiPath path, std::optional<Json> body,
                                     Accepted accepted) {
    // Asked for on each call, so a renewed token is picked up; without one nothing is sent.
    const std::optional<QString> token = co_await tokens_();
    if (!token)
        throw ApiError::unauthorized();
    std::optional<QByteArray> bytes;
    if (body && method != "GET")
        bytes = jsonBody(*body);
    const HttpReply reply = co_await http_->send(std::move(method), path, std::move(bytes), token);
    // A 413 that names max_bytes becomes a TooLargeError carrying the limit; otherwise only the
    // code is given.
    if (reply.status == 413) {
        const Json object = parseObjectLenient(reply.body);
        if (const auto max = getNumber(object, "max_bytes"))
            throw TooLargeError(int64_t(*max));
        throw ApiError(413, QStringLiteral("too_large"));
    }
    if (accepted.contains(reply.status))
        co_return parseObjectStrict(reply.body);
    refuse(reply);
}

QCoro::Task<std::pair<QString, QUrl>> HttpMediaApi::createUpload(int64_t size, Bytes sha256) {
    Json body = Json::object();
    body["size"] = size;
    body["sha256"] = base64Std(sha256);
    const Json answer = co_await json("POST", ApiPath("/v1/media/uploads"), body, {201});
    QString mediaId = requireString(answer, "media_id");
    const QUrl url = checkedBlobAddress(requireString(answer, "upload_url"));
    co_return std::pair{std::move(mediaId), url};
}

QCoro::Task<HttpMediaApi::Lookup> HttpMediaApi::lookup(QString mediaId) {
    const Json answer = co_await json("GET", ApiPath("/v1/media").id(mediaId), std::nullopt, {200});
    Lookup out;
    out.url = checkedBlobAddress(requireString(answer, "download_url"));
    // A number, taken as an integer.
    const double size = requireNumber(answer, "size");
    // Written as a negation so that NaN is refused too. The upper bound lies below the int64_t
    // maximum of about 9.22e18, which keeps the cast defined.
    if (!(size >= 0) || size > 9.0e18)
        throw JsonFormatError("size");
    out.size = int64_t(std::trunc(size));
    co_return out;
}

QCoro::Task<HttpReply> HttpMediaApi::blob(QByteArray method, QUrl url, QByteArray body,
                                          QList<QPair<QByteArray, QByteArray>> headers,
                                          std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The whole-exchange timer below is the only time-out.
    request.setTransferTimeout(0);
    // Loopback traffic never goes through a configured proxy; other hosts keep the system's.
    QNetworkAccessManager* nam = isLoopbackHost(url.host()) ? loopbackNam_.get() : nam_.get();

    QNetworkReply* raw = nullptr;
    if (method == "PUT") {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/octet-stream"));
        raw = nam->put(request, body);
    } else if (method == "HEAD") {
        raw = nam->head(request);
    } else {
        raw = nam->get(request);
    }
    // The coroutine may resume from inside one of the reply's own signals, so the reply is
    // released with deleteLater instead of being deleted on the spot.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });
    // The request keeps its own copy of the range; drop ours before the wait.
    body = QByteArray();

    auto waiting = awaitReply(raw, exchangeTimers_, timeout, QStringLiteral("blob time-out"));
    HttpReply out = co_await std::move(waiting);
    co_return out;
}

// The pause doubles up to a cap: 2, 4, 8, 16, then 30 seconds for the fifth and sixth failure. The
// inner limit of 30 keeps the shift in range.
QCoro::Task<void> HttpMediaApi::waitAfter(int failures) {
    const int64_t seconds = std::min<int64_t>(int64_t(1) << std::min(failures, 30), 30);
    co_await waits_.sleep(std::chrono::seconds(seconds));
}

QCoro::Task<QString> HttpMediaApi::upload(Bytes blobBytes, Bytes sha256) {
    const auto [mediaId, url] = co_await createUpload(blobBytes.size(), sha256);
    const HttpReply reply =
        co_await blob("PUT", url, std::move(blobBytes), NoHeaders(), kWholeTimeout);
    if (reply.status != 204)
        refuse(reply);
    co_return mediaId;
}

// Sends the file range by range, with the server's own count of received bytes deciding where to
// go on. A 202 means more is wanted, a 204 that the blob is complete. After a failure a HEAD
// request asks how much arrived, since a range may have been stored although its answer was lost.
QCoro::Task<QString> HttpMediaApi::uploadFile(QString path, int64_t size, Bytes sha256,
                                              UploadProgress progress) {
    const auto [mediaId, url] = co_await createUpload(size, sha256);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError();
    // One buffer for every range of this upload.
    QByteArray buffer;
    buffer.reserve(qsizetype(std::min(size, kRangeBytes)));
    int64_t offset = 0;
    int failures = 0;
    while (true) {
        std::optional<HttpReply> reply;
        const int64_t end = std::min(offset + kRangeBytes, size);
        if (offset < end) {
            if (!file.seek(offset))
                throw fileError();
            buffer.resize(qsizetype(end - offset));
            if (file.read(buffer.data(), buffer.size()) != buffer.size())
                throw fileError();
            // The last byte is inclusive: offset 600 and end 1000 of 1000 bytes give "bytes
            // 600-999/1000".
            const QByteArray range = "bytes " + QByteArray::number(offset) + "-" +
                                     QByteArray::number(end - 1) + "/" + QByteArray::number(size);
            // Built before the call: GCC 12 cannot keep an initializer list across a co_await.
            NoHeaders headers;
            headers.append({QByteArrayLiteral("Content-Range"), range});
            try {
                reply = co_await blob("PUT", url, buffer, std::move(headers), kRangeTimeout);
            } catch (const ApiError& e) {
                // A network failure leaves reply empty and falls through to the retry below; other
                // errors end the upload.
                if (!e.isNetwork())
                    throw;
            }
        }
        if (reply) {
            if (reply->status == 204) {
                if (progress)
                    progress(size, size);
                co_return mediaId;
            }
            if (reply->status == 202) {
                const auto held = offsetHeader(reply->header("upload-offset"));
                // The server's count wins, even when it is behind what was sent; a missing,
                // malformed or too large one is replaced by the end of this range.
                offset = held && *held <= size ? *held : end;
                if (progress)
                    progress(offset, size);
                failures = 0;
                continue;
            }
            // 400 and 409 are retried after asking for the offset again; other refusals are final.
            if (reply->status != 400 && reply->status != 409)
                refuse(*reply);
            // Sending the same bytes again cannot cure a wrong digest, so this 409 is not retried.
            if (reply->status == 409 && codeOf(reply->body) == QLatin1String("digest_mismatch"))
                throw ApiError(409, QStringLiteral("digest_mismatch"));
        }
        if (++failures > kMaxFailures)
            throw ApiError::network();
        co_await waitAfter(failures);
        std::optional<HttpReply> held;
        try {
            held = co_await blob("HEAD", url, QByteArray(), NoHeaders(), kOffsetTimeout);
        } catch (const ApiError& e) {
            if (!e.isNetwork())
                throw;
        }
        if (held && held->status == 404)
            throw ApiError(404, QStringLiteral("not_found"));
        // Without a usable offset the old one stays, and the same range is sent again.
        if (held)
            if (const auto at = offsetHeader(held->header("upload-offset")); at && *at <= size)
                offset = *at;
    }
}

QCoro::Task<Bytes> HttpMediaApi::download(QString mediaId) {
    const Lookup found = co_await lookup(mediaId);
    const HttpReply reply =
        co_await blob("GET", found.url, QByteArray(), NoHeaders(), kWholeTimeout);
    if (reply.status != 200)
        refuse(reply);
    co_return reply.body;
}

// Appends to whatever target already holds and asks only for the rest, so the caller must pass a
// file begun for the same media. Unlike the upload, statuses such as 500 count as failures and are
// retried.
QCoro::Task<void> HttpMediaApi::downloadFile(QString mediaId, QString target) {
    Lookup found = co_await lookup(mediaId);
    // Closed (and flushed) by its destructor on every way out, so a later call resumes.
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw fileError();
    int64_t offset = file.size();
    int failures = 0;
    while (offset < found.size) {
        // Inclusive, as the Range header wants it: offset 900 of 1000 bytes asks for at most
        // 900-999.
        const int64_t last = std::min(offset + kRangeBytes, found.size) - 1;
        QList<QPair<QByteArray, QByteArray>> headers;
        headers.append({QByteArrayLiteral("Range"),
                        "bytes=" + QByteArray::number(offset) + "-" + QByteArray::number(last)});
        std::optional<HttpReply> reply;
        try {
            reply =
                co_await blob("GET", found.url, QByteArray(), std::move(headers), kRangeTimeout);
        } catch (const ApiError& e) {
            if (!e.isNetwork())
                throw;
        }
        // A 200 carries the whole blob from its first byte, so it fits only an empty file;
        // appended later it would repeat bytes already there.
        const bool whole = reply && reply->status == 200 && offset == 0;
        if (reply && (reply->status == 206 || whole)) {
            if (whole && reply->body.size() != found.size)
                throw ApiError::network();
            const int64_t n = reply->body.size();
            // An empty or overlong part is no progress: count it as a failure.
            if (n > 0 && (whole || n <= last + 1 - offset)) {
                if (file.write(reply->body) != n)
                    throw fileError();
                offset += n;
                failures = 0;
                continue;
            }
        }
        if (reply && reply->status == 404)
            throw ApiError(404, QStringLiteral("not_found"));
        if (++failures > kMaxFailures)
            throw ApiError::network();
        co_await waitAfter(failures);
        // The store turned the address down, so a new one is fetched; offset and size stay, and
        // the download goes on where it was.
        if (reply && reply->status == 403) {
            const Lookup fresh = co_await lookup(mediaId);
            found.url = fresh.url;
        }
    }
    // Buffered bytes may fail only now, for instance on a full disk, and the destructor could not
    // report that.
    if (!file.flush())
        throw fileError();
    file.close();
}
