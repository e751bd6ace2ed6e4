/*
 * Carries out HTTP exchanges over one network manager and turns each finished reply into an
 * HttpReply or an ApiError. A call builds its request, starts it, and then waits while a detached
 * watchdog coroutine may abort the reply; the two share a small state object, held by shared_ptr
 * because either may end last. Plain requests and file uploads wait through awaitReply, with one
 * limit for the whole exchange. Downloads to a file have their own watchdog, which limits the wait
 * for the head and then each pause. Both ways end in finishedReply, which must see the time-out
 * flag before it looks at the error Qt reports.
 */
#include "api/http_exchange.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/json.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

std::optional<QByteArray> HttpReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

std::optional<std::chrono::seconds> retryAfterSeconds(const QByteArray& value) {
    const QByteArray v = value.trimmed();
    // Eighteen digits always fit into 64 bits, whose maximum has nineteen, so the conversion below
    // cannot overflow.
    if (v.isEmpty() || v.size() > 18)
        return std::nullopt;
    // Checking digit by digit refuses what toLongLong would accept, such as "+5" or "-5".
    for (const char c : v)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::chrono::seconds(v.toLongLong());
}

std::optional<std::chrono::seconds> retryAfterOf(const HttpReply& reply) {
    const auto value = reply.header("retry-after");
    return value ? retryAfterSeconds(*value) : std::nullopt;
}

Json readReplyObject(const QByteArray& body) {
    if (body.isEmpty())
        return Json::object();
    auto value = parseValue(body);
    if (!value)
        return Json::object();
    // A truncated text like {"a": has already become {} above; only a complete value of another
    // kind, such as [], throws.
    if (!value->is_object())
        throw JsonFormatError("");
    return std::move(*value);
}

Json readRefusalObject(const QByteArray& body) {
    return parseObjectLenient(body);
}

QByteArray bodyAsUtf8(const HttpReply& reply) {
    const QByteArray type = reply.header("content-type").value_or(QByteArray()).toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at < 0)
        return reply.body;
    // Skips the 8 characters of "charset=". From text/html; charset="ISO-8859-1"; x=1, already in
    // lower case, this leaves "iso-8859-1"; x=1, then the cut at ";" and the removal of the quotes
    // give iso-8859-1.
    QByteArray charset = type.mid(at + 8);
    const qsizetype end = charset.indexOf(';');
    if (end >= 0)
        charset.truncate(end);
    charset = charset.trimmed();
    if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
        charset = charset.mid(1, charset.size() - 2);
    // ASCII is a subset of Latin-1, so one conversion serves both: the byte E9 becomes C3 A9.
    // Under any other charset name the bytes pass through unchanged.
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" ||
        charset == "us-ascii" || charset == "ascii")
        return QString::fromLatin1(reply.body).toUtf8();
    return reply.body;
}

void throwRefusal(const HttpReply& reply, const Json& object) {
    QString code = getString(object, "error").value_or(QStringLiteral("unexpected"));
    std::optional<std::chrono::seconds> wait;
    if (reply.status != 409)
        wait = retryAfterOf(reply);
    throw ApiError(reply.status, std::move(code), wait);
}

QByteArray jsonBody(const Json& object) {
    return dumpCompact(object);
}

// The address check runs in the first initializer, and nam_ is declared last, so a refused address
// throws before a network manager exists.
HttpExchange::HttpExchange(const QString& baseAddress, Timers& timers,
                           std::chrono::milliseconds timeout)
    : base_(checkedBaseAddress(baseAddress))
    , timers_(timers)
    , timeout_(timeout) {
    // Loopback traffic never goes through a configured proxy.
    const QUrl url = QUrl::fromEncoded(base_, QUrl::StrictMode);
    if (isLoopbackHost(url.host()))
        nam_->setProxy(QNetworkProxy::NoProxy);
}

HttpExchange::~HttpExchange() = default;

namespace {

struct Watch {
    // Turns null when the reply is deleted, which the watchdog checks before it aborts.
    QPointer<QNetworkReply> reply;
    // Ended when the reply finishes first, so the watchdog and its timer go with the reply.
    SleepCancel finished;
    bool timedOut = false;
};

QCoro::Task<void> abortWhenDue(Timers& timers, std::chrono::milliseconds timeout,
                               std::shared_ptr<Watch> watch) {
    auto sleeping = timers.sleepUnless(timeout, watch->finished);
    const bool due = co_await std::move(sleeping);
    // Either the reply finished first or it is already gone; in both cases there is nothing left
    // to abort.
    if (!due || !watch->reply)
        co_return;
    // Must be set before abort(), which can emit finished from within the call and so resume the
    // waiting coroutine at once; that coroutine then reads this flag.
    watch->timedOut = true;
    watch->reply->abort();
}

// Qt can report a reply's end twice (an abort that meets a failure already on its way): once
// the wait is over, a second report must find nothing to resume.
void endWait(QNetworkReply* reply) {
    // The null receiver and slot drop every connection to this signal, not only the one the wait
    // made.
    QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
}

} // namespace

