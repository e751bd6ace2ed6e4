/*
 * Proves possession of the device key to the identity server in exchange for a session. Both
 * enrolment and a repeated sign-in build a message from a purpose label and a server-issued value,
 * sign it with the key and send the signature as base64url text. Enrolment also makes the
 * resulting session current, while the repeated sign-in only returns it.
 */
#include "session/identity_device.h"

#include "api/api_error.h"
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "devserver/purpose_labels.h"
#include "platform/base64.h"
#include "platform/computer_name.h"
#include "platform/harness.h"
#include "session/identity_sessions.h"
#include "session/session_manager.h"

IdentityDevice::IdentityDevice(IdentitySessions& api, DeviceKey& key, SessionManager& sessions,
                               QString name)
    : api_(api)
    , key_(key)
    , sessions_(sessions)
    , name_(std::move(name)) {}

QString IdentityDevice::defaultName() {
    return callsHere() ? QStringLiteral("Phone") : computerName();
}

// The session is handed over for storing as the last step, so an exception from the key or the
// server leaves the session manager untouched.
QCoro::Task<void> IdentityDevice::enroll(QString enrollmentToken) {
    const Bytes publicKey = co_await key_.publicKey();
    const Bytes message =
        signedMessage(QString::fromLatin1(varnok::labels::kEnrolDevice), enrollmentToken.toUtf8());
    const Bytes signature = co_await key_.sign(message);
    const QString keyText = b64url(publicKey);
    const QString signatureText = b64url(signature);
    const Session session =
        co_await api_.enrollDevice(name_, enrollmentToken, keyText, signatureText);
    co_await sessions_.signedIn(session);
}

// The caller must store the returned session. SessionManager::runRefresh does so for whatever its
// relogin function returns, after checking that no sign-out came in between.
QCoro::Task<std::optional<Session>> IdentityDevice::signInAgain(QString deviceId) {
    try {
        const DeviceChallenge challenge = co_await api_.deviceLoginBegin(deviceId);
        const Bytes message =
            signedMessage(QString::fromLatin1(varnok::labels::kLoginProof), challenge.challenge);
        const Bytes signature = co_await key_.sign(message);
        const QString signatureText = b64url(signature);
        std::optional<Session> session =
            co_await api_.deviceLoginFinish(challenge.challengeId, signatureText);
        co_return session;
    } catch (const ApiError& e) {
        // Only a network failure is passed on; any other ApiError ends as an empty result.
        // Exceptions of other types are not caught here.
        if (e.error() == QLatin1String("network"))
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<Bytes> IdentityDevice::publicKey() {
    co_return co_await key_.publicKey();
}
