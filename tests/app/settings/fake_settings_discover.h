/*
 * Stands in for the Discover client in settings tests, with answers, failures and delays chosen
 * through public fields. Every call passes through waitWhileHeld(), so it is asynchronous even
 * without `hold`, and it reads its answer after that wait. A test can thus start a call, look at
 * the page while it waits, change the answer and then let it go. An answer field without a value
 * makes its call throw.
 */
#pragma once

#include "api/api_error.h"
#include "settings/settings_discover.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <memory>
#include <optional>

inline SettingsDiscoverMe discoverMe(bool canPost, bool hasProfile, bool searchable = true) {
    SettingsDiscoverMe me;
    me.canPost = canPost;
    me.hasProfile = hasProfile;
    me.searchable = searchable;
    return me;
}

// A Discover client whose answers a test sets; `hold` keeps every call waiting until cleared.
class FakeSettingsDiscover final : public SettingsDiscover {
public:
    std::optional<SettingsDiscoverMe> meAnswer = SettingsDiscoverMe{};
    bool failSearchable = false;
    std::optional<QStringList> offAnswer = QStringList{};
    bool failSetOff = false;
    std::optional<bool> profileViews = false;
    bool hold = false;

    int meCalls = 0;
    QList<bool> searchableSent;
    // Counts calls that got past the wait, failed ones included; a size of `searchableSent` above
    // it means that some are still waiting.
    int searchableDone = 0;
    QList<QStringList> offSent;
    int profileViewCalls = 0;

    QCoro::Task<SettingsDiscoverMe> me() override {
        ++meCalls;
        co_await waitWhileHeld();
        if (!meAnswer)
            throw ApiError(503, "unavailable");
        co_return *meAnswer;
    }
    QCoro::Task<void> setSearchable(bool searchable) override {
        searchableSent << searchable;
        co_await waitWhileHeld();
        ++searchableDone;
        if (failSearchable)
            throw ApiError(500, "internal");
    }
    QCoro::Task<QStringList> notificationSettings() override {
        co_await waitWhileHeld();
        if (!offAnswer)
            throw ApiError(500, "internal");
        // A copy: co_return of a member would move from it.
        QStringList answer = *offAnswer;
        co_return answer;
    }
    QCoro::Task<QStringList> setNotificationsOff(QStringList off) override {
        offSent << off;
        co_await waitWhileHeld();
        if (failSetOff)
            throw ApiError(500, "internal");
        // Echoes the request without storing it: notificationSettings() goes on answering with
        // `offAnswer`.
        co_return off;
    }
    QCoro::Task<bool> profileViewsOn() override {
        ++profileViewCalls;
        co_await waitWhileHeld();
        if (!profileViews)
            throw ApiError(500, "internal");
        co_return *profileViews;
    }

    ~FakeSettingsDiscover() override { *gone_ = true; }

private:
    // A call still waiting when the fake goes ends as a network failure without touching it.
    std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);

    // Sleeps at least once, then again every millisecond while `hold` is set. The flag is copied
    // to a local first, because after a sleep the fake may be gone and its members with it. For
    // the same reason `*gone` is tested before `hold` is read, and the throw carries the caller
    // past its own use of members.
    QCoro::Task<void> waitWhileHeld() {
        const std::shared_ptr<bool> gone = gone_;
        do {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (*gone)
                throw ApiError::network();
        } while (hold);
    }
};