// The caller keeps ownership of the reply and must keep it alive until this task ends. The
// watchdog is started before the wait and cancelled after it, so its timer does not run on for the
// rest of the time-out.
QCoro::Task<HttpReply> awaitReply(QNetworkReply* raw, Timers& timers,
                                  std::chrono::milliseconds timeout, QString what) {
    auto watch = std::make_shared<Watch>();
    watch->reply = raw;
    detach(nullptr, abortWhenDue(timers, timeout, watch), what);
    co_await raw;
    endWait(raw);
    watch->finished.cancel();
    co_return finishedReply(raw, watch->timedOut);
}

QCoro::Task<HttpReply> HttpExchange::send(QByteArray method, const ApiPath& path,
                                          std::optional<QByteArray> body,
                                          std::optional<QString> bearer, Redirects redirects) {
    Options options;
    options.redirects = redirects;
    // Apart from the redirect rule this overload uses the defaults: a JSON content type, no extra
    // headers and the time-out of the exchange.
    auto sending = send(std::move(method), path, std::move(body), std::move(bearer), options);
    HttpReply out = co_await std::move(sending);
    co_return out;
}

QNetworkRequest HttpExchange::request(const ApiPath& path, const std::optional<QString>& bearer,
                                      const Options& options) const {
    // Joined as encoded bytes and parsed strictly, so a "%2F" inside an id stays part of its
    // segment and does not become a "/".
    const QUrl url = QUrl::fromEncoded(base_ + path.encoded(), QUrl::StrictMode);
    if (!url.isValid())
        throw ApiError::network();
    QNetworkRequest request(url);
    if (options.contentType)
        request.setRawHeader("Content-Type", *options.contentType);
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    // Set last, so an extra header with the name Content-Type or Authorization replaces the value
    // set above.
    for (const auto& [name, value] : options.headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.redirects == Redirects::SameOrigin
                             ? QNetworkRequest::SameOriginRedirectPolicy
                             : QNetworkRequest::NoLessSafeRedirectPolicy);
    // The timers here are the only time-outs.
    request.setTransferTimeout(0);
    return request;
}

QCoro::Task<HttpReply> HttpExchange::send(QByteArray method, const ApiPath& path,
                                          std::optional<QByteArray> body,
                                          std::optional<QString> bearer, Options options) {
    // Callers may pass a temporary path that is gone by the time they await the task. A QCoro task
    // runs at once up to its first suspension, so the path must be used up before the first
    // co_await.
    QNetworkRequest request = this->request(path, bearer, options);

    QNetworkReply* raw = nullptr;
    // A body given with GET or HEAD is dropped, and PUT, like POST, sends an empty one when none
    // is given. DELETE reaches the custom branches, with or without a body.
    if (method == "GET")
        raw = nam_->get(request);
    else if (method == "POST")
        raw = nam_->post(request, body.value_or(QByteArray()));
    else if (method == "PUT")
        raw = nam_->put(request, body.value_or(QByteArray()));
    else if (method == "HEAD")
        raw = nam_->head(request); // a custom HEAD would wait for the announced body
    else if (body)
        raw = nam_->sendCustomRequest(request, method, *body);
    else
        raw = nam_->sendCustomRequest(request, method);
    // deleteLater, because this coroutine can be resumed from the reply's own finished signal,
    // where deleting the sender directly would break the emission. The guard also covers the paths
    // that throw.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });

    auto waiting = awaitReply(raw, timers_, options.timeout.value_or(timeout_),
                              QStringLiteral("request time-out"));
    HttpReply out = co_await std::move(waiting);
    co_return out;
}

