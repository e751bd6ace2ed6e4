#pragma once

#include "api/identity_records.h"
#include "platform/bytes.h"
#include "session/identity_sessions.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>

class ApiPath;
class Clock;
struct Accepted;
class HttpExchange;
class Timers;

// The client of the identity server. Every operation names the statuses it accepts; any other
// fails with ApiError, a malformed accepted reply with JsonFormatError. Operations that act for
// a signed-in account take its access token first. All are virtual so screens can be tested
// against a fake.
class IdentityApi : public IdentitySessions {
public:
    // Throws InsecureAddressError for a base address that may not carry tokens.
    IdentityApi(const QString& baseAddress, Clock& clock, Timers& timers,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~IdentityApi() override;

    // Before sign-in, and the sessions.
    virtual QCoro::Task<StartResult> startPhone(QString phone, QString channel);
    virtual QCoro::Task<StartResult> startBetaEmail(QString email);
    virtual QCoro::Task<VerifyResult> verifyPhone(QString verificationId, QString code);
    virtual QCoro::Task<AccountResult> createAccount(QString phoneProof, QString country,
                                                     int birthYear, int birthMonth);
    QCoro::Task<Session> enrollDevice(QString deviceName, QString enrollmentToken,
                                      QString publicKey, QString signature) override;
    QCoro::Task<DeviceChallenge> deviceLoginBegin(QString deviceId) override;
    QCoro::Task<Session> deviceLoginFinish(QString challengeId, QString signature) override;
    virtual QCoro::Task<Ceremony> loginBegin();
    virtual QCoro::Task<Session> loginFinish(QString ceremonyId, Json credential);
    QCoro::Task<Session> refresh(QString refreshToken) override;
    QCoro::Task<void> logout(QString accessToken) override;
    virtual QCoro::Task<RecoverResult> recover(QStringList phoneProofs);
    virtual QCoro::Task<RecoverResult> recoverWithAuthenticator(QString recoveryToken,
                                                                QString code);
    virtual QCoro::Task<LinkStart> linkBegin(QString deviceName, Bytes keyDigest);
    // The enrolment token once the link is approved, none while it waits.
    virtual QCoro::Task<std::optional<QString>> linkPoll(QString linkId, QString pollToken);

    // The account and its sub-resources.
    virtual QCoro::Task<Json> me(QString token);
    virtual QCoro::Task<std::optional<Time>> deleteAccount(QString token);
    virtual QCoro::Task<QString> setUsername(QString token, QString username);
    // None for a name that no account holds.
    virtual QCoro::Task<std::optional<QString>> lookupUsername(QString token, QString username);
    virtual QCoro::Task<QList<DiscoveredContact>> discoverContacts(QString token, QString region,
                                                                   QStringList numbers);
    virtual QCoro::Task<bool> setFindable(QString token, bool findable);
    virtual QCoro::Task<Protection> protection(QString token);
    virtual QCoro::Task<Ceremony> addPasskeyBegin(QString token);
    virtual QCoro::Task<void> addPasskeyFinish(QString token, QString ceremonyId, Json credential);
    virtual QCoro::Task<AuthenticatorSetup> authenticatorSetup(QString token);
    virtual QCoro::Task<void> authenticatorConfirm(QString token, QString code);
    virtual QCoro::Task<void> authenticatorDisable(QString token, QString code);
    virtual QCoro::Task<QList<PendingRecovery>> recoveries(QString token);
    virtual QCoro::Task<void> cancelRecovery(QString token, QString id);
    virtual QCoro::Task<QList<AccountDevice>> devices(QString token);
    virtual QCoro::Task<void> revokeDevice(QString token, QString id);
    virtual QCoro::Task<LinkPreview> linkPreview(QString token, QString linkId);
    virtual QCoro::Task<void> approveLink(QString token, QString linkId);

protected:
    // For fakes that never talk to a server.
    IdentityApi();

private:
    QCoro::Task<Json> send(QByteArray method, ApiPath path, std::optional<Json> body,
                           Accepted accepted, std::optional<QString> bearer = std::nullopt);
    QCoro::Task<Json> post(ApiPath path, Json body, Accepted accepted);
    QCoro::Task<Session> postForSession(ApiPath path, Json body, int accepted);

    Clock* clock_ = nullptr;
    std::unique_ptr<HttpExchange> http_;
};
