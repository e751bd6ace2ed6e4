/*
 * Plays the chat engine for settings tests: it keeps contacts, privacy switches, reach and cache
 * size in plain fields. Pages read them through the getters, and successful setters and removals
 * change them and emit changed() before they finish, so a listener already sees the new value.
 * Calls that can fail wait first and leave the state alone when they throw. Those calls use
 * members after the wait, so the engine must outlive them.
 */
#pragma once

#include "api/api_error.h"
#include "api/messaging_records.h"
#include "settings/settings_engine.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QMap>
#include <QObject>
#include <chrono>

// Emits changed() for the fake engine; the settings pages listen to it as to a real engine.
class FakeEngineNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// A chat engine for the settings pages whose state a test sets and whose failures it chooses.
class FakeSettingsEngine final : public SettingsEngine {
public:
    FakeEngineNotifier notifierObject;
    // No value makes the measurement throw a std::runtime_error, unlike the other failures here,
    // which are ApiErrors.
    std::optional<int64_t> cacheBytes = 0;
    // Independent of `cacheBytes`: a test that wants a believable cache sets both.
    int cachedFiles = 0;
    std::optional<Reach> reachValue;
    bool failReach = false;
    QStringList contactIds;
    QStringList blockedIds;
    QMap<QString, QString> names;
    bool failRemove = false;
    bool failUnblock = false;
    bool readReceipts = true;
    bool typing = true;
    bool preview = true;
    std::optional<std::chrono::seconds> timer;

    int measured = 0;
    QList<Reach> reachSent;
    QList<std::optional<std::chrono::seconds>> timersSent;

    // Assigning a field emits nothing, so a test that changes one under an open page calls this
    // afterwards.
    void notify() { emit notifierObject.changed(); }

    QObject* notifier() override { return &notifierObject; }
    QCoro::Task<int64_t> attachmentCacheBytes() override {
        ++measured;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!cacheBytes)
            throw std::runtime_error("unreadable folder");
        co_return *cacheBytes;
    }
    // Returns the number of files and not of bytes, saved before the reset: with 3 files it
    // answers 3 and leaves both fields at 0. It emits no changed(), so a page has to measure again
    // to see the new size.
    QCoro::Task<int> clearAttachmentCache() override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        const int cleared = cachedFiles;
        cachedFiles = 0;
        cacheBytes = 0;
        co_return cleared;
    }
    std::optional<Reach> reach() const override { return reachValue; }
    // The request is recorded even if it fails; `reachValue` then keeps its old value.
    QCoro::Task<Reach> setReach(Reach reach) override {
        reachSent << reach;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failReach)
            throw ApiError(500, "internal");
        reachValue = reach;
        notify();
        co_return reach;
    }
    QStringList contacts() const override { return contactIds; }
    QStringList blocked() const override { return blockedIds; }
    // An id without an entry in `names` is shown as itself.
    QString displayNameOf(const QString& id) const override { return names.value(id, id); }
    QCoro::Task<void> removeContact(QString id) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failRemove)
            throw ApiError(500, "internal");
        contactIds.removeAll(id);
        notify();
    }
    QCoro::Task<void> unblock(QString id) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failUnblock)
            throw ApiError(500, "internal");
        blockedIds.removeAll(id);
        notify();
    }
    bool sendReadReceipts() const override { return readReceipts; }
    bool sendTyping() const override { return typing; }
    bool notificationPreview() const override { return preview; }
    std::optional<std::chrono::seconds> defaultDisappear() const override { return timer; }
    // This setter and the three after it never wait. A QCoro task starts running when it is
    // called, so the field has changed and changed() has gone out by the time the call returns.
    QCoro::Task<void> setSendReadReceipts(bool on) override {
        readReceipts = on;
        notify();
        co_return;
    }
    QCoro::Task<void> setSendTyping(bool on) override {
        typing = on;
        notify();
        co_return;
    }
    QCoro::Task<void> setNotificationPreview(bool on) override {
        preview = on;
        notify();
        co_return;
    }
    QCoro::Task<void> setDefaultDisappear(std::optional<std::chrono::seconds> t) override {
        // Clearing the timer is recorded too, as an entry without a value.
        timersSent << t;
        timer = t;
        notify();
        co_return;
    }
};
