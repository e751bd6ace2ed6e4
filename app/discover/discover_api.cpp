/*
 * Carries one account's requests to the service, asking for a token each time and naming the
 * acting profile in a header. json and bytes go through send, which deals with a lost profile;
 * send calls headers and then sendAs, which does the exchange and turns a refusal into a
 * DiscoverError. text takes a shorter way and hands back whatever status came. On a client in use,
 * profile changes pass through changeActing, which keeps the cached handle and the signal in step
 * with acting_.
 */
#include "discover/discover_api.h"

#include "api/api_path.h"
#include "api/http_exchange.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <stdexcept>

namespace {

Timers& systemTimers() {
    static SystemTimers timers;
    return timers;
}

// Accepts ASCII letters alone: SE passes when lowerOnly is false, sv passes either way, and sv-SE
// fails on its length.
bool twoLetters(const QString& text, bool lowerOnly) {
    if (text.size() != 2)
        return false;
    for (const QChar c : text) {
        const bool lower = c >= QLatin1Char('a') && c <= QLatin1Char('z');
        const bool upper = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
        if (!(lower || (!lowerOnly && upper)))
            return false;
    }
    return true;
}

} // namespace

DiscoverApi::DiscoverApi(QString base, TokenSource tokens, std::shared_ptr<HttpExchange> client,
                         DiscoverTimeouts timeouts, QObject* parent)
    : QObject(parent)
    , base_(std::move(base))
    , tokens_(std::move(tokens))
    , client_(std::move(client))
    , timeouts_(timeouts) {
    // A given client is compared with the checked form of base_, since one made for another base
    // would send these paths and the account's token to the wrong address.
    if (!client_)
        client_ = std::make_shared<HttpExchange>(base_, systemTimers(), timeouts_.json);
    else if (client_->base() != checkedBaseAddress(base_))
        throw std::invalid_argument("the shared client serves another base");
}

// send and sendAs hold their own share of the flag, so it outlives the client and tells a request
// still out to leave the members alone.
DiscoverApi::~DiscoverApi() {
    *alive_ = false;
}

// Handle and id change before the signal, so a listener does not see the new id with the old
// profile's handle. Setting the same id again emits nothing.
void DiscoverApi::changeActing(std::optional<QString> id) {
    if (id == acting_)
        return;
    actingHandle_.reset();
    acting_ = std::move(id);
    emit actingProfileChanged();
}

void DiscoverApi::setProfile(std::optional<QString> id) {
    explicitChoice_ = true;
    // The main profile is kept as nothing: with main id p1, setProfile("p1") leaves acting_ empty.
    if (id && mainProfileId_ && *id == *mainProfileId_)
        id.reset();
    changeActing(id);
    // Called even when the id is unchanged, unlike the signal.
    if (onProfileChanged)
        onProfileChanged(id);
}

QCoro::Task<void> DiscoverApi::actAs(QString id) {
    // setProfile can reduce the main id to nothing only when that id is known, so the profiles are
    // asked for first. If that is refused or malformed, the id is used as given.
    if (!mainProfileId_) {
        try {
            auto asking = myProfiles();
            co_await std::move(asking);
        } catch (const ApiError&) {
        } catch (const JsonFormatError&) {
        }
    }
    setProfile(id);
}

// Gives way to any earlier setProfile, even one that chose the main profile, and does not call
// onProfileChanged.
void DiscoverApi::restoreProfile(std::optional<QString> id) {
    if (explicitChoice_)
        return;
    changeActing(std::move(id));
}

// The new client shares the exchange and the token source but keeps its own acting profile, rules
// and country. onProfileChanged is not passed on, so its profile changes do not reach this
// client's owner.
std::unique_ptr<DiscoverApi> DiscoverApi::forProfile(std::optional<QString> id) const {
    auto other = std::make_unique<DiscoverApi>(base_, tokens_, client_, timeouts_);
    other->acting_ = std::move(id);
    other->mainProfileId_ = mainProfileId_;
    other->countryLookup = countryLookup;
    return other;
}

QUrl DiscoverApi::urlFor(const QString& path) const {
    QUrl url = QUrl::fromEncoded(checkedBaseAddress(base_), QUrl::StrictMode);
    const QStringList pieces = path.split(QLatin1Char('?'));
    QString basePath = url.path(QUrl::FullyEncoded);
    // Avoids a double slash: a base path of /discover/ and a path of /v1/me join to
    // /discover/v1/me.
    if (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + pieces.value(0), QUrl::TolerantMode);
    if (pieces.size() > 1)
        url.setQuery(pieces.at(1), QUrl::TolerantMode);
    return url;
}

QCoro::Task<DiscoverApi::Headers> DiscoverApi::headers(std::optional<QByteArray> contentType,
                                                       std::optional<QString> profile) {
    auto asking = tokens_();
    const std::optional<QString> token = co_await std::move(asking);
    if (!token)
        throw ApiError::unauthorized();
    Headers out;
    out.append({QByteArray("Authorization"), "Bearer " + token->toUtf8()});
    if (contentType)
        out.append({QByteArray("Content-Type"), *contentType});
    if (profile)
        out.append({QByteArray("X-Varnok-Profile"), profile->toUtf8()});
    co_return out;
}

