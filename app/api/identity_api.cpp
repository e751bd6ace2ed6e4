/*
 * Sends the requests for sign-up, login, recovery, device linking and the settings of the
 * signed-in account. All of them end in send, which takes the access token as an argument, since
 * this class has no token source. post is the route without a token, and postForSession adds the
 * clock reading that a Session needs. Several flows come in two steps, where an id from the begin
 * call must be handed to the finish call; nothing here remembers it in between.
 */
#include "api/identity_api.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "api/http_exchange.h"
#include "platform/base64.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>

// Only a pointer to the clock is kept, so the clock must outlive this object.
IdentityApi::IdentityApi(const QString& baseAddress, Clock& clock, Timers& timers,
                         std::chrono::milliseconds timeout)
    : clock_(&clock)
    , http_(std::make_unique<HttpExchange>(baseAddress, timers, timeout)) {}

IdentityApi::IdentityApi() = default;

IdentityApi::~IdentityApi() = default;

// Without a bearer the request goes out with none, which the calls made before login rely on.
// Unlike HttpMessagingApi::raw, this gives a 409 no path of its own: each status that was not
// accepted goes to throwRefusal.
QCoro::Task<Json> IdentityApi::send(QByteArray method, ApiPath path, std::optional<Json> body,
                                    Accepted accepted, std::optional<QString> bearer) {
    std::optional<QByteArray> bytes;
    // As in the messaging client, a body given with GET is not sent.
    if (body && method != "GET")
        bytes = jsonBody(*body);
    const HttpReply reply =
        co_await http_->send(std::move(method), path, std::move(bytes), std::move(bearer));
    // Converted before the status is examined, so that accepted replies and refusals are both
    // parsed from the same text.
    const QByteArray text = bodyAsUtf8(reply);
    if (accepted.contains(reply.status))
        co_return readReplyObject(text);
    // No value is returned after this, so throwRefusal must throw in every case.
    throwRefusal(reply, readRefusalObject(text));
}

// For calls that have no access token yet; whatever proves the caller's right, such as a code or a
// recovery token, travels in the body.
QCoro::Task<Json> IdentityApi::post(ApiPath path, Json body, Accepted accepted) {
    co_return co_await send("POST", std::move(path), std::move(body), std::move(accepted));
}

// Takes exactly one accepted status: 201 for enrollDevice and 200 for the logins and refresh.
QCoro::Task<Session> IdentityApi::postForSession(ApiPath path, Json body, int accepted) {
    const Json reply = co_await post(std::move(path), std::move(body), {accepted});
    // The expiry counts from when the reply arrived.
    co_return Session::fromResponse(reply, clock_->now());
}

QCoro::Task<StartResult> IdentityApi::startPhone(QString phone, QString channel) {
    Json body = Json::object();
    body["phone"] = phone;
    body["channel"] = channel;
    co_return StartResult::fromJson(co_await post(ApiPath("/v1/auth/phone/start"), body, {202}));
}

QCoro::Task<StartResult> IdentityApi::startBetaEmail(QString email) {
    Json body = Json::object();
    body["email"] = email;
    co_return StartResult::fromJson(
        co_await post(ApiPath("/v1/auth/beta-email/start"), body, {202}));
}

QCoro::Task<VerifyResult> IdentityApi::verifyPhone(QString verificationId, QString code) {
    Json body = Json::object();
    body["verification_id"] = verificationId;
    body["code"] = code;
    co_return VerifyResult::fromJson(co_await post(ApiPath("/v1/auth/phone/verify"), body, {200}));
}

// Sends the birth date only as year and month. Neither number is checked here.
QCoro::Task<AccountResult> IdentityApi::createAccount(QString phoneProof, QString country,
                                                      int birthYear, int birthMonth) {
    Json body = Json::object();
    body["phone_proof"] = phoneProof;
    body["country"] = country;
    // The month is padded to two digits and the year is written as it is: 1990 and 3 give
    // "1990-03", 1990 and 12 give "1990-12".
    body["birth_month"] =
        QStringLiteral("%1-%2").arg(birthYear).arg(birthMonth, 2, 10, QLatin1Char('0'));
    co_return AccountResult::fromJson(co_await post(ApiPath("/v1/accounts"), body, {201}));
}

