/*
 * Runs onboarding as a state machine: an operation checks its input, hands its server or device
 * work to run as an action, and the results land in the step and the stored tokens. run sets busy,
 * turns an ApiError into the visible error and emits changed when the action ends, so actions set
 * step_ directly. createAccount, enrollDevice, recover and afterRecover are called only from
 * inside an action and throw instead of calling fail. A code must be sent before verify, whose
 * proof leads to a new account or a recovery; either path reaches done through enrollDevice.
 */
#include "onboarding/onboarding_controller.h"

#include "api/identity_api.h"
#include "passkeys/identity_passkeys.h"
#include "platform/clock.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "session/identity_device.h"

#include <QDateTime>

namespace {

const Pattern& sixDigits() {
    // ASCII \d only: other scripts' digits are refused by the server as well.
    static const Pattern p(QStringLiteral("\\d{6}"));
    return p;
}

const Pattern& emailShape() {
    static const Pattern p = [] {
        const QString part =
            QStringLiteral("[^@") + QLatin1String(kEcmaSpaceChars) + QStringLiteral("]+");
        return Pattern(part + QLatin1Char('@') + part + QStringLiteral("\\.") + part);
    }();
    return p;
}

qsizetype asciiDigitCount(const QString& s) {
    qsizetype n = 0;
    for (QChar ch : s)
        n += (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ? 1 : 0;
    return n;
}

QDateTime localDateTime(Time t) {
    return QDateTime::fromMSecsSinceEpoch(t.micros / 1000, Qt::LocalTime);
}

} // namespace

OnboardingController::OnboardingController(IdentityApi& identity, IdentityDevice& device,
                                           IdentityPasskeys& passkeys, const Clock& clock,
                                           AlreadyHere alreadyHere, QObject* parent)
    : QObject(parent)
    , identity_(identity)
    , device_(device)
    , passkeys_(passkeys)
    , clock_(clock)
    , alreadyHere_(std::move(alreadyHere)) {}

OnboardingController::~OnboardingController() = default;

void OnboardingController::dispose() {
    disposed_ = true;
    if (!busy_)
        deleteLater();
}

QString OnboardingController::e164() const {
    return toE164(country_, phone_);
}

// channel_ becomes "beta_email" only once sendBetaCode has succeeded, so an address that was
// merely typed does not count here.
std::optional<QString> OnboardingController::provedWith() const {
    if (channel_ == QLatin1String("beta_email") && !email_.isEmpty())
        return email_;
    if (asciiDigitCount(phone_) < 6)
        return std::nullopt;
    return e164();
}

bool OnboardingController::canResend() const {
    return !resendAt_ || clock_.now().micros >= resendAt_->micros;
}

std::chrono::microseconds OnboardingController::resendWait() const {
    if (!resendAt_)
        return std::chrono::microseconds(0);
    return *resendAt_ - clock_.now();
}

// Truncates to whole seconds and adds one, so a wait of 29.4 s is shown as 30 and a remaining
// fraction never as 0.
std::chrono::seconds OnboardingController::resendWaitSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(resendWait()) + std::chrono::seconds(1);
}

QList<int> OnboardingController::birthYears() const {
    // With a current year of 2024 the loop runs from 2024 down to 1924.
    const int current = localDateTime(clock_.now()).date().year();
    QList<int> years;
    for (int y = current; y > current - 101; --y)
        years.append(y);
    return years;
}

void OnboardingController::go(Step step) {
    step_ = step;
    error_.reset();
    emit changed();
}

void OnboardingController::startSignUp() {
    signingUp_ = true;
    go(Step::privacy);
}

void OnboardingController::startSignIn() {
    signingUp_ = false;
    go(Step::signIn);
}

void OnboardingController::useNumberInstead() {
    go(Step::phone);
}

// An empty argument leaves the stored value as it is, so year, month and country can be set one at
// a time; none can be cleared here.
void OnboardingController::setBirth(std::optional<int> year, std::optional<int> month,
                                    std::optional<Country> country) {
    if (year)
        birthYear_ = year;
    if (month)
        birthMonth_ = month;
    if (country)
        country_ = *country;
    emit changed();
}

void OnboardingController::setCountry(const Country& country) {
    country_ = country;
    emit changed();
}

void OnboardingController::setAgreed(bool agreed) {
    agreed_ = agreed;
    emit changed();
}

void OnboardingController::setPhone(const QString& phone) {
    phone_ = phone;
}

void OnboardingController::setEmail(const QString& email) {
    email_ = trimUnicode(email);
}

