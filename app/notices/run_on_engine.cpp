/*
 * Carries out a single notice action by matching its job name and awaiting the engine calls one
 * after another. An exception from any step ends the run, so the later steps, such as clearing the
 * notices, happen only after the earlier ones succeeded.
 */
#include "notices/run_on_engine.h"

#include "chat/chat_engine.h"
#include "notices/local_notices.h"
#include "notices/notice_action.h"

#include <QCoro/QCoroTask>

QCoro::Task<void> runOnEngine(ChatEngine& engine, LocalNotices* notices, NoticeAction action) {
    // These references stay valid across the waits because `action` is taken by value and lives in
    // the coroutine's frame.
    const QString& job = action.job;
    const std::optional<QString>& conversation = action.conversationId;
    if (job == u"wake" || job == u"wake_call") {
        auto syncing = engine.syncNow();
        co_await std::move(syncing);
    } else if (job == u"reply" && conversation) {
        const QString text = action.input.value_or(QString()).trimmed();
        // A reply of only spaces stops here, before any sync, and leaves the conversation unread.
        if (text.isEmpty())
            co_return;
        auto syncing = engine.syncNow();
        co_await std::move(syncing);
        auto sending = engine.sendText(*conversation, text);
        co_await std::move(sending);
        auto reading = engine.markRead(*conversation);
        co_await std::move(reading);
        if (notices) {
            auto clearing = notices->clearConversation(*conversation);
            co_await std::move(clearing);
        }
    } else if (job == u"read" && conversation) {
        auto syncing = engine.syncNow();
        co_await std::move(syncing);
        auto reading = engine.markRead(*conversation);
        co_await std::move(reading);
        if (notices) {
            auto clearing = notices->clearConversation(*conversation);
            co_await std::move(clearing);
        }
    } else if (job == u"mute" && conversation) {
        // 28800 seconds is 8 hours.
        auto muting = engine.mute(*conversation, std::chrono::seconds(28800));
        co_await std::move(muting);
        if (notices) {
            auto clearing = notices->clearConversation(*conversation);
            co_await std::move(clearing);
        }
    } else if (job == u"decline" && conversation && action.callId) {
        // The call notice ends before the engine is used, so it goes away even if the decline
        // signal then fails.
        if (notices) {
            auto ending = notices->endCall();
            co_await std::move(ending);
        }
        auto forgetting = engine.forgetPendingRing();
        co_await std::move(forgetting);
        const QString kind = QStringLiteral("decline");
        auto declining = engine.sendCallSignal(*conversation, *action.callId, kind);
        co_await std::move(declining);
    }
}
