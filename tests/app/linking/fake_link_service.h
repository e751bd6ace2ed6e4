/*
 * Stands in for the link service and device key with answers that a test queues in advance.
 * Requests are written to a log as text, except polls, which are counted. The two queues are
 * consumed from the front and fall back to a default when empty, while the failure switches stay
 * on until the test clears them. Failures are thrown inside coroutines, so they surface when the
 * caller awaits the result and not at the call itself.
 */
#pragma once

#include "linking/link_service.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <variant>

// A scripted identity server and device key. Each poll pops the next scripted answer; with none
// left the link keeps waiting.
class FakeLinkService : public LinkService {
public:
    using PollAnswer = std::variant<std::nullopt_t, QString, LinkFailure>;

    bool keyFails = false;
    // Codes or failures for coming link requests; when empty, numbered codes are made up.
    std::deque<std::variant<LinkCode, LinkFailure>> begins;
    std::deque<PollAnswer> polls;
    std::function<void()> onEnroll;
    std::function<void()> onPoll;
    // Applies to every enrolment until reset, unlike the queued answers.
    std::optional<LinkFailure> enrollFails;
    bool throwUnexpected = false;

    QStringList calls;
    int pollCount = 0;
    int nextLink = 1;

    static LinkCode code(const QString& id,
                         std::chrono::seconds expires = std::chrono::seconds(180)) {
        return LinkCode{id, "poll-" + id, expires};
    }

    QCoro::Task<QByteArray> publicKey() override {
        calls << "publicKey";
        if (keyFails)
            throw std::runtime_error("no keyring");
        co_return QByteArray("der-key");
    }
    QCoro::Task<LinkCode> linkBegin(QString name, QString platform, QString digest) override {
        // Logged before any failure is thrown, so failed requests appear in the log too.
        calls << "begin " + name + " " + platform + " " + digest;
        if (throwUnexpected)
            throw std::logic_error("malformed");
        // Pads the number to twelve digits, so the first made-up id ends in 000000000001.
        if (begins.empty())
            co_return code(
                QStringLiteral("00000000-0000-4000-8000-%1").arg(nextLink++, 12, 10, QChar('0')));
        // Copied before the pop, which destroys the queued element.
        auto next = begins.front();
        begins.pop_front();
        if (auto* f = std::get_if<LinkFailure>(&next))
            throw *f;
        co_return std::get<LinkCode>(next);
    }
    QCoro::Task<std::optional<QString>> linkPoll(QString id, QString) override {
        ++pollCount;
        // Runs before the queue is read, so a hook can still script the answer to this very poll.
        if (onPoll)
            onPoll();
        if (polls.empty())
            co_return std::nullopt;
        auto next = polls.front();
        polls.pop_front();
        if (auto* f = std::get_if<LinkFailure>(&next))
            throw *f;
        if (auto* t = std::get_if<QString>(&next))
            co_return *t;
        co_return std::nullopt;
    }
    QCoro::Task<void> enroll(QString token) override {
        calls << "enroll " + token;
        if (enrollFails)
            throw *enrollFails;
        // Reached only when the enrolment succeeds, so a hook here is proof of success.
        if (onEnroll)
            onEnroll();
        co_return;
    }
};