QCoro::Task<Json> DiscoverApi::sendAs(QByteArray method, ApiPath path, Headers headers,
                                      std::optional<QByteArray> body,
                                      std::chrono::milliseconds timeout) {
    HttpExchange::Options options;
    options.contentType.reset();
    options.headers = std::move(headers);
    options.timeout = timeout;
    std::shared_ptr<HttpExchange> client = client_;
    const std::shared_ptr<bool> alive = alive_;
    auto sending = client->send(method, path, std::move(body), std::nullopt, options);
    const HttpReply reply = co_await std::move(sending);
    if (reply.status < 300) {
        Json object = readReplyObject(reply.body);
        co_return object;
    }
    // A refusal keeps its status whatever its body holds.
    const Json object = readRefusalObject(reply.body);
    QStringList rules;
    const auto it = object.find("rules");
    // A rule that is not text is kept as its compact JSON, so the number 7 becomes "7". Without a
    // list, lastRules_ is emptied rather than left over from an earlier refusal.
    if (it != object.end() && it->is_array())
        for (const Json& rule : *it)
            rules << (rule.is_string() ? QString::fromStdString(rule.get<std::string>())
                                       : QString::fromUtf8(dumpCompact(rule)));
    if (*alive)
        lastRules_ = rules;
    throw DiscoverError(reply.status,
                        getString(object, "error").value_or(QStringLiteral("unexpected")),
                        retryAfterOf(reply), rules);
}

QCoro::Task<Json> DiscoverApi::send(QByteArray method, ApiPath path,
                                    std::optional<QByteArray> contentType,
                                    std::optional<QByteArray> body,
                                    std::chrono::milliseconds timeout) {
    const std::optional<QString> sentAs = acting_;
    const std::shared_ptr<bool> alive = alive_;
    auto building = headers(contentType, sentAs);
    Headers first = co_await std::move(building);
    if (!*alive)
        throw ApiError::network();
    try {
        // body is copied, not moved, because a repeat needs it again.
        auto sending = sendAs(method, path, std::move(first), body, timeout);
        Json out = co_await std::move(sending);
        co_return out;
    } catch (const ApiError& e) {
        if (!*alive ||
            !(e.status() == 403 && e.error() == QLatin1String("not_your_profile") && sentAs))
            throw;
        // Falls back to the main profile only if the refused one is still acting; a profile picked
        // during the wait stays.
        if (acting_ == sentAs) {
            changeActing(std::nullopt);
            if (onProfileChanged)
                onProfileChanged(std::nullopt);
        }
        // Only a GET is repeated, since a write would otherwise be done in another profile's name.
        // The bare throw keeps the DiscoverError and its rules.
        if (method != "GET")
            throw;
    }
    // Once more as the acting profile now stands, with a fresh token.
    auto again = headers(contentType, acting_);
    Headers second = co_await std::move(again);
    if (!*alive)
        throw ApiError::network();
    // This stands outside the try, so a second refusal goes to the caller and there is no third
    // attempt.
    auto resending = sendAs(method, path, std::move(second), body, timeout);
    Json out = co_await std::move(resending);
    co_return out;
}

QCoro::Task<Json> DiscoverApi::json(QByteArray method, ApiPath path, std::optional<Json> body) {
    std::optional<QByteArray> type;
    std::optional<QByteArray> bytes;
    if (body) {
        type = QByteArray("application/json");
        bytes = dumpCompact(*body);
    }
    auto sending = send(method, path, type, bytes, timeouts_.json);
    Json out = co_await std::move(sending);
    co_return out;
}

QCoro::Task<void> DiscoverApi::bytes(ApiPath path, QByteArray data, QByteArray contentType,
                                     std::chrono::milliseconds timeout) {
    auto sending = send("PUT", path, contentType, std::move(data), timeout);
    co_await std::move(sending);
}

QCoro::Task<Json> DiscoverApi::creatorJson(QByteArray method, ApiPath path,
                                           std::optional<Json> body) {
    auto sending = json(method, path, std::move(body));
    Json out = co_await std::move(sending);
    co_return out;
}

// Neither throws for a refusal's status nor retries after a lost profile; the caller checks status
// and can get the code from errorCode.
QCoro::Task<TextReply> DiscoverApi::text(ApiPath path) {
    auto building = headers(std::nullopt, acting_);
    Headers h = co_await std::move(building);
    HttpExchange::Options options;
    options.contentType.reset();
    options.headers = std::move(h);
    options.timeout = timeouts_.text;
    std::shared_ptr<HttpExchange> client = client_;
    auto sending = client->send("GET", path, std::nullopt, std::nullopt, options);
    const HttpReply reply = co_await std::move(sending);
    co_return TextReply{QString::fromUtf8(reply.body), reply.body, reply.status};
}

// Gives "unexpected" for a body that is not JSON, is not an object or has no error text.
QString DiscoverApi::errorCode(const QByteArray& body) {
    const auto value = parseValue(body);
    if (value && value->is_object())
        if (const auto code = getString(*value, "error"))
            return *code;
    return QStringLiteral("unexpected");
}

QCoro::Task<DiscoverApi::AdsParts> DiscoverApi::adsParts(QString language) {
    // A country once found is kept. An answer such as sweden is not two letters, so country_ stays
    // empty and the next call asks again.
    if (!country_ && countryLookup) {
        try {
            auto asking = countryLookup();
            const std::optional<QString> country = co_await std::move(asking);
            if (country && twoLetters(*country, false))
                country_ = country->toUpper();
        } catch (...) {
            // The query goes without a country; the next one asks again.
        }
    }
    co_return AdsParts{country_, twoLetters(language, true) ? language : QStringLiteral("en")};
}

// Country SE and language sv give &ads=1&country=SE&lang=sv, while SV or sv-SE as the language
// gives lang=en. The leading ampersand means it must follow a query already begun.
QCoro::Task<QString> DiscoverApi::adsQuery(QString language) {
    auto asking = adsParts(language);
    const AdsParts parts = co_await std::move(asking);
    QString out = QStringLiteral("&ads=1");
    if (parts.country)
        out += QStringLiteral("&country=") + *parts.country;
    out += QStringLiteral("&lang=") + parts.language;
    co_return out;
}
