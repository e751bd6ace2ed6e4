/*
 * Answers the verifier's questions by passing them on to the chat engine; a conversation with no
 * thread has no peer and gives an empty string, and the key lookup is handed through as a task.
 */
#include "chat/engine_keys.h"

#include "chat/chat_engine.h"

QString EngineKeys::ownAccountId() const {
    return engine_.accountId();
}

bool EngineKeys::hasThread(const QString& conversationId) const {
    return engine_.thread(conversationId).has_value();
}

QString EngineKeys::peerOf(const QString& conversationId) const {
    const auto t = engine_.thread(conversationId);
    return t ? engine_.peerOf(*t) : QString();
}

QCoro::Task<MemberKeys> EngineKeys::memberKeys(QString conversationId,
                                               std::optional<QString> account) {
    return engine_.memberKeys(std::move(conversationId), std::move(account));
}
