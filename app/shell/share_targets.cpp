/*
 * Picks the chats that may take a shared text, sends that text through the chat engine, and builds
 * the callbacks a profile uses to message or call an account. Each hook lives in a function-local
 * static, so all callers reach the same slot. The profile coroutines hold the engine, the tab and
 * the context in QPointers and test them before use, since any of them may be destroyed while a
 * task is suspended. A voice call that cannot be placed ends in opening the chat instead.
 */
#include "shell/share_targets.h"

#include "api/messaging_records.h"
#include "chat/chat_screen_engine.h"
#include "contacts/open_chat_with.h"
#include "profile/profile_messaging.h"

#include <QCoro/QCoroTask>
#include <QPointer>

QList<ChatThread> shareCandidates(const ChatScreenEngine& engine) {
    QList<ChatThread> out;
    for (const ChatThread& t : engine.threads()) {
        const QString& id = t.conversation.id;
        if (t.state != ThreadState::ready)
            continue;
        // A pending request is left out from both sides, even when its thread is ready.
        if (engine.isIncomingRequest(id) || engine.isOutgoingRequest(id))
            continue;
        // The group test comes first, so a peer is looked up only for a direct chat.
        if (!t.isGroup() && engine.isBlocked(engine.peerOf(t)))
            continue;
        out << t;
    }
    return out;
}

QString shareName(const ChatScreenEngine& engine, const ChatThread& thread) {
    if (thread.isGroup())
        return thread.title.value_or(QString());
    return engine.displayNameOf(engine.peerOf(thread));
}

QList<ShareTarget> ShareTargets::list() const {
    QList<ShareTarget> out;
    for (const ChatThread& t : shareCandidates(engine_)) {
        const bool group = t.isGroup();
        out << ShareTarget{t.conversation.id, shareName(engine_, t), group,
                           group ? QString() : engine_.peerOf(t)};
    }
    return out;
}

// The strings are taken by value so that they live in the coroutine's frame. A failed send throws
// out of the await, so the result is never false.
QCoro::Task<bool> ShareTargets::send(QString threadId, QString text) {
    auto sending = engine_.sendText(std::move(threadId), std::move(text), std::nullopt);
    co_await std::move(sending);
    co_return true;
}

ShellHook<ShareToChat>& shareToChatHook() {
    static ShellHook<ShareToChat> hook;
    return hook;
}

ShellHook<ShareTargets*>& shareTargetsHook() {
    static ShellHook<ShareTargets*> hook;
    return hook;
}

ShellHook<ProfileMessaging*>& profileMessagingHook() {
    static ShellHook<ProfileMessaging*> hook;
    return hook;
}

namespace {

using CanMessageOf = std::function<QCoro::Task<CanMessage>(QString)>;
using VoiceCall = std::function<QCoro::Task<void>(QString)>;

QCoro::Task<void> openChatAbove(QPointer<ChatScreenEngine> screen, QPointer<QObject> opener,
                                QString locale, QPointer<QObject> context, QString accountId) {
    // A dynamic_cast of null gives null, so the one test of `tab` covers both a destroyed opener
    // and an object that is no ChatOpener.
    auto* tab = dynamic_cast<ChatOpener*>(opener.data());
    if (!screen || !tab || !context)
        co_return;
    auto opening = openChatWith(*screen, *tab, std::move(locale), std::move(accountId), false);
    co_await std::move(opening);
}

QCoro::Task<void> callAccount(QPointer<ChatScreenEngine> screen, QPointer<QObject> opener,
                              QString locale, VoiceCall voiceCall, QPointer<QObject> context,
                              QString accountId) {
    if (!screen)
        co_return;
    std::optional<ChatThread> thread;
    try {
        auto opening = screen->openDirect(accountId);
        thread = co_await std::move(opening);
    } catch (...) {
        // Opening the chat below says what went wrong.
    }
    // Both may have gone during the await above, so they are tested again before the engine is
    // used.
    if (!context || !screen)
        co_return;
    // Only a ready chat that is no request, with an account that is not blocked, is called; the
    // rest go straight to the chat.
    if (thread && thread->state == ThreadState::ready &&
        !screen->isRequest(thread->conversation.id) && !screen->isBlocked(accountId)) {
        // The outcome is carried out of the try in a flag because a handler cannot contain
        // co_await. An empty `voiceCall` throws as well, and so also falls back.
        bool placed = false;
        try {
            auto placing = voiceCall(thread->conversation.id);
            co_await std::move(placing);
            placed = true;
        } catch (...) {
            // A call that cannot start falls back to the chat.
        }
        if (placed)
            co_return;
    }
    auto opening = openChatAbove(screen, opener, std::move(locale), context, std::move(accountId));
    co_await std::move(opening);
}

// `ask` is a copy held by this coroutine, so it stays alive until the answer is in, whatever
// becomes of the caller's. Without one the answer is a default CanMessage.
QCoro::Task<CanMessage> askCanMessage(CanMessageOf ask, QString accountId) {
    if (!ask)
        co_return CanMessage{};
    auto asking = ask(std::move(accountId));
    const CanMessage answer = co_await std::move(asking);
    co_return answer;
}

} // namespace

ProfileMessaging profileMessagingOver(ChatScreenEngine& screen, QObject* opener, QString chatLocale,
                                      CanMessageOf canMessage, VoiceCall voiceCall) {
    QPointer<ChatScreenEngine> engine(&screen);
    QPointer<QObject> tab(opener);
    ProfileMessaging out;
    // These lambdas are no coroutines themselves: they pass copies of their captures on as
    // parameters, so a running task does not depend on the ProfileMessaging it was started from.
    out.canMessage = [canMessage](QString accountId) {
        return askCanMessage(canMessage, std::move(accountId));
    };
    out.openChat = [engine, tab, chatLocale](QObject* context, QString accountId) {
        return openChatAbove(engine, tab, chatLocale, context, std::move(accountId));
    };
    out.call = [engine, tab, chatLocale, voiceCall](QObject* context, QString accountId) {
        return callAccount(engine, tab, chatLocale, voiceCall, context, std::move(accountId));
    };
    return out;
}
