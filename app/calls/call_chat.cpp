/*
 * Connects the call code to a ChatEngine it does not own, passing signals up and requests down.
 * The engine is held by a QPointer that turns null when the engine is destroyed, so the methods
 * test it first: questions then answer empty or false, takePendingRing() gives none, while send()
 * and callKey() throw.
 */
#include "calls/call_chat.h"

#include "bridge/mls_records.h"
#include "chat/chat_engine.h"

#include <QCoro/QCoroTask>
#include <stdexcept>

CallChat::~CallChat() = default;

namespace {

class EngineCallChat final : public CallChat {
public:
    explicit EngineCallChat(ChatEngine* engine)
        : engine_(engine) {
        // The pointer may be null from the start; the object then behaves as it does after the
        // engine is gone.
        if (!engine)
            return;
        connect(engine, &ChatEngine::calls, this, &CallChat::signal);
        connect(engine, &ChatEngine::changed, this, &CallChat::changed);
    }

    QString accountId() const override { return engine_ ? engine_->accountId() : QString(); }
    QString deviceId() const override { return engine_ ? engine_->deviceId() : QString(); }
    bool isReadyDirect(const QString& conversationId) const override {
        if (!engine_)
            return false;
        // An unknown thread or a group gives false, as does a direct thread in another state than
        // ready.
        const std::optional<ChatThread> t = engine_->thread(conversationId);
        return t && !t->isGroup() && t->state == ThreadState::ready;
    }
    bool callsAllowed(const QString& conversationId) const override {
        return engine_ && engine_->callsAllowed(conversationId);
    }
    bool acceptsCallFrom(const QString& accountId) const override {
        return engine_ && engine_->acceptsCallFrom(accountId);
    }
    QString peerOf(const QString& conversationId) const override {
        if (!engine_)
            return {};
        const std::optional<ChatThread> t = engine_->thread(conversationId);
        return t ? engine_->peerOf(*t) : QString();
    }
    // s is taken by value and lives in the coroutine frame until sending ends. The exception for a
    // stopped engine reaches the caller when it awaits the task.
    QCoro::Task<void> send(Outgoing s) override {
        if (!engine_)
            throw std::runtime_error("chat stopped");
        auto sending = engine_->sendCallSignal(s.conversationId, s.callId, s.kind, s.camera,
                                               s.candidate, s.screen, s.sdp, std::nullopt, s.video);
        co_await std::move(sending);
    }
    QCoro::Task<Key> callKey(QString conversationId, QString callId) override {
        if (!engine_)
            throw std::runtime_error("chat stopped");
        auto deriving = engine_->callKey(conversationId, callId);
        // Only k is used after the wait, as the engine may be destroyed meanwhile.
        const CallKey k = co_await std::move(deriving);
        co_return Key{k.key, k.epoch};
    }
    QCoro::Task<std::optional<CallSignal>> takePendingRing() override {
        if (!engine_)
            co_return std::nullopt;
        auto taking = engine_->takePendingRing();
        co_return co_await std::move(taking);
    }

private:
    QPointer<ChatEngine> engine_;
};

} // namespace

std::unique_ptr<CallChat> callChatOf(ChatEngine* engine) {
    return std::make_unique<EngineCallChat>(engine);
}
