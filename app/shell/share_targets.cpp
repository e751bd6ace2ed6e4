#include "shell/share_targets.h"

#include "chat/chat_screen_engine.h"

#include <QCoro/QCoroTask>

QList<ChatThread> shareCandidates(const ChatScreenEngine& engine) {
    QList<ChatThread> out;
    for (const ChatThread& t : engine.threads()) {
        const QString& id = t.conversation.id;
        if (t.state != ThreadState::ready)
            continue;
        if (engine.isIncomingRequest(id) || engine.isOutgoingRequest(id))
            continue;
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
