/*
 * Presents a running chat engine to the settings pages through a narrow interface. Reads are
 * answered directly from the engine's current state, and changes start the engine's own task and
 * await it, so a failure there reaches the page. The adapter keeps no copy of any setting, so
 * there is nothing here to bring up to date after a change.
 */
#include "settings/settings_engine.h"

#include "api/messaging_records.h"
#include "chat/chat_engine.h"

#include <QCoro/QCoroTask>
#include <algorithm>

namespace {

// A QSet has no defined iteration order, so the ids are copied out and sorted; the set {b, a}
// gives the list a, b.
QStringList sortedIds(const QSet<QString>& ids) {
    QStringList out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    return out;
}

class ChatSettingsEngine final : public SettingsEngine {
public:
    explicit ChatSettingsEngine(ChatEngine& engine)
        : engine_(engine) {}

    // The engine itself is the notifier, so a page connects straight to its signals. The pointer
    // is lent and must not be deleted by the page.
    QObject* notifier() override { return &engine_; }
    QCoro::Task<int64_t> attachmentCacheBytes() override {
        // The engine answers this at once; the coroutine only wraps the value to fit the
        // interface.
        co_return engine_.attachmentCacheBytes();
    }
    QCoro::Task<int> clearAttachmentCache() override {
        auto run = engine_.clearAttachmentCache();
        co_return co_await run;
    }
    std::optional<Reach> reach() const override { return engine_.reach(); }
    QCoro::Task<Reach> setReach(Reach reach) override {
        auto run = engine_.setReach(reach);
        co_return co_await run;
    }
    // The engine keeps sets; an id order makes the page's stable sort repeatable.
    QStringList contacts() const override { return sortedIds(engine_.contactAccounts()); }
    QStringList blocked() const override { return sortedIds(engine_.blockedAccounts()); }
    QString displayNameOf(const QString& accountId) const override {
        return engine_.displayNameOf(accountId);
    }
    QCoro::Task<void> removeContact(QString accountId) override {
        auto run = engine_.removeContact(accountId);
        co_await run;
    }
    QCoro::Task<void> unblock(QString accountId) override {
        auto run = engine_.unblock(accountId);
        co_await run;
    }
    bool sendReadReceipts() const override { return engine_.sendReadReceipts; }
    bool sendTyping() const override { return engine_.sendTyping; }
    bool notificationPreview() const override { return engine_.notificationPreview; }
    std::optional<std::chrono::seconds> defaultDisappear() const override {
        return engine_.defaultDisappear;
    }
    QCoro::Task<void> setSendReadReceipts(bool on) override {
        auto run = engine_.setSendReadReceipts(on);
        co_await run;
    }
    QCoro::Task<void> setSendTyping(bool on) override {
        auto run = engine_.setSendTyping(on);
        co_await run;
    }
    QCoro::Task<void> setNotificationPreview(bool on) override {
        auto run = engine_.setNotificationPreview(on);
        co_await run;
    }
    QCoro::Task<void> setDefaultDisappear(std::optional<std::chrono::seconds> timer) override {
        auto run = engine_.setDefaultDisappear(timer);
        co_await run;
    }

private:
    // Not owned, and used by every method, so the engine has to live longer than this adapter.
    ChatEngine& engine_;
};

} // namespace

std::unique_ptr<SettingsEngine> settingsEngineOf(ChatEngine& engine) {
    return std::make_unique<ChatSettingsEngine>(engine);
}
