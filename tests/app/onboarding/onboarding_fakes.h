#pragma once

#include "onboarding/identity_seam.h"
#include "passkeys/device_passkeys.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <deque>
#include <variant>

// Scripted collaborators of onboarding: each call takes the next scripted answer (a value or an
// ApiError) and is logged by name. A call with nothing scripted fails the test loudly.
namespace fakes {

template <typename T> using Answers = std::deque<std::variant<T, onboarding::ApiError>>;

template <typename T> T take(Answers<T>& answers, const char* call) {
    if (answers.empty())
        throw std::logic_error(std::string("nothing scripted for ") + call);
    auto next = std::move(answers.front());
    answers.pop_front();
    if (auto* e = std::get_if<onboarding::ApiError>(&next))
        throw *e;
    return std::get<T>(std::move(next));
}

struct Done {};

class FakeIdentityApi : public onboarding::IdentityApi {
public:
    Answers<onboarding::StartResult> starts;
    Answers<onboarding::VerifyResult> verifies;
    Answers<onboarding::AccountResult> accounts;
    Answers<onboarding::RecoverResult> recoveries;
    Answers<onboarding::Ceremony> ceremonies;
    Answers<Done> finishes;
    QStringList calls;
    Json lastCredential;

    QCoro::Task<onboarding::StartResult> startPhone(QString phone, QString channel) override {
        calls.append(QStringLiteral("startPhone ") + phone + QLatin1Char(' ') + channel);
        co_return take(starts, "startPhone");
    }
    QCoro::Task<onboarding::StartResult> startBetaEmail(QString email) override {
        calls.append(QStringLiteral("startBetaEmail ") + email);
        co_return take(starts, "startBetaEmail");
    }
    QCoro::Task<onboarding::VerifyResult> verifyPhone(QString id, QString code) override {
        calls.append(QStringLiteral("verifyPhone ") + id + QLatin1Char(' ') + code);
        co_return take(verifies, "verifyPhone");
    }
    QCoro::Task<onboarding::AccountResult> createAccount(QString proof, QString country, int year,
                                                         int month) override {
        calls.append(QStringLiteral("createAccount %1 %2 %3-%4")
                         .arg(proof, country)
                         .arg(year)
                         .arg(month, 2, 10, QLatin1Char('0')));
        co_return take(accounts, "createAccount");
    }
    QCoro::Task<onboarding::RecoverResult> recover(QStringList proofs) override {
        calls.append(QStringLiteral("recover ") + proofs.join(QLatin1Char(',')));
        co_return take(recoveries, "recover");
    }
    QCoro::Task<onboarding::RecoverResult> recoverWithAuthenticator(QString token,
                                                                    QString code) override {
        calls.append(QStringLiteral("recoverWithAuthenticator ") + token + QLatin1Char(' ') + code);
        co_return take(recoveries, "recoverWithAuthenticator");
    }
    QCoro::Task<onboarding::Ceremony> loginBegin() override {
        calls.append(QStringLiteral("loginBegin"));
        co_return take(ceremonies, "loginBegin");
    }
    QCoro::Task<void> loginFinishAndSignIn(QString ceremonyId, Json credential) override {
        calls.append(QStringLiteral("loginFinish ") + ceremonyId);
        lastCredential = std::move(credential);
        take(finishes, "loginFinish");
        co_return;
    }
};

class FakeDevice : public onboarding::IdentityDevice {
public:
    Answers<Done> enrolls;
    QStringList calls;

    QCoro::Task<void> enroll(QString token) override {
        calls.append(QStringLiteral("enroll ") + token);
        take(enrolls, "enroll");
        co_return;
    }
};

// The platform authenticator, scripted per call with a response or a failure kind.
class FakePasskeys : public PasskeyAuthenticator {
public:
    std::deque<std::variant<Json, PasskeyFailure>> answers;
    QStringList calls;
    Json lastOptions;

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
        if (auto* kind = std::get_if<PasskeyFailure>(&next))
            throw passkeyError(*kind);
        co_return std::get<Json>(std::move(next));
    }
};

} // namespace fakes
