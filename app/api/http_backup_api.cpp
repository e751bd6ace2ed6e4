/*
 * Moves one account's backup copy to and from the server, with four calls on a single path that
 * differ in HTTP method and in the statuses they accept. Each call first asks for a token, so
 * nothing is sent without one, and then hands the request to the shared HttpExchange, which does
 * the waiting and the streaming. The call sorts the returned status itself: accepted ones become a
 * result, the others an ApiError.
 */
#include "api/http_backup_api.h"

#include "api/api_path.h"
#include "api/http_exchange.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

namespace {

const char* const kBackupPath = "/v1/backup";

// A number of the answer as an integer; none when absent or not a number.
std::optional<qint64> integerOf(const Json& object, const char* key) {
    // A float loses its fraction, so 12.9 reads as 12, while a number written as text, such as
    // "12", gives none.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_float())
        return static_cast<qint64>(it->get<double>());
    if (it->is_number_unsigned())
        return static_cast<qint64>(it->get<std::uint64_t>());
    return it->get<qint64>();
}

// None for an absent, negative or non-numeric value, so the caller can try another header: "abc"
// and "-5" give none, " 42 " gives 42.
std::optional<qint64> headerInteger(const HttpReply& reply, const QByteArray& name) {
    const auto value = reply.header(name);
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 n = value->trimmed().toLongLong(&ok);
    return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}

// This client gives no retry wait, whatever the answer says.
// A request without a body, waiting at most `wait`.
HttpExchange::Options bodiless(std::chrono::milliseconds wait) {
    HttpExchange::Options options;
    // The default is a JSON content type, which must be cleared for a request that has no body.
    options.contentType = std::nullopt;
    options.timeout = wait;
    return options;
}

[[noreturn]] void refuse(const HttpReply& reply) {
    const Json object = readRefusalObject(bodyAsUtf8(reply));
    throw ApiError(reply.status, getString(object, "error").value_or(QStringLiteral("unexpected")));
}

} // namespace

HttpBackupApi::HttpBackupApi(const QString& baseAddress, TokenSource tokens, Timers& timers,
                             Now now, Waits waits)
    : base_(baseAddress)
    , tokens_(std::move(tokens))
    , now_(std::move(now))
    , waits_(waits)
    , http_(std::make_unique<HttpExchange>(baseAddress, timers, waits.call)) {}

HttpBackupApi::~HttpBackupApi() = default;

QCoro::Task<QString> HttpBackupApi::token() {
    // Calling an empty std::function would throw std::bad_function_call; a missing source is
    // reported like a missing token instead.
    if (!tokens_)
        throw ApiError::unauthorized();
    auto asking = tokens_();
    const std::optional<QString> token = co_await std::move(asking);
    if (!token)
        throw ApiError::unauthorized();
    co_return *token;
}

QCoro::Task<RemoteBackup> HttpBackupApi::upload(QString file, qint64 size) {
    auto asking = token();
    const QString bearer = co_await std::move(asking);
    HttpExchange::Options options;
    options.contentType = QByteArray("application/octet-stream");
    options.timeout = waits_.upload;
    auto sending = http_->sendFile("PUT", ApiPath(kBackupPath), file, size, bearer, options);
    const HttpReply reply = co_await std::move(sending);
    // Tested before the general refusal so that the limit in "max_bytes" is kept; without a number
    // there, the limit is 52428800.
    if (reply.status == 413) {
        const Json object = readRefusalObject(bodyAsUtf8(reply));
        throw BackupTooLarge(integerOf(object, "max_bytes").value_or(BackupTooLarge::kDefaultMax));
    }
    if (reply.status != 200 && reply.status != 201)
        refuse(reply);
    const Json object = parseObjectLenient(bodyAsUtf8(reply));
    RemoteBackup out;
    // The copy is already stored here, so gaps in the answer are filled with the size sent and the
    // current time instead of failing the upload.
    out.size = integerOf(object, "size").value_or(size);
    const auto created = getString(object, "created_at");
    const auto at = created ? parseIso(*created) : std::nullopt;
    out.createdAt = at ? at->toUtc() : now_();
    co_return out;
}

QCoro::Task<std::optional<RemoteBackup>> HttpBackupApi::info() {
    auto asking = token();
    const QString bearer = co_await std::move(asking);
    auto sending =
        http_->send("HEAD", ApiPath(kBackupPath), std::nullopt, bearer, bodiless(waits_.call));
    const HttpReply reply = co_await std::move(sending);
    if (reply.status == 404)
        co_return std::nullopt;
    // An answer to HEAD has no body to read an error code from, so refuse would gain nothing.
    if (reply.status != 200)
        throw ApiError(reply.status, QStringLiteral("unexpected"));
    auto size = headerInteger(reply, "x-backup-size");
    if (!size)
        size = headerInteger(reply, "content-length");
    const auto created = reply.header("x-backup-created-at");
    const auto at = created ? parseIso(QString::fromLatin1(*created)) : std::nullopt;
    // Unlike upload, there is no local value to fall back on, so a 200 without a usable size or
    // time fails, with status 0.
    if (!size || !at)
        throw ApiError(0, QStringLiteral("unexpected"));
    co_return RemoteBackup{*size, at->toUtc()};
}

QCoro::Task<void> HttpBackupApi::download(QString file) {
    auto asking = token();
    const QString bearer = co_await std::move(asking);
    // The file is emptied before the request goes out, so its old contents are lost even when the
    // call then fails; a missing token leaves it untouched.
    auto receiving = http_->receiveToFile("GET", ApiPath(kBackupPath), file, bearer,
                                          bodiless(waits_.downloadHead), waits_.downloadGap);
    const HttpReply reply = co_await std::move(receiving);
    if (reply.status != 200)
        refuse(reply);
}

QCoro::Task<void> HttpBackupApi::remove() {
    auto asking = token();
    const QString bearer = co_await std::move(asking);
    auto sending =
        http_->send("DELETE", ApiPath(kBackupPath), std::nullopt, bearer, bodiless(waits_.call));
    const HttpReply reply = co_await std::move(sending);
    // Accepting 404 lets a removal be repeated after an answer that got lost.
    if (reply.status != 200 && reply.status != 204 && reply.status != 404)
        refuse(reply);
}
