#pragma once

#include "api/api_error.h"
#include "onboarding/countries.h"
#include "platform/time.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class Clock;
class IdentityApi;
class IdentityDevice;
class IdentityPasskeys;
struct RecoverResult;

// The state machine of one onboarding run for one account slot: sign-up with a number and an
// SMS code, sign-in with a number or a passkey, beta e-mail test accounts, moving an existing
// account here, and enrolling this device. Screens render it and call its operations; every
// state change is announced through `changed`, except setPhone and setEmail.
class OnboardingController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Step step READ step NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorCode READ errorCode NOTIFY changed)
    Q_PROPERTY(bool signingUp READ signingUp NOTIFY changed)
    Q_PROPERTY(bool accountCreated READ accountCreated NOTIFY changed)
    Q_PROPERTY(Country country READ country NOTIFY changed)
    Q_PROPERTY(int birthYear READ birthYearOrZero NOTIFY changed)
    Q_PROPERTY(int birthMonth READ birthMonthOrZero NOTIFY changed)
    Q_PROPERTY(bool agreed READ agreed NOTIFY changed)
    Q_PROPERTY(QString channel READ channel NOTIFY changed)
    Q_PROPERTY(QStringList factors READ factors NOTIFY changed)
    Q_PROPERTY(QString e164 READ e164 NOTIFY changed)
    Q_PROPERTY(QString provedWith READ provedWithOrEmpty NOTIFY changed)

public:
    enum class Step {
        splash,
        welcome,
        privacy,
        birth,
        notEligible,
        terms,
        signIn,
        phone,
        betaEmail,
        code,
        codeHelp,
        existingAccount,
        recoveryPending,
        deviceSetup,
        done,
    };
    Q_ENUM(Step)

    using AlreadyHere = std::function<bool(const QString&)>;

    OnboardingController(IdentityApi& identity, IdentityDevice& device, IdentityPasskeys& passkeys,
                         const Clock& clock, AlreadyHere alreadyHere = {},
                         QObject* parent = nullptr);
    ~OnboardingController() override;

    Step step() const { return step_; }
    bool busy() const { return busy_; }
    const std::optional<ApiError>& error() const { return error_; }
    QString errorCode() const { return error_ ? error_->error() : QString(); }
    bool signingUp() const { return signingUp_; }
    bool accountCreated() const { return accountCreated_; }
    const Country& country() const { return country_; }
    std::optional<int> birthYear() const { return birthYear_; }
    std::optional<int> birthMonth() const { return birthMonth_; }
    bool agreed() const { return agreed_; }
    const QString& phone() const { return phone_; }
    const QString& email() const { return email_; }
    const std::optional<QString>& verificationId() const { return verificationId_; }
    const QString& channel() const { return channel_; }
    std::optional<Time> resendAt() const { return resendAt_; }
    const std::optional<QString>& phoneProof() const { return phoneProof_; }
    const std::optional<QString>& emailProof() const { return emailProof_; }
    const std::optional<QString>& enrollmentToken() const { return enrollmentToken_; }
    const std::optional<QString>& recoveryToken() const { return recoveryToken_; }
    std::optional<Time> readyAt() const { return readyAt_; }
    const QStringList& factors() const { return factors_; }

    QString e164() const;
    // The e-mail after a beta e-mail run, else the E.164 number once at least 6 digits are typed.
    std::optional<QString> provedWith() const;
    bool canResend() const;
    std::chrono::microseconds resendWait() const;
    // The birth years offered: 101, from the clock's current year down.
    Q_INVOKABLE QList<int> birthYears() const;

    // The owner is done with this run, finished or abandoned. A call still running keeps the
    // controller until it ends: its coroutine resumes into this object.
    Q_INVOKABLE void dispose();
    bool disposed() const { return disposed_; }

    Q_INVOKABLE void go(Step step);
    Q_INVOKABLE void startSignUp();
    Q_INVOKABLE void startSignIn();
    Q_INVOKABLE void useNumberInstead();
    void setBirth(std::optional<int> year, std::optional<int> month,
                  std::optional<Country> country = std::nullopt);
    Q_INVOKABLE void setCountry(const Country& country);
    Q_INVOKABLE void setAgreed(bool agreed);
    Q_INVOKABLE void setPhone(const QString& phone);
    Q_INVOKABLE void setEmail(const QString& email);
    Q_INVOKABLE void confirmBirth();

    // Each returns when its work is done; failures shown through `error`. A failure that is not
    // an ApiError ends `busy` and reaches the caller.
    QCoro::Task<void> sendCode(QString channel = QStringLiteral("sms"));
    QCoro::Task<void> sendBetaCode();
    QCoro::Task<void> verify(QString code);
    QCoro::Task<void> continueAfterTerms();
    QCoro::Task<void> signInWithPasskey();
    QCoro::Task<void> recoverWithSmsOnly();
    QCoro::Task<void> recoverWithEmailToo();
    QCoro::Task<void> recoverWithAuthenticator(QString code);
    QCoro::Task<void> finishSetup();

signals:
    void changed();

private:
    int birthYearOrZero() const { return birthYear_.value_or(0); }
    int birthMonthOrZero() const { return birthMonth_.value_or(0); }
    QString provedWithOrEmpty() const { return provedWith().value_or(QString()); }

    void fail(const QString& code, std::optional<std::chrono::seconds> wait = std::nullopt);
    std::chrono::seconds resendWaitSeconds() const;
    // The action is held by the caller, which awaits run at once.
    using Action = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> run(const Action& action);
    QCoro::Task<void> createAccount();
    QCoro::Task<void> enrollDevice();
    QCoro::Task<void> recover();
    QCoro::Task<void> afterRecover(RecoverResult answer);

    IdentityApi& identity_;
    IdentityDevice& device_;
    IdentityPasskeys& passkeys_;
    const Clock& clock_;
    AlreadyHere alreadyHere_;
    bool disposed_ = false;

    Step step_ = Step::splash;
    bool busy_ = false;
    std::optional<ApiError> error_;
    bool signingUp_ = true;
    bool accountCreated_ = false;
    Country country_;
    std::optional<int> birthYear_;
    std::optional<int> birthMonth_;
    bool agreed_ = false;
    QString phone_;
    QString email_;
    std::optional<QString> verificationId_;
    QString channel_ = QStringLiteral("sms");
    std::optional<Time> resendAt_;
    std::optional<QString> phoneProof_;
    std::optional<QString> emailProof_;
    std::optional<QString> enrollmentToken_;
    std::optional<QString> recoveryToken_;
    std::optional<Time> readyAt_;
    QStringList factors_;
};
