#include "api/http_exchange.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/json.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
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
    if (v.isEmpty() || v.size() > 18)
        return std::nullopt;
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
    QByteArray charset = type.mid(at + 8);
    const qsizetype end = charset.indexOf(';');
    if (end >= 0)
        charset.truncate(end);
    charset = charset.trimmed();
    if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
        charset = charset.mid(1, charset.size() - 2);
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
    QPointer<QNetworkReply> reply;
    bool done = false;
    bool timedOut = false;
};

QCoro::Task<void> abortWhenDue(Timers& timers, std::chrono::milliseconds timeout,
                               std::shared_ptr<Watch> watch) {
    co_await timers.sleep(timeout);
    if (watch->done || !watch->reply)
        co_return;
    watch->timedOut = true;
    watch->reply->abort();
}

} // namespace

QCoro::Task<HttpReply> awaitReply(QNetworkReply* raw, Timers& timers,
                                  std::chrono::milliseconds timeout, QString what) {
    auto watch = std::make_shared<Watch>();
    watch->reply = raw;
    detach(nullptr, abortWhenDue(timers, timeout, watch), what);
    co_await raw;
    watch->done = true;
    co_return finishedReply(raw, watch->timedOut);
}

QCoro::Task<HttpReply> HttpExchange::send(QByteArray method, const ApiPath& path,
                                          std::optional<QByteArray> body,
                                          std::optional<QString> bearer, Redirects redirects) {
    Options options;
    options.redirects = redirects;
    auto sending = send(std::move(method), path, std::move(body), std::move(bearer), options);
    HttpReply out = co_await std::move(sending);
    co_return out;
}

QCoro::Task<HttpReply> HttpExchange::send(QByteArray method, const ApiPath& path,
                                          std::optional<QByteArray> body,
                                          std::optional<QString> bearer, Options options) {
    const QUrl url = QUrl::fromEncoded(base_ + path.encoded(), QUrl::StrictMode);
    if (!url.isValid())
        throw ApiError::network();
    QNetworkRequest request(url);
    if (options.contentType)
        request.setRawHeader("Content-Type", *options.contentType);
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    for (const auto& [name, value] : options.headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.redirects == Redirects::SameOrigin
                             ? QNetworkRequest::SameOriginRedirectPolicy
                             : QNetworkRequest::NoLessSafeRedirectPolicy);
    // The whole-exchange timer below is the only time-out.
    request.setTransferTimeout(0);

    QNetworkReply* raw = nullptr;
    if (method == "GET")
        raw = nam_->get(request);
    else if (method == "POST")
        raw = nam_->post(request, body.value_or(QByteArray()));
    else if (method == "PUT")
        raw = nam_->put(request, body.value_or(QByteArray()));
    else if (body)
        raw = nam_->sendCustomRequest(request, method, *body);
    else
        raw = nam_->sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });

    auto waiting = awaitReply(raw, timers_, options.timeout.value_or(timeout_),
                              QStringLiteral("request time-out"));
    HttpReply out = co_await std::move(waiting);
    co_return out;
}

HttpReply finishedReply(QNetworkReply* raw, bool timedOut) {
    if (timedOut)
        throw ApiError::network();
    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    if (!statusAttr.isValid())
        throw ApiError::network();
    const int status = statusAttr.toInt();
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

    HttpReply out;
    out.status = status;
    out.body = raw->readAll();
    for (const auto& pair : raw->rawHeaderPairs())
        out.headers.append(pair);
    return out;
}
