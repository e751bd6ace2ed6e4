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
// failure, link polls pop their answers, and an enrolment signs in the scripted account.
class FakeIdentityApi final : public IdentityApi {
public:
    struct Refusal {
        int status;
        QString error;
    };
    FakeIdentityApi(Clock& clock, Timers& timers)
        : IdentityApi(QStringLiteral("http://127.0.0.1:9"), clock, timers)
        , clock_(clock) {}

    // Refresh token -> what the refresh answers. A token without a row is accepted.
    std::map<QString, Refusal> refusals;
    QStringList unexpected; // refresh tokens that throw a non-server failure
    std::deque<std::optional<QString>> polls;
    QString enrolAs = QStringLiteral("acc-alice");
    std::function<void()> onEnroll;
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
    QCoro::Task<Session> enrollDevice(QString, QString, QString, QString) override {
        calls << "enrol " + enrolAs;
        if (onEnroll)
            onEnroll();
        co_return sessionOf(enrolAs, clock_.now() + std::chrono::hours(1));
    }

private:
    Clock& clock_;
};
