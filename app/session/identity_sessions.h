#pragma once

#include "platform/bytes.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QString>

// A device login challenge from the identity server.
struct DeviceChallenge {
    QString challengeId;
    Bytes challenge;

    friend bool operator==(const DeviceChallenge&, const DeviceChallenge&) = default;
};

// The identity server's session operations that the session manager and the device sign-in
// need. Every call fails with ApiError (or a malformed-reply error).
class IdentitySessions {
public:
    virtual ~IdentitySessions();

    virtual QCoro::Task<Session> refresh(QString refreshToken) = 0;
    // Sends the access token as bearer; the server answers with no body.
    virtual QCoro::Task<void> logout(QString accessToken) = 0;
    // publicKey and signature are unpadded base64url.
    virtual QCoro::Task<Session> enrollDevice(QString deviceName, QString enrollmentToken,
                                              QString publicKey, QString signature) = 0;
    virtual QCoro::Task<DeviceChallenge> deviceLoginBegin(QString deviceId) = 0;
    // signature is unpadded base64url.
    virtual QCoro::Task<Session> deviceLoginFinish(QString challengeId, QString signature) = 0;
};
