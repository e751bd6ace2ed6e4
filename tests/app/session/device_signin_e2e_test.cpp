/*
 * Enrols a device against a local server process, then signs in again by proving the same key,
 * both honestly and with spoiled signatures. IdentityDevice signs through a key wrapper that can
 * damage login proofs and sends the result through a small HTTP client, which turns successful
 * replies into sessions. Enrolment has to come first, because the later proofs are checked against
 * the public key sent then.
 */
#include "api/api_error.h"
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "devserver/purpose_labels.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/fake_secure_values.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "session/identity_device.h"
#include "session/identity_sessions.h"
#include "session/session_manager.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

namespace {

// The five session calls straight over HTTP, enough to prove the device key to the server.
class PlainHttpIdentity final : public IdentitySessions {
public:
    PlainHttpIdentity(QString base, const Clock& clock)
        : base_(std::move(base))
        , clock_(clock) {}

    QCoro::Task<Session> refresh(QString refreshToken) override {
        Json body = {{"refresh_token", refreshToken.toStdString()}};
        const Json reply = co_await post("/v1/auth/refresh", body, 200);
        co_return Session::fromResponse(reply, clock_.now());
    }
    // No test here signs out, so this completes without a request.
    QCoro::Task<void> logout(QString) override { co_return; }
    QCoro::Task<Session> enrollDevice(QString name, QString token, QString key,
                                      QString signature) override {
        Json body = Json::object();
        body["enrollment_token"] = token;
        body["device_name"] = name;
        body["public_key"] = key;
        body["signature"] = signature;
        // Enrolment must answer 201, while the other calls here expect 200; post() raises on any
        // other status.
        const Json reply = co_await post("/v1/devices/enroll", body, 201);
        co_return Session::fromResponse(reply, clock_.now());
    }
    QCoro::Task<DeviceChallenge> deviceLoginBegin(QString deviceId) override {
        Json body = Json::object();
        body["device_id"] = deviceId;
        const Json reply = co_await post("/v1/auth/device/begin", body, 200);
        // The challenge travels as base64url text but is handed on as raw bytes, which are what
        // gets signed. Text that does not decode is raised as a format error instead of being
        // signed as something else.
        const auto bytes = fromB64url(requireString(reply, "challenge"));
        if (!bytes)
            throw JsonFormatError("challenge");
        co_return DeviceChallenge{requireString(reply, "challenge_id"), *bytes};
    }
    QCoro::Task<Session> deviceLoginFinish(QString challengeId, QString signature) override {
        Json body = Json::object();
        body["challenge_id"] = challengeId;
        body["signature"] = signature;
        const Json reply = co_await post("/v1/auth/device/finish", body, 200);
        co_return Session::fromResponse(reply, clock_.now());
    }

private:
    // Returns the body only for the one accepted status and throws ApiError otherwise, so the
    // callers parse nothing but the success shape.
    QCoro::Task<Json> post(const char* path, Json body, int accepted) {
        QNetworkRequest request(QUrl(base_ + QString::fromLatin1(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray bytes = dumpCompact(body);
        QNetworkReply* reply = net_.post(request, bytes);
        co_await qCoro(reply).waitForFinished();
        // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
        // read here.
        reply->deleteLater();
        // Without an HTTP response the attribute is an invalid QVariant and toInt() gives 0, which
        // is how a failed connection is told apart from a refusal by the server.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const Json answer = parseObjectLenient(reply->readAll());
        if (status == 0)
            throw ApiError::network();
        // A refusal without an "error" text still raises, with "unexpected" as its code.
        if (status != accepted)
            throw ApiError(status, getString(answer, "error").value_or("unexpected"));
        co_return answer;
    }

    QString base_;
    // Held by reference, so the clock must outlive this client; the fixture declares it earlier
    // for that reason.
    const Clock& clock_;
    QNetworkAccessManager net_;
};

// A key that spoils its login proofs on request.
class SpoilingKey final : public DeviceKey {
public:
    // flipByte damages the finished signature, while enrolLabel makes a sound signature over a
    // message with the wrong label.
    enum class Spoil { none, flipByte, enrolLabel };
    // Looked at on each sign() call, so a test can change it while the device keeps its reference
    // to the key.
    Spoil spoil = Spoil::none;
    SoftwareDeviceKey inner;

    QCoro::Task<Bytes> publicKey() override { co_return inner.publicKeyNow(); }
    QCoro::Task<Bytes> sign(Bytes message) override {
        // A login message starts with its label and a zero byte. Matching both leaves enrolment
        // messages unspoiled, so a device can still enrol with this key.
        const Bytes login = QByteArray(varnok::labels::kLoginProof) + '\0';
        // Cuts off the login label and its zero byte and signs the same challenge under the
        // enrolment label. The key and the challenge are right, so only the label can be the
        // ground for refusal.
        if (spoil == Spoil::enrolLabel && message.startsWith(login))
            message = signedMessage(varnok::labels::kEnrolDevice, message.mid(login.size()));
        Bytes signature = inner.signNow(message);
        // Flips the lowest bit of the last byte, so 0x3a would become 0x3b, and leaves the length
        // as it was.
        if (spoil == Spoil::flipByte && message.startsWith(login))
            signature[signature.size() - 1] = char(signature[signature.size() - 1] ^ 0x01);
        co_return signature;
    }
    QCoro::Task<void> reset() override { co_return; }
};

// Walks through sign-up to get a one-time token: start gives a verification id, verify turns id
// and code into a phone proof, and account creation turns the proof into the token. The status
// checks are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
QString enrolmentToken(const kit::DevServerProcess& server, const QString& phone) {
    Json start = {{"phone", phone.toStdString()}, {"channel", "sms"}};
    const auto started = server.request("POST", "/v1/auth/phone/start", dumpCompact(start),
                                        {{"Content-Type", "application/json"}});
    EXPECT_EQ(started.status, 202);
    const QString verification = requireString(parseObjectLenient(started.body), "verification_id");
    QString code;
    // The server may list several codes for a phone, so the one for this verification id is
    // picked.
    for (const auto& entry : server.codesFor(phone))
        if (getString(entry, "verification_id") == verification)
            code = requireString(entry, "code");
    Json verify = {{"verification_id", verification.toStdString()}, {"code", code.toStdString()}};
    const auto verified = server.request("POST", "/v1/auth/phone/verify", dumpCompact(verify),
                                         {{"Content-Type", "application/json"}});
    EXPECT_EQ(verified.status, 200);
    const QString proof = requireString(parseObjectLenient(verified.body), "phone_proof");
    Json create = {
        {"phone_proof", proof.toStdString()}, {"country", "US"}, {"birth_month", "1990-01"}};
    const auto created = server.request("POST", "/v1/accounts", dumpCompact(create),
                                        {{"Content-Type", "application/json"}});
    EXPECT_EQ(created.status, 201);
    return requireString(parseObjectLenient(created.body), "enrollment_token");
}

class DeviceSigninE2eTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.log().toStdString(); }

    // Members are built in the order declared: the client needs the server's address, and the
    // device needs the client, key and session manager before it.
    kit::DevServerProcess server;
    SystemClock clock;
    PlainHttpIdentity api{server.url(), clock};
    kit::FakeSecureValues values;
    SessionManager sessions{api, SecureSessionStore("quillmoor.session.v1", values), clock};
    SpoilingKey key;
    IdentityDevice device{api, key, sessions, "Phone"};
};

TEST_F(DeviceSigninE2eTest, ServerAcceptsTheEnrolmentAndAProvenReLogin) {
    kit::await(device.enroll(enrolmentToken(server, "+15550100001")));
    ASSERT_TRUE(sessions.isSignedIn());
    // Loading through a new store over the same values shows that the session was written, not
    // merely held in memory.
    EXPECT_TRUE(kit::await(SecureSessionStore("quillmoor.session.v1", values).load()).has_value());
    const QString deviceId = sessions.current()->deviceId;
    const auto again = kit::await(device.signInAgain(deviceId));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->deviceId, deviceId);
}

TEST_F(DeviceSigninE2eTest, ServerRefusesSpoiledLoginProofs) {
    kit::await(device.enroll(enrolmentToken(server, "+15550100002")));
    ASSERT_TRUE(sessions.isSignedIn());
    const QString deviceId = sessions.current()->deviceId;
    for (const auto spoil : {SpoilingKey::Spoil::flipByte, SpoilingKey::Spoil::enrolLabel}) {
        key.spoil = spoil;
        EXPECT_FALSE(kit::await(device.signInAgain(deviceId)).has_value());
    }
    // The same device gets in once its proofs are honest, so the two refusals came from the
    // spoiling and not from an unknown or locked device.
    key.spoil = SpoilingKey::Spoil::none;
    EXPECT_TRUE(kit::await(device.signInAgain(deviceId)).has_value());
}

} // namespace
