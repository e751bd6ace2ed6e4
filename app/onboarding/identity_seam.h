#pragma once

#include "platform/json.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

// What onboarding needs of the identity client, the device enrolment and the session manager.
// The shapes follow the identity client's own types so that adapters over it stay thin; the
// controller and the passkey sign-in are tested against fakes of these interfaces.
namespace onboarding {

// A failed server call or device operation: status 0 when no answer came or the failure
// happened on this device, else the server's status; `error` is the code.
class ApiError : public std::exception {
public:
    ApiError(int status, QString error, std::optional<std::chrono::seconds> wait = std::nullopt)
        : status_(status)
        , error_(std::move(error))
        , wait_(wait)
        , what_("ApiError(" + std::to_string(status) + ", " + error_.toStdString() + ")") {}

    int status() const { return status_; }
    const QString& error() const { return error_; }
    const std::optional<std::chrono::seconds>& wait() const { return wait_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int status_;
    QString error_;
    std::optional<std::chrono::seconds> wait_;
    std::string what_;
};

struct StartResult {
    QString verificationId;
    std::chrono::seconds resendAfter{0};
};

struct VerifyResult {
    QString phoneProof;
    bool accountExists = false;
};

struct AccountResult {
    QString enrollmentToken;
};

struct Ceremony {
    QString ceremonyId;
    // The options for the platform authenticator (the server's "publicKey" member).
    Json publicKey;
};

struct RecoverResult {
    bool ready = false;
    std::optional<QString> enrollmentToken;
    std::optional<QString> recoveryToken;
    std::optional<Time> readyAt;
    QStringList factors;
};

// The identity server's calls made before sign-in. Every call fails with ApiError.
class IdentityApi {
public:
    virtual ~IdentityApi() = default;
    virtual QCoro::Task<StartResult> startPhone(QString phone, QString channel) = 0;
    virtual QCoro::Task<StartResult> startBetaEmail(QString email) = 0;
    virtual QCoro::Task<VerifyResult> verifyPhone(QString verificationId, QString code) = 0;
    virtual QCoro::Task<AccountResult> createAccount(QString phoneProof, QString country,
                                                     int birthYear, int birthMonth) = 0;
    virtual QCoro::Task<RecoverResult> recover(QStringList proofs) = 0;
    virtual QCoro::Task<RecoverResult> recoverWithAuthenticator(QString recoveryToken,
                                                                QString code) = 0;
    virtual QCoro::Task<Ceremony> loginBegin() = 0;
    // Finishes a passkey sign-in and hands the new session to the slot's session manager.
    virtual QCoro::Task<void> loginFinishAndSignIn(QString ceremonyId, Json credential) = 0;
};

// Enrols this device with an enrolment token and hands the new session to the slot's session
// manager.
class IdentityDevice {
public:
    virtual ~IdentityDevice() = default;
    virtual QCoro::Task<void> enroll(QString enrollmentToken) = 0;
};

} // namespace onboarding
