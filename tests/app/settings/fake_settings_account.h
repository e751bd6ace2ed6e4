#pragma once

#include "api/api_error.h"
#include "api/identity_records.h"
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