QCoro::Task<Session> IdentityApi::enrollDevice(QString deviceName, QString enrollmentToken,
                                               QString publicKey, QString signature) {
    Json body = Json::object();
    body["enrollment_token"] = enrollmentToken;
    body["device_name"] = deviceName;
    body["public_key"] = publicKey;
    body["signature"] = signature;
    co_return co_await postForSession(ApiPath("/v1/devices/enroll"), body, 201);
}

// Returns the challenge as decoded bytes, together with the id that deviceLoginFinish must send
// back with the signature.
QCoro::Task<DeviceChallenge> IdentityApi::deviceLoginBegin(QString deviceId) {
    Json body = Json::object();
    body["device_id"] = deviceId;
    const Json reply = co_await post(ApiPath("/v1/auth/device/begin"), body, {200});
    DeviceChallenge out;
    out.challengeId = requireString(reply, "challenge_id");
    // The server may or may not pad; the padding is restored before the strict decoder.
    QString text = requireString(reply, "challenge");
    // Base64 text comes in groups of four. A 32-byte challenge has 43 characters without padding
    // and gets one "=", a 16-byte one has 22 and gets two, and a text that is already padded is
    // left alone.
    while (text.size() % 4 != 0)
        text += u'=';
    const auto bytes = fromB64url(text, true);
    // Undecodable text is reported as a format error of "challenge", so callers see it like any
    // other malformed reply.
    if (!bytes)
        throw JsonFormatError("challenge");
    out.challenge = *bytes;
    co_return out;
}

QCoro::Task<Session> IdentityApi::deviceLoginFinish(QString challengeId, QString signature) {
    Json body = Json::object();
    body["challenge_id"] = challengeId;
    body["signature"] = signature;
    co_return co_await postForSession(ApiPath("/v1/auth/device/finish"), body, 200);
}

// Sends an empty object as the body, whereas logout sends no body at all.
QCoro::Task<Ceremony> IdentityApi::loginBegin() {
    co_return Ceremony::fromJson(
        co_await post(ApiPath("/v1/auth/passkey/begin"), Json::object(), {200}));
}

// The credential is passed on whole, without a look inside; ceremonyId must be the one that
// belongs to it.
QCoro::Task<Session> IdentityApi::loginFinish(QString ceremonyId, Json credential) {
    Json body = Json::object();
    body["ceremony_id"] = ceremonyId;
    body["credential"] = std::move(credential);
    co_return co_await postForSession(ApiPath("/v1/auth/passkey/finish"), body, 200);
}

// The refresh token travels in the body and no bearer is sent, so this works after the access
// token has expired.
QCoro::Task<Session> IdentityApi::refresh(QString refreshToken) {
    Json body = Json::object();
    body["refresh_token"] = refreshToken;
    co_return co_await postForSession(ApiPath("/v1/auth/refresh"), body, 200);
}

QCoro::Task<void> IdentityApi::logout(QString accessToken) {
    co_await send("POST", ApiPath("/v1/auth/logout"), std::nullopt, {204}, accessToken);
}

// The array is created before the loop, so that an empty list goes out as [].
QCoro::Task<RecoverResult> IdentityApi::recover(QStringList phoneProofs) {
    Json body = Json::object();
    body["phone_proofs"] = Json::array();
    for (const QString& p : phoneProofs)
        body["phone_proofs"].push_back(p);
    co_return RecoverResult::fromJson(co_await post(ApiPath("/v1/auth/recover"), body, {200}));
}

QCoro::Task<RecoverResult> IdentityApi::recoverWithAuthenticator(QString recoveryToken,
                                                                 QString code) {
    Json body = Json::object();
    body["recovery_token"] = recoveryToken;
    body["code"] = code;
    co_return RecoverResult::fromJson(
        co_await post(ApiPath("/v1/auth/recover/authenticator"), body, {200}));
}

