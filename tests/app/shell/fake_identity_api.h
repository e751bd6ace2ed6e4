#pragma once

#include "api/api_error.h"
#include "api/identity_api.h"
#include "platform/clock.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

// The identity server as a script: each refresh token answers a session for its account or a
// failure, link polls pop their answers, and an enrolment signs in the scripted account. The
// onboarding road (code, verification, creation, recovery) answers at once, with the code
// "123456" the only right one.
class FakeIdentityApi final : public IdentityApi {
public:
    struct Refusal {
        int status;
        QString error;
    };
    FakeIdentityApi(Clock& clock, Timers& timers)
        : IdentityApi(QStringLiteral("http://127.0.0.1:9"), clock, timers)
        , clock_(clock)
        , timers_(timers) {}

    // Refresh token -> what the refresh answers. A token without a row is accepted.
    std::map<QString, Refusal> refusals;
    QStringList unexpected; // refresh tokens that throw a non-server failure
    std::deque<std::optional<QString>> polls;
    QString enrolAs = QStringLiteral("acc-alice");
    std::function<void()> onEnroll;
    // How long an enrolment takes to answer.
    std::chrono::seconds enrolTakes{0};
    // Whether a verified number already has an account.
    bool accountExists = false;
    QStringList calls;

    static Session sessionOf(const QString& account, Time expires) {
        return Session{"at-" + account, "rt-" + account, account, "dev-" + account, expires};
    }

    QCoro::Task<Session> refresh(QString refreshToken) override {
        calls << "refresh " + refreshToken;
        if (unexpected.contains(refreshToken))
            throw std::logic_error("broken reply");
        const auto it = refusals.find(refreshToken);
        if (it != refusals.end())
            throw ApiError(it->second.status, it->second.error);
        co_return sessionOf(refreshToken.mid(3), clock_.now() + std::chrono::hours(1));
    }
    QCoro::Task<void> logout(QString accessToken) override {
        calls << "logout " + accessToken;
        co_return;
    }
    QCoro::Task<DeviceChallenge> deviceLoginBegin(QString deviceId) override {
        calls << "device login " + deviceId;
        throw ApiError(401, QStringLiteral("invalid_device"));
    }
    QCoro::Task<Session> deviceLoginFinish(QString, QString) override {
        throw ApiError(401, QStringLiteral("invalid_device"));
    }
    QCoro::Task<LinkStart> linkBegin(QString, Bytes) override {
        calls << QStringLiteral("link begin");
        co_return LinkStart{QStringLiteral("00000000-0000-4000-8000-000000000001"),
                            QStringLiteral("poll"), std::chrono::seconds(180)};
    }
    std::function<void()> onPoll;
    QCoro::Task<std::optional<QString>> linkPoll(QString, QString) override {
        if (onPoll)
            onPoll();
        if (polls.empty())
            co_return std::nullopt;
        std::optional<QString> next = polls.front();
        polls.pop_front();
        co_return next;
    }
    QCoro::Task<StartResult> startPhone(QString phone, QString channel) override {
        calls << "start " + phone + " " + channel;
        co_return StartResult{QStringLiteral("v-1"), std::chrono::seconds(30)};
    }
    QCoro::Task<VerifyResult> verifyPhone(QString, QString code) override {
        calls << QStringLiteral("verify");
        if (code != QLatin1String("123456"))
            throw ApiError(400, QStringLiteral("invalid_code"));
        co_return VerifyResult{QStringLiteral("proof-1"), accountExists};
    }
    QCoro::Task<AccountResult> createAccount(QString, QString country, int, int) override {
        calls << "create " + country;
        co_return AccountResult{QStringLiteral("enrol-new")};
    }
    QCoro::Task<RecoverResult> recover(QStringList) override {
        calls << QStringLiteral("recover");
        RecoverResult ready;
        ready.ready = true;
        ready.enrollmentToken = QStringLiteral("enrol-moved");
        co_return ready;
    }
    QCoro::Task<Session> enrollDevice(QString, QString, QString, QString) override {
        if (enrolTakes.count() > 0)
            co_await timers_.sleep(enrolTakes);
        calls << "enrol " + enrolAs;
        if (onEnroll)
            onEnroll();
        co_return sessionOf(enrolAs, clock_.now() + std::chrono::hours(1));
    }

    // Username -> account; a name without a row has no account. Look-ups of "boom" fail.
    std::map<QString, QString> usernames;
    QCoro::Task<std::optional<QString>> lookupUsername(QString token, QString username) override {
        calls << "lookup " + username + " " + token;
        if (username == u"boom")
            throw ApiError(500, QStringLiteral("internal"));
        const auto it = usernames.find(username);
        if (it == usernames.end())
            co_return std::nullopt;
        // A copy: co_return moves from what it is given.
        const QString account = it->second;
        co_return account;
    }

    // Deleting marks the account; the day it goes is a week on.
    QCoro::Task<std::optional<Time>> deleteAccount(QString token) override {
        calls << "delete " + token;
        co_return std::optional<Time>(clock_.now() + std::chrono::hours(24 * 7));
    }

    // The account record `me` answers.
    Json meRecord = Json::object();
    QCoro::Task<Json> me(QString token) override {
        calls << "me " + token;
        co_return meRecord;
    }

private:
    Clock& clock_;
    Timers& timers_;
};