HttpReply finishedReply(QNetworkReply* raw, bool timedOut) {
    // Comes first because an aborted reply may already have a status and would otherwise be judged
    // by it.
    if (timedOut)
        throw ApiError::network();
    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    // No status means that no HTTP answer arrived at all.
    if (!statusAttr.isValid())
        throw ApiError::network();
    const int status = statusAttr.toInt();
    // Tested ahead of the transport errors, since the redirect errors lie in the same numeric
    // range and would otherwise be reported as "network".
    if (error == QNetworkReply::InsecureRedirectError ||
        error == QNetworkReply::TooManyRedirectsError || (status >= 300 && status < 400))
        throw ApiError(status, QStringLiteral("unexpected"));
    // A reply whose connection broke before its end is no answer.
    if (error == QNetworkReply::RemoteHostClosedError ||
        error == QNetworkReply::OperationCanceledError ||
        error == QNetworkReply::UnknownNetworkError ||
        (error >= QNetworkReply::ConnectionRefusedError &&
         error < QNetworkReply::ProxyConnectionRefusedError))
        throw ApiError::network();

    // Answers with 4xx and 5xx get here too: Qt reports a 404 as ContentNotFoundError, which is
    // outside the range above, so the caller judges the status.
    HttpReply out;
    out.status = status;
    // Empty after a download to a file, whose bytes takePieces has already read.
    out.body = raw->readAll();
    for (const auto& pair : raw->rawHeaderPairs())
        out.headers.append(pair);
    return out;
}

namespace {

// The first `size` bytes of a file, read as the upload asks for them.
class FileSlice final : public QIODevice {
public:
    FileSlice(const QString& path, qint64 size)
        : file_(path)
        , size_(size) {}

    bool open(OpenMode mode) override {
        if (!file_.open(QIODevice::ReadOnly))
            return false;
        return QIODevice::open(mode);
    }
    // Qt by default buffers a sequential upload body in memory; a seekable device with a known
    // size is read piece by piece and can be rewound with reset().
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 pos) override {
        // The file moves first, so a failed seek leaves this device's position unchanged. A
        // position equal to size_ is allowed and means the end.
        if (pos < 0 || pos > size_ || !file_.seek(pos))
            return false;
        return QIODevice::seek(pos);
    }
    bool reset() override { return seek(0); }
    bool atEnd() const override { return pos() >= size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Cuts the read at the slice's end even if the file is longer: at position 90 of 100, a
        // request for 16384 bytes yields at most 10.
        const qint64 n = std::min(maxSize, size_ - pos());
        if (n <= 0)
            return n == 0 ? 0 : -1;
        return file_.read(data, n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile file_;
    qint64 size_;
};

// The state a streamed download shares with its watchdog.
struct Stream {
    QPointer<QNetworkReply> reply;
    QFile file;
    // Decided once, when the head is first seen: true for a 2xx status, false for anything else,
    // whose body goes to refusal.
    bool toFile = false;
    bool headSeen = false;
    bool done = false;
    // Ended with `done`, so the watch does not sleep on after the download.
    SleepCancel finished;
    bool timedOut = false;
    bool writeFailed = false;
    // Bytes taken for the file, compared with Content-Length at the end; a failed write is tracked
    // by writeFailed, not by this count.
    qint64 written = 0;
    QByteArray refusal; // the body of an answer that is not 2xx, bounded
    // Start of the current pause; it has a meaning only once headSeen is set.
    std::chrono::steady_clock::time_point lastPiece;
};

// Bytes kept of a refusal's body; what comes after them is still read, but dropped.
constexpr qsizetype kRefusalKeep = 64 * 1024;

// Aborts the download when the head does not come within `head`, or a pause after it is longer
// than `gap`. Coarse timers may fire early, so the rest is waited for on the steady clock.
QCoro::Task<void> watchStream(Timers& timers, std::chrono::milliseconds head,
                              std::chrono::milliseconds gap, std::shared_ptr<Stream> s) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (s->done || !s->reply)
            co_return;
        const auto now = std::chrono::steady_clock::now();
        // With a head limit of 60 s and a gap of 10 s, a head at 5 s without further data moves
        // the deadline from 60 s to 15 s. Sleeping at most one gap, the loop wakes at 10 s, sees
        // the new deadline, waits 5 s more and aborts at 15 s.
        const auto deadline = s->headSeen ? s->lastPiece + gap : started + head;
        if (now >= deadline) {
            // Set before abort() for the same reason as in abortWhenDue.
            s->timedOut = true;
            s->reply->abort();
            co_return;
        }
        // Never past one gap, so the change from the head's wait to the gaps' is seen in time.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            std::min<std::chrono::steady_clock::duration>(deadline - now, gap));
        auto sleeping = timers.sleepUnless(left, s->finished);
        // The result is not needed: whether the sleep ran out, ended early or was cancelled, the
        // loop tests done and the deadline again.
        co_await std::move(sleeping);
    }
}

