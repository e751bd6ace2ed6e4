#pragma once

#include "api/api_error.h"
#include "api/identity_records.h"
#include "platform/time.h"
#include "settings/settings_account.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <optional>

// Identity calls whose answers a test sets.
class FakeSettingsAccount final : public SettingsAccount {
public:
    std::optional<bool> findableAnswer = true;
    bool failSetFindable = false;
    std::optional<QList<PendingRecovery>> recoveryAnswer = QList<PendingRecovery>{};
    bool failCancel = false;

    QList<bool> findableSent;
    int findableDone = 0;
    int recoveryLoads = 0;
    QStringList cancelled;

    QCoro::Task<bool> findable() override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!findableAnswer)
            throw ApiError(500, "internal");
        co_return *findableAnswer;
    }
    QCoro::Task<void> setFindable(bool findable) override {
        findableSent << findable;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        ++findableDone;
        if (failSetFindable)
            throw ApiError(500, "internal");
    }
    QCoro::Task<QList<PendingRecovery>> recoveries() override {
        ++recoveryLoads;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!recoveryAnswer)
            throw ApiError(500, "internal");
        // A copy: co_return of a member would move from it.
        QList<PendingRecovery> answer = *recoveryAnswer;
        co_return answer;
    }
    QCoro::Task<void> cancelRecovery(QString id) override {
        cancelled << id;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failCancel)
            throw ApiError(500, "internal");
        if (recoveryAnswer)
            recoveryAnswer->removeIf([&](const PendingRecovery& r) { return r.id == id; });
    }
};

// A device of the account as the server lists it, added 2024-03-05 and, for a computer, last
// seen 2024-04-09 (noon UTC: the same day in any zone the tests run in).
inline AccountDevice listedDevice(QString id, QString name, bool current, bool linked,
                                  std::optional<QString> platform = std::nullopt) {
    AccountDevice d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.current = current;
    d.linked = linked;
    d.platform = std::move(platform);
    d.createdAt = parseIso(u"2024-03-05T12:00:00Z");
    if (linked)
        d.lastSeenAt = parseIso(u"2024-04-09T12:00:00Z");
    return d;
}
