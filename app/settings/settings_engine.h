#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class ChatEngine;
class QObject;
struct Reach;

// What the settings pages use of the account's chat engine, narrowed so that pages can be
// driven by a fake. `notifier` emits changed() after every change of the engine.
class SettingsEngine {
public:
    virtual ~SettingsEngine() = default;
    virtual QObject* notifier() = 0;

    virtual QCoro::Task<int64_t> attachmentCacheBytes() = 0;
    virtual QCoro::Task<int> clearAttachmentCache() = 0;

    virtual std::optional<Reach> reach() const = 0;
    virtual QCoro::Task<Reach> setReach(Reach reach) = 0;
    // Contact and blocked account ids in the engine's order.
    virtual QStringList contacts() const = 0;
    virtual QStringList blocked() const = 0;
    virtual QString displayNameOf(const QString& accountId) const = 0;
    virtual QCoro::Task<void> removeContact(QString accountId) = 0;
    virtual QCoro::Task<void> unblock(QString accountId) = 0;

    virtual bool sendReadReceipts() const = 0;
    virtual bool sendTyping() const = 0;
    virtual bool notificationPreview() const = 0;
    virtual std::optional<std::chrono::seconds> defaultDisappear() const = 0;
    virtual QCoro::Task<void> setSendReadReceipts(bool on) = 0;
    virtual QCoro::Task<void> setSendTyping(bool on) = 0;
    virtual QCoro::Task<void> setNotificationPreview(bool on) = 0;
    virtual QCoro::Task<void> setDefaultDisappear(std::optional<std::chrono::seconds> timer) = 0;
};

// The settings face of a running chat engine, which must outlive it.
std::unique_ptr<SettingsEngine> settingsEngineOf(ChatEngine& engine);