// Runs on the arrival of the head, on each readyRead and once more after the wait, so it must cope
// with a reply that has nothing to read.
void takePieces(Stream& s) {
    QNetworkReply* reply = s.reply;
    if (!reply)
        return;
    if (!s.headSeen) {
        s.headSeen = true;
        // A reply that failed without any status gives 0 here, so nothing is written and
        // finishedReply reports the failure later.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        s.toFile = status >= 200 && status < 300;
    }
    s.lastPiece = std::chrono::steady_clock::now();
    while (reply->bytesAvailable() > 0) {
        const QByteArray piece = reply->read(1 << 20);
        if (piece.isEmpty())
            break;
        if (s.toFile) {
            // After a failed write the rest is still drained but no longer written, and the error
            // is raised once the reply has ended.
            if (!s.writeFailed && s.file.write(piece) != piece.size())
                s.writeFailed = true;
            s.written += piece.size();
        } else if (s.refusal.size() < kRefusalKeep) {
            // Takes only what fits: with 61440 bytes kept, a piece of 10240 adds 4096 and reaches
            // the limit of 65536.
            s.refusal.append(piece.left(kRefusalKeep - s.refusal.size()));
        }
    }
}

} // namespace

QCoro::Task<HttpReply> HttpExchange::sendFile(QByteArray method, const ApiPath& path, QString file,
                                              qint64 size, std::optional<QString> bearer,
                                              Options options) {
    QNetworkRequest request = this->request(path, bearer, options);
    // This length is a promise to the server; FileSlice keeps to it from above by never giving
    // more than size bytes.
    request.setHeader(QNetworkRequest::ContentLengthHeader, size);
    auto* body = new FileSlice(file, size);
    // A file that cannot be opened fails like a transport error, before any request is sent. The
    // body has no owner yet, so it is deleted by hand.
    if (!body->open(QIODevice::ReadOnly)) {
        delete body;
        throw ApiError::network();
    }
    QNetworkReply* raw = method == "PUT"    ? nam_->put(request, body)
                         : method == "POST" ? nam_->post(request, body)
                                            : nam_->sendCustomRequest(request, method, body);
    body->setParent(raw); // read by the reply until it is done
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });
    // The limit covers sending the file as well as the answer, so it has to suit the size of the
    // upload.
    auto waiting = awaitReply(raw, timers_, options.timeout.value_or(timeout_),
                              QStringLiteral("upload time-out"));
    HttpReply out = co_await std::move(waiting);
    co_return out;
}

QCoro::Task<HttpReply> HttpExchange::receiveToFile(QByteArray method, const ApiPath& path,
                                                   QString file, std::optional<QString> bearer,
                                                   Options options, std::chrono::milliseconds gap) {
    QNetworkRequest request = this->request(path, bearer, options);
    // Shared with the detached watchdog, which may still be waking up after this coroutine has
    // ended.
    auto stream = std::make_shared<Stream>();
    stream->file.setFileName(file);
    // Opened before the request starts, so pieces have a place to go from the first signal on;
    // this also empties an existing file.
    if (!stream->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ApiError::network();
    QNetworkReply* raw =
        method == "GET" ? nam_->get(request) : nam_->sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });
    stream->reply = raw;
    // Only a small buffer between the socket and the file.
    raw->setReadBufferSize(1 << 20);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw,
                     [s = stream.get()] { takePieces(*s); });
    QObject::connect(raw, &QIODevice::readyRead, raw, [s = stream.get()] { takePieces(*s); });
    detach(nullptr, watchStream(timers_, options.timeout.value_or(timeout_), gap, stream),
           QStringLiteral("download time-out"));
    co_await raw;
    endWait(raw);
    // Picks up bytes still buffered when the reply ended; without this the tail would be missing
    // and the length check below would fail.
    takePieces(*stream);
    // Set before the cancel, so that the woken watchdog finds it and leaves without touching the
    // reply.
    stream->done = true;
    stream->finished.cancel();
    // QFile buffers its writes, so a full disk may show up only here; close() returns no result,
    // hence the separate flush.
    const bool flushed = stream->file.flush();
    stream->file.close();
    // May throw, and does so after the file is closed; a partly written file is left for the
    // caller to deal with.
    HttpReply out = finishedReply(raw, stream->timedOut);
    if (!stream->toFile) {
        out.body = stream->refusal;
        co_return out;
    }
    // An announced length of 1000 with 990 bytes taken counts as a broken transfer. Without a
    // Content-Length only the write and flush results are checked.
    const auto length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (stream->writeFailed || !flushed ||
        (length.isValid() && length.toLongLong() != stream->written))
        throw ApiError::network();
    co_return out;
}