QCoro::Task<LinkStart> IdentityApi::linkBegin(QString deviceName, Bytes keyDigest) {
    Json body = Json::object();
    body["device_name"] = deviceName;
    // A wire value the server expects, whatever the host system.
    body["platform"] = "windows";
    // The digest is only encoded here, so the caller must pass the finished SHA-256 value and not
    // the key itself.
    body["key_sha256"] = b64url(keyDigest);
    co_return LinkStart::fromJson(co_await post(ApiPath("/v1/devices/link/begin"), body, {200}));
}

// Asks once; repeating and waiting are left to the caller. Both 200 and 202 are accepted, and the
// caller goes by the result: none means that the reply held no enrollment token yet.
QCoro::Task<std::optional<QString>> IdentityApi::linkPoll(QString linkId, QString pollToken) {
    Json body = Json::object();
    body["link_id"] = linkId;
    body["poll_token"] = pollToken;
    const Json reply = co_await post(ApiPath("/v1/devices/link/poll"), body, {200, 202});
    co_return getString(reply, "enrollment_token");
}

// Hands back the reply object unconverted, so the caller must check each field it reads.
QCoro::Task<Json> IdentityApi::me(QString token) {
    co_return co_await send("GET", ApiPath("/v1/me"), std::nullopt, {200}, token);
}

// The 202 confirms the request; the result is the time in "delete_after", or none when
// wire::localTimeOrNone yields none.
QCoro::Task<std::optional<Time>> IdentityApi::deleteAccount(QString token) {
    const Json reply = co_await send("DELETE", ApiPath("/v1/me"), std::nullopt, {202}, token);
    co_return wire::localTimeOrNone(reply, "delete_after");
}

// Returns the name from the reply, which callers should prefer to the one they sent.
QCoro::Task<QString> IdentityApi::setUsername(QString token, QString username) {
    Json body = Json::object();
    body["username"] = username;
    const Json reply = co_await send("PUT", ApiPath("/v1/me/username"), body, {200}, token);
    co_return requireString(reply, "username");
}

// An unknown name is an ordinary answer here: a 404 gives none, while other refusals still throw.
QCoro::Task<std::optional<QString>> IdentityApi::lookupUsername(QString token, QString username) {
    Json body = Json::object();
    body["username"] = username;
    // Held outside the try so that only the request is covered by the handler; a reply without
    // "account_id" still fails below.
    std::optional<Json> reply;
    try {
        reply = co_await send("POST", ApiPath("/v1/usernames/lookup"), body, {200}, token);
    } catch (const ApiError& e) {
        // The bare throw passes on the original exception with its type and details.
        if (e.status() != 404)
            throw;
    }
    if (!reply)
        co_return std::nullopt;
    co_return requireString(*reply, "account_id");
}

QCoro::Task<QList<DiscoveredContact>> IdentityApi::discoverContacts(QString token, QString region,
                                                                    QStringList numbers) {
    Json body = Json::object();
    body["region"] = region;
    body["numbers"] = Json::array();
    for (const QString& n : numbers)
        body["numbers"].push_back(n);
    const Json reply = co_await send("POST", ApiPath("/v1/contacts/discover"), body, {200}, token);
    QList<DiscoveredContact> out;
    // The else belongs to the if, not to the loop. Absent or null "found" means no matches, and
    // another type is a format error, the same rule as in listOf.
    if (const Json* found = getArray(reply, "found"))
        for (const Json& item : *found)
            out.append(DiscoveredContact::fromJson(item));
    else if (reply.contains("found") && !reply["found"].is_null())
        throw JsonFormatError("found");
    co_return out;
}

// Returns the setting that the reply confirms, not the argument.
QCoro::Task<bool> IdentityApi::setFindable(QString token, bool findable) {
    Json body = Json::object();
    body["findable"] = findable;
    const Json reply = co_await send("PUT", ApiPath("/v1/me/findable"), body, {200}, token);
    co_return requireBool(reply, "findable");
}