void OnboardingController::confirmBirth() {
    if (!birthYear_ || !birthMonth_) {
        fail(QStringLiteral("birth_incomplete"));
        return;
    }
    // Compares the first moment of the month in local time, so the current month passes: on 15
    // June 2024, June 2024 is accepted and July 2024 gives "birth_future". Qt counts milliseconds,
    // the clock microseconds.
    const QDateTime first(QDate(*birthYear_, *birthMonth_, 1), QTime(0, 0), Qt::LocalTime);
    if (first.toMSecsSinceEpoch() * 1000 > clock_.now().micros) {
        fail(QStringLiteral("birth_future"));
        return;
    }
    go(Step::terms);
}

void OnboardingController::fail(const QString& code, std::optional<std::chrono::seconds> wait) {
    error_ = ApiError(0, code, wait);
    emit changed();
}

QCoro::Task<void> OnboardingController::run(const Action& action) {
    busy_ = true;
    error_.reset();
    emit changed();
    // Kept until the state is settled: rethrowing from the handler would skip clearing busy_, the
    // signal and the deferred deletion.
    std::exception_ptr other;
    try {
        co_await action();
    } catch (const ApiError& e) {
        error_ = e;
    } catch (...) {
        other = std::current_exception();
    }
    busy_ = false;
    emit changed();
    // Deferred: the caller's coroutine still returns through this object.
    if (disposed_)
        deleteLater();
    if (other)
        std::rethrow_exception(other);
}

QCoro::Task<void> OnboardingController::sendCode(QString channel) {
    if (asciiDigitCount(phone_) < 6) {
        fail(QStringLiteral("phone_missing"));
        co_return;
    }
    const QString number = e164();
    if (channel == QLatin1String("sms") && alreadyHere_ && alreadyHere_(number)) {
        fail(QStringLiteral("account_on_phone"));
        co_return;
    }
    // The wait holds per channel: after an SMS, a code over "email" can be asked for at once, but
    // not another SMS before resendAt_.
    if (!canResend() && channel == channel_) {
        fail(QStringLiteral("resend_wait"), resendWaitSeconds());
        co_return;
    }
    // A lambda coroutine reads its captures through the closure object, so action must live until
    // run has ended. The fields change only after the answer, so a failed send keeps the earlier
    // verification id, channel and wait.
    const Action action = [this, number, channel]() -> QCoro::Task<void> {
        const StartResult started = co_await identity_.startPhone(number, channel);
        verificationId_ = started.verificationId;
        channel_ = channel;
        resendAt_ = clock_.now() + started.resendAfter;
        step_ = Step::code;
    };
    co_await run(action);
}

QCoro::Task<void> OnboardingController::sendBetaCode() {
    if (!emailShape().matches(email_)) {
        fail(email_.isEmpty() ? QStringLiteral("email_missing") : QStringLiteral("invalid_email"));
        co_return;
    }
    if (alreadyHere_ && alreadyHere_(email_)) {
        fail(QStringLiteral("account_on_phone"));
        co_return;
    }
    if (!canResend() && channel_ == QLatin1String("beta_email")) {
        fail(QStringLiteral("resend_wait"), resendWaitSeconds());
        co_return;
    }
    const Action action = [this]() -> QCoro::Task<void> {
        const StartResult started = co_await identity_.startBetaEmail(email_);
        verificationId_ = started.verificationId;
        channel_ = QStringLiteral("beta_email");
        resendAt_ = clock_.now() + started.resendAfter;
        step_ = Step::code;
    };
    co_await run(action);
}

QCoro::Task<void> OnboardingController::verify(QString code) {
    if (!sixDigits().matches(code)) {
        fail(QStringLiteral("code_incomplete"));
        co_return;
    }
    const Action action = [this, code]() -> QCoro::Task<void> {
        const VerifyResult checked =
            co_await identity_.verifyPhone(verificationId_.value_or(QString()), code);
        // The channel of the last code sent decides where the proof goes. "email" adds to a
        // recovery and starts it; "sms" and "beta_email" both fill phoneProof_ and go on by
        // whether an account exists.
        if (channel_ == QLatin1String("email")) {
            emailProof_ = checked.phoneProof;
            co_await recover();
        } else {
            phoneProof_ = checked.phoneProof;
            if (checked.accountExists) {
                step_ = Step::existingAccount;
            } else if (signingUp_) {
                co_await createAccount();
            } else {
                // A sign-in with a number that has no account: sign up, keeping the proof.
                signingUp_ = true;
                step_ = Step::privacy;
            }
        }
    };
    co_await run(action);
}

