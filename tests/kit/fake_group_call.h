/*
 * Both fakes work from public fields: a test sets them before or during a call, and the overrides
 * read them anew each time. Failures are thrown from inside the coroutines, so they reach the
 * engine when it awaits the task. Requests for keys and tokens are logged before any failure,
 * while signals are logged only once they have gone through.
 */
#pragma once

// Stand-ins for the group call engine's chat and calls server, recording what it sends and asks.

#include "calls/group/group_call_ports.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kit {

class FakeGroupCallChat final : public GroupCallChat {
public:
    struct Sent {
        QString conversationId;
        QString callId;
        QString kind;
        std::optional<int64_t> seconds;
        bool video = false;
    };

    // The account and device the fake speaks as; a test changes them before the engine reads them.
    QString account = QStringLiteral("alice");
    QString device = QStringLiteral("dA");
    // Groups that can be joined. Being listed here is also the first condition for starting a
    // call.
    QSet<QString> readyGroups{QStringLiteral("g1")};
    QSet<QString> adminOnlyGroups;
    bool admin = true;
    QSet<QString> blocked;
    QSet<QString> refusedCallers;
    QHash<QString, GroupCallInfo> running;
    QList<Sent> sent;
    // Kinds whose sending fails.
    QSet<QString> failingKinds;
    GroupCallChat::Key key{QByteArray(32, '\x42'), 3};
    bool keyFails = false;
    int keyRequests = 0;
    // When set, every key derivation waits this long on these timers (an entry that pauses).
    Timers* keyTimers = nullptr;
    std::chrono::milliseconds keyDelay{0};

    QString accountId() const override { return account; }
    QString deviceId() const override { return device; }
    bool isBlocked(const QString& a) const override { return blocked.contains(a); }
    bool acceptsCallFrom(const QString& a) const override { return !refusedCallers.contains(a); }
    bool canJoinGroupCall(const QString& id) const override { return readyGroups.contains(id); }
    // A group in both sets can be started only while `admin` is true, yet joining it needs no such
    // right: with "g1" in both and `admin` false, canJoinGroupCall is true and this is false.
    bool canStartGroupCall(const QString& id) const override {
        return readyGroups.contains(id) && (!adminOnlyGroups.contains(id) || admin);
    }
    bool adminsOnly(const QString& id) const override { return adminOnlyGroups.contains(id); }
    std::optional<GroupCallInfo> runningGroupCall(const QString& id) const override {
        const auto it = running.find(id);
        // Hands out a copy, so the caller's value does not follow later changes to `running`.
        return it == running.end() ? std::nullopt : std::optional<GroupCallInfo>(*it);
    }
    QString nameIn(const QString&, const QString& a) const override { return a; }
    QCoro::Task<void> sendGroupCallSignal(QString conversationId, QString callId, QString kind,
                                          std::optional<int64_t> seconds, bool video) override {
        // Checked before the signal is logged, so `sent` holds only the signals that did not fail.
        if (failingKinds.contains(kind))
            throw std::runtime_error("send failed");
        sent << Sent{conversationId, callId, kind, seconds, video};
        co_return;
    }
    QCoro::Task<Key> callKey(QString, QString) override {
        // Counted first, so requests that are still waiting or that fail later are included.
        ++keyRequests;
        if (keyTimers) {
            auto waiting = keyTimers->sleep(keyDelay);
            co_await std::move(waiting);
        }
        // Read after the wait, so a test can make a key request fail while it is already paused.
        if (keyFails)
            throw std::runtime_error("no key");
        // A copy: `co_return key` would move out of the member and leave the next caller none.
        Key copy = key;
        co_return copy;
    }
    QStringList sentKinds() const {
        QStringList out;
        for (const Sent& s : sent)
            out << s.kind;
        return out;
    }
};

class FakeGroupCallServer final : public GroupCallServer {
public:
    struct Asked {
        QString callId;
        QString conversationId;
    };
    bool on = true;
    bool configFails = false;
    // Refusals to give, first first; then tokens from makeToken.
    std::deque<SfuRefused> refusals;
    // Replaceable by a test that needs tokens to differ by call or conversation; both ids are
    // passed in.
    std::function<SfuToken(const QString& callId, const QString& conversationId)> makeToken =
        [](const QString&, const QString&) {
            return SfuToken{QStringLiteral("wss://room.test"), QStringLiteral("token")};
        };
    QList<Asked> asked;

    QCoro::Task<SfuToken> sfuToken(QString callId, QString conversationId) override {
        // Logged before the refusals are looked at, so every attempt counts, refused or not.
        asked << Asked{callId, conversationId};
        // Each call uses up one refusal: with two queued, the first and second calls throw and the
        // third gets a token.
        if (!refusals.empty()) {
            // Copied before pop_front, which destroys the element a reference would point to.
            const SfuRefused r = refusals.front();
            refusals.pop_front();
            throw r;
        }
        co_return makeToken(callId, conversationId);
    }
    QCoro::Task<bool> groupCallsOn() override {
        // Failing to answer is a separate case from answering that calls are off, which is `on`
        // set to false.
        if (configFails)
            throw std::runtime_error("no answer");
        co_return on;
    }
};

} // namespace kit