QCoro::Task<Protection> IdentityApi::protection(QString token) {
    co_return Protection::fromJson(
        co_await send("GET", ApiPath("/v1/me/protection"), std::nullopt, {200}, token));
}

// The bearer ties the new passkey to the signed-in account; loginBegin starts its ceremony without
// one.
QCoro::Task<Ceremony> IdentityApi::addPasskeyBegin(QString token) {
    co_return Ceremony::fromJson(
        co_await send("POST", ApiPath("/v1/me/passkeys/begin"), Json::object(), {200}, token));
}

QCoro::Task<void> IdentityApi::addPasskeyFinish(QString token, QString ceremonyId,
                                                Json credential) {
    Json body = Json::object();
    body["ceremony_id"] = ceremonyId;
    body["credential"] = std::move(credential);
    co_await send("POST", ApiPath("/v1/me/passkeys/finish"), body, {204}, token);
}

QCoro::Task<AuthenticatorSetup> IdentityApi::authenticatorSetup(QString token) {
    co_return AuthenticatorSetup::fromJson(
        co_await send("POST", ApiPath("/v1/me/authenticator/setup"), Json::object(), {200}, token));
}

QCoro::Task<void> IdentityApi::authenticatorConfirm(QString token, QString code) {
    Json body = Json::object();
    body["code"] = code;
    co_await send("POST", ApiPath("/v1/me/authenticator/confirm"), body, {204}, token);
}

QCoro::Task<void> IdentityApi::authenticatorDisable(QString token, QString code) {
    Json body = Json::object();
    body["code"] = code;
    co_await send("POST", ApiPath("/v1/me/authenticator/disable"), body, {204}, token);
}

namespace {
// More lenient than requireListOf in the messaging client: an absent or null key gives an empty
// list.
template <typename T> QList<T> listOf(const Json& reply, const char* key) {
    QList<T> out;
    if (const Json* array = getArray(reply, key)) {
        for (const Json& item : *array)
            out.append(T::fromJson(item));
    } else if (reply.contains(key) && !reply[key].is_null()) {
        // A value of the wrong type must not pass for an empty list, since the user would then be
        // shown no recoveries or devices.
        throw JsonFormatError(key);
    }
    return out;
}
} // namespace

QCoro::Task<QList<PendingRecovery>> IdentityApi::recoveries(QString token) {
    const Json reply =
        co_await send("GET", ApiPath("/v1/me/recoveries"), std::nullopt, {200}, token);
    co_return listOf<PendingRecovery>(reply, "recoveries");
}

// The id goes through ApiPath::id, not lit, because it is data and not a fixed part of the path.
QCoro::Task<void> IdentityApi::cancelRecovery(QString token, QString id) {
    co_await send("POST", ApiPath("/v1/me/recoveries").id(id).lit("cancel"), std::nullopt, {204},
                  token);
}

QCoro::Task<QList<AccountDevice>> IdentityApi::devices(QString token) {
    const Json reply = co_await send("GET", ApiPath("/v1/me/devices"), std::nullopt, {200}, token);
    co_return listOf<AccountDevice>(reply, "devices");
}

QCoro::Task<void> IdentityApi::revokeDevice(QString token, QString id) {
    co_await send("DELETE", ApiPath("/v1/me/devices").id(id), std::nullopt, {204}, token);
}

// The signed-in side of linking: this call and approveLink carry a bearer, while linkBegin and
// linkPoll run without one.
QCoro::Task<LinkPreview> IdentityApi::linkPreview(QString token, QString linkId) {
    co_return LinkPreview::fromJson(co_await send("GET", ApiPath("/v1/me/devices/link").id(linkId),
                                                  std::nullopt, {200}, token));
}

// Returns nothing to the approving device; the enrollment token is handed out through linkPoll.
QCoro::Task<void> IdentityApi::approveLink(QString token, QString linkId) {
    co_await send("POST", ApiPath("/v1/me/devices/link").id(linkId).lit("approve"), std::nullopt,
                  {204}, token);
}