QCoro::Task<void> OnboardingController::continueAfterTerms() {
    if (!agreed_)
        co_return;
    // A proof kept from a sign-in attempt without an account goes straight to account creation;
    // otherwise the number has to be proved first.
    if (!phoneProof_ || !signingUp_) {
        go(Step::phone);
        co_return;
    }
    const Action action = [this]() { return createAccount(); };
    co_await run(action);
}

QCoro::Task<void> OnboardingController::createAccount() {
    // Not an error: the action ends normally on the birth step and phoneProof_ stays, so the terms
    // can lead back here without a new code.
    if (!birthYear_ || !birthMonth_) {
        step_ = Step::birth;
        co_return;
    }
    std::optional<AccountResult> created;
    bool notEligible = false;
    try {
        created = co_await identity_.createAccount(phoneProof_.value_or(QString()), country_.code(),
                                                   *birthYear_, *birthMonth_);
    } catch (const ApiError& e) {
        if (e.error() == QLatin1String("age_not_eligible")) {
            notEligible = true;
        } else {
            if (e.error() == QLatin1String("invalid_proof")) {
                // Without this, continueAfterTerms would send the same refused proof again; the
                // rethrow lets run show the error on the phone step.
                phoneProof_.reset();
                step_ = Step::phone;
            }
            throw;
        }
    }
    if (notEligible) {
        // The age limit is the server's decision; the screen explains it without an error line.
        step_ = Step::notEligible;
        co_return;
    }
    // Stored before enrolling, so if that fails the run stays on deviceSetup and finishSetup can
    // retry with the same token instead of creating the account again.
    enrollmentToken_ = created->enrollmentToken;
    accountCreated_ = true;
    step_ = Step::deviceSetup;
    co_await enrollDevice();
}

QCoro::Task<void> OnboardingController::enrollDevice() {
    if (!enrollmentToken_)
        throw ApiError(0, QStringLiteral("invalid_enrollment"));
    co_await device_.enroll(*enrollmentToken_);
    enrollmentToken_.reset();
    step_ = Step::done;
}

QCoro::Task<void> OnboardingController::recover() {
    QStringList proofs;
    if (phoneProof_)
        proofs.append(*phoneProof_);
    if (emailProof_)
        proofs.append(*emailProof_);
    RecoverResult answer = co_await identity_.recover(proofs);
    // Dropped only once the server has answered; if the call throws, both proofs remain for
    // another attempt.
    phoneProof_.reset();
    emailProof_.reset();
    co_await afterRecover(std::move(answer));
}

QCoro::Task<void> OnboardingController::afterRecover(RecoverResult answer) {
    if (answer.ready) {
        // Ready without a token cannot enrol; the step stays and the screen says start again.
        if (!answer.enrollmentToken)
            throw ApiError(0, QStringLiteral("invalid_recovery"));
        enrollmentToken_ = answer.enrollmentToken;
        recoveryToken_.reset();
        step_ = Step::deviceSetup;
        co_await enrollDevice();
        co_return;
    }
    // Not ready yet: the recovery token is kept for recoverWithAuthenticator, whose answer comes
    // back through afterRecover and may end the waiting.
    readyAt_ = answer.readyAt;
    recoveryToken_ = answer.recoveryToken;
    factors_ = answer.factors;
    step_ = Step::recoveryPending;
}

QCoro::Task<void> OnboardingController::signInWithPasskey() {
    const Action action = [this]() -> QCoro::Task<void> {
        co_await passkeys_.signIn();
        step_ = Step::done;
    };
    co_await run(action);
}

QCoro::Task<void> OnboardingController::recoverWithSmsOnly() {
    const Action action = [this]() { return recover(); };
    co_await run(action);
}

// The phone proof stays stored, so once verify accepts the e-mail code, recover sends both proofs
// together.
QCoro::Task<void> OnboardingController::recoverWithEmailToo() {
    co_await sendCode(QStringLiteral("email"));
}

QCoro::Task<void> OnboardingController::recoverWithAuthenticator(QString code) {
    const QString trimmed = trimUnicode(code);
    if (!sixDigits().matches(trimmed)) {
        fail(QStringLiteral("code_incomplete"));
        co_return;
    }
    const Action action = [this, trimmed]() -> QCoro::Task<void> {
        RecoverResult answer = co_await identity_.recoverWithAuthenticator(
            recoveryToken_.value_or(QString()), trimmed);
        co_await afterRecover(std::move(answer));
    };
    co_await run(action);
}

// Retries an enrolment that failed on the deviceSetup step; with no token left, enrollDevice
// throws and the error becomes "invalid_enrollment".
QCoro::Task<void> OnboardingController::finishSetup() {
    const Action action = [this]() { return enrollDevice(); };
    co_await run(action);
}
