/*
 * Replaces the identity server and the device's authenticator with answers queued by the test. A
 * call is logged, takes the front answer of its queue and returns or throws it inside a coroutine,
 * so a failure surfaces where the task is awaited. Tests fill the queues before the flow runs,
 * then read the logs and the last arguments kept.
 */
#pragma once

#include "accounts/device_passkeys.h"
#include "api/api_error.h"
#include "api/identity_api.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <deque>
#include <stdexcept>
#include <variant>

// Scripted collaborators of onboarding: each call takes the next scripted answer (a value or an
// ApiError) and is logged by name. A call with nothing scripted fails the test loudly.
namespace fakes {

template <typename T> using Answers = std::deque<std::variant<T, ApiError>>;

template <typename T> T take(Answers<T>& answers, const char* call) {
    if (answers.empty())
        throw std::logic_error(std::string("nothing scripted for ") + call);
    // Moved out first because pop_front destroys the element; a scripted error is used up just
    // like a value.
    auto next = std::move(answers.front());
    answers.pop_front();
    if (auto* e = std::get_if<ApiError>(&next))
        throw *e;
    return std::get<T>(std::move(next));
}

// An answer without data, for calls whose script decides just between success and failure.
struct Done {};

// The session a scripted enrolment or passkey sign-in hands out.
inline Session sessionFor(const QString& deviceId) {
    // For enrolled-device the tokens are at-enrolled-device and rt-enrolled-device, so a test can
    // tell from a token which call made the session. The LL suffixes keep the product in 64 bits.
    return Session{QStringLiteral("at-") + deviceId, QStringLiteral("rt-") + deviceId,
                   QStringLiteral("acc-1"), deviceId, Time{1767229200LL * 1000000LL, true}};
}

class FakeIdentityApi : public IdentityApi {
public:
    Answers<StartResult> starts;
    Answers<VerifyResult> verifies;
    Answers<AccountResult> accounts;
    // Shared by recover and recoverWithAuthenticator, so answers have to be queued in the order
    // the two are called.
    Answers<RecoverResult> recoveries;
    Answers<Ceremony> ceremonies;
    Answers<Done> finishes;
    Answers<Done> enrolls;
    // Entries hold the method name and then its arguments, for instance "recover p1,p2" for two
    // proofs. They are added before the answer is taken, so failed calls are listed too.
    QStringList calls;
    // The device enrolments, apart from the other calls.
    QStringList enrollCalls;
    Json lastCredential;
    QString lastDeviceName;

    QCoro::Task<StartResult> startPhone(QString phone, QString channel) override {
        calls.append(QStringLiteral("startPhone ") + phone + QLatin1Char(' ') + channel);
        co_return take(starts, "startPhone");
    }
    QCoro::Task<StartResult> startBetaEmail(QString email) override {
        calls.append(QStringLiteral("startBetaEmail ") + email);
        co_return take(starts, "startBetaEmail");
    }
    QCoro::Task<VerifyResult> verifyPhone(QString id, QString code) override {
        calls.append(QStringLiteral("verifyPhone ") + id + QLatin1Char(' ') + code);
        co_return take(verifies, "verifyPhone");
    }
    QCoro::Task<AccountResult> createAccount(QString proof, QString country, int year,
                                             int month) override {
        // The month is padded to two digits, so April 1990 ends the entry as 1990-04.
        calls.append(QStringLiteral("createAccount %1 %2 %3-%4")
                         .arg(proof, country)
                         .arg(year)
                         .arg(month, 2, 10, QLatin1Char('0')));
        co_return take(accounts, "createAccount");
    }
    QCoro::Task<RecoverResult> recover(QStringList proofs) override {
        calls.append(QStringLiteral("recover ") + proofs.join(QLatin1Char(',')));
        co_return take(recoveries, "recover");
    }
    QCoro::Task<RecoverResult> recoverWithAuthenticator(QString token, QString code) override {
        calls.append(QStringLiteral("recoverWithAuthenticator ") + token + QLatin1Char(' ') + code);
        co_return take(recoveries, "recoverWithAuthenticator");
    }
    QCoro::Task<Ceremony> loginBegin() override {
        calls.append(QStringLiteral("loginBegin"));
        co_return take(ceremonies, "loginBegin");
    }
    QCoro::Task<Session> loginFinish(QString ceremonyId, Json credential) override {
        calls.append(QStringLiteral("loginFinish ") + ceremonyId);
        // Kept before the answer is taken, so a test can inspect the credential even when the
        // finish is scripted to fail.
        lastCredential = std::move(credential);
        // Called for the error it may throw; the session comes from sessionFor.
        take(finishes, "loginFinish");
        co_return sessionFor(QStringLiteral("passkey-device"));
    }
    QCoro::Task<Session> enrollDevice(QString deviceName, QString enrollmentToken, QString,
                                      QString) override {
        enrollCalls.append(QStringLiteral("enroll ") + enrollmentToken);
        lastDeviceName = deviceName;
        // Even a plain success needs an entry in enrolls, or this throws.
        take(enrolls, "enroll");
        co_return sessionFor(QStringLiteral("enrolled-device"));
    }
};

// The platform authenticator, scripted per call with a response or a failure kind.
class FakePasskeys : public DevicePasskeys {
public:
    // One queue serves both create and get, in call order.
    std::deque<std::variant<Json, PasskeyFailure>> answers;
    QStringList calls;
    Json lastOptions;

    // Not a coroutine itself: answer() holds its own copy of the options, so the returned task
    // does not depend on this call's parameter.
    QCoro::Task<Json> create(Json options) override { return answer("create", options); }
    QCoro::Task<Json> get(Json options) override { return answer("get", options); }

private:
    QCoro::Task<Json> answer(const char* call, Json options) {
        calls.append(QString::fromLatin1(call));
        lastOptions = std::move(options);
        if (answers.empty())
            throw std::logic_error("nothing scripted for the authenticator");
        auto next = std::move(answers.front());
        answers.pop_front();
        // The test scripts just the kind, and passkeyError turns it into the exception that the
        // awaiting code sees.
        if (auto* kind = std::get_if<PasskeyFailure>(&next))
            throw passkeyError(*kind);
        co_return std::get<Json>(std::move(next));
    }
};

} // namespace fakes
