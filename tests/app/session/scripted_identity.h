/*
 * Stands in for the identity server in unit tests: a test queues results, runs the code under it
 * and then reads the recorded arguments. Calls that return a value have a queue each, served from
 * the front, and a queued ApiError is thrown. Arguments are recorded before the answer is taken,
 * so failed calls show up too.
 */
#pragma once

#include "api/api_error.h"
#include "kit/manual_clock.h"
#include "session/identity_sessions.h"

#include <QStringList>
#include <deque>
#include <optional>
#include <variant>

// The identity server's session calls, answered from a script. A held call waits on the manual
// clock until the test advances it by one second.
class ScriptedIdentity final : public IdentitySessions {
public:
    using Answer = std::variant<Session, ApiError>;

    explicit ScriptedIdentity(kit::ManualClock& clock)
        : clock_(clock) {}

    std::deque<Answer> refreshAnswers;
    std::deque<std::variant<DeviceChallenge, ApiError>> beginAnswers;
    std::deque<Answer> finishAnswers;
    std::deque<Answer> enrollAnswers;
    // Unlike the queued answers this is not used up: logout keeps throwing until a test clears it.
    std::optional<ApiError> logoutError;
    bool holdRefresh = false;

    int refreshCalls = 0;
    QStringList refreshTokens;
    QStringList logoutTokens;
    struct Enrolment {
        QString name, token, publicKey, signature;
    };
    std::vector<Enrolment> enrolments;
    QStringList beginDevices;
    std::vector<std::pair<QString, QString>> finishes;

    QCoro::Task<Session> refresh(QString refreshToken) override {
        ++refreshCalls;
        refreshTokens << refreshToken;
        // The answer is taken only after the wait, so it can still be queued while the call is
        // held.
        if (holdRefresh)
            co_await clock_.sleep(std::chrono::seconds(1));
        co_return take(refreshAnswers);
    }
    QCoro::Task<void> logout(QString accessToken) override {
        logoutTokens << accessToken;
        if (logoutError)
            throw *logoutError;
        co_return;
    }
    QCoro::Task<Session> enrollDevice(QString deviceName, QString enrollmentToken,
                                      QString publicKey, QString signature) override {
        enrolments.push_back({deviceName, enrollmentToken, publicKey, signature});
        co_return take(enrollAnswers);
    }
    QCoro::Task<DeviceChallenge> deviceLoginBegin(QString deviceId) override {
        beginDevices << deviceId;
        // Taken off the queue before a possible throw, so a refusal is served once.
        auto a = std::move(beginAnswers.front());
        beginAnswers.pop_front();
        if (auto* e = std::get_if<ApiError>(&a))
            throw *e;
        co_return std::get<DeviceChallenge>(a);
    }
    QCoro::Task<Session> deviceLoginFinish(QString challengeId, QString signature) override {
        finishes.emplace_back(challengeId, signature);
        co_return take(finishAnswers);
    }

private:
    // An empty queue throws logic_error, not ApiError, so a forgotten answer does not look like a
    // refusal by the server.
    static Session take(std::deque<Answer>& answers) {
        if (answers.empty())
            throw std::logic_error("unscripted call");
        Answer a = std::move(answers.front());
        answers.pop_front();
        if (auto* e = std::get_if<ApiError>(&a))
            throw *e;
        return std::get<Session>(a);
    }

    kit::ManualClock& clock_;
};
