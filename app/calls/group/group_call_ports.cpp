/*
 * Adapts a chat engine and an HTTP calls API to the two interfaces that group calls work through.
 * Queries and requests go down to the wrapped object, while the engine's signals come back up as
 * the adapter's own. The chat side only watches its engine and falls back to fixed answers or an
 * exception once it is gone; the server side shares ownership of its API. The two factories at the
 * end return the adapters as their interfaces.
 */
#include "calls/group/group_call_ports.h"

#include "bridge/mls_records.h"
#include "chat/chat_engine.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <stdexcept>

GroupCallChat::~GroupCallChat() = default;
GroupCallServer::~GroupCallServer() = default;

namespace {

class EngineGroupCallChat final : public GroupCallChat {
public:
    explicit EngineGroupCallChat(ChatEngine* engine)
        : engine_(engine) {
        if (!engine)
            return;
        // Signal-to-signal links: Qt drops them when either object is destroyed, so neither side
        // has to disconnect.
        connect(engine, &ChatEngine::calls, this, &GroupCallChat::signal);
        connect(engine, &ChatEngine::changed, this, &GroupCallChat::changed);
    }

    QString accountId() const override { return engine_ ? engine_->accountId() : QString(); }
    QString deviceId() const override { return engine_ ? engine_->deviceId() : QString(); }
    // False without an engine too, so it does not by itself mean a call may come in;
    // acceptsCallFrom is also false then.
    bool isBlocked(const QString& accountId) const override {
        return engine_ && engine_->isBlocked(accountId);
    }
    bool acceptsCallFrom(const QString& accountId) const override {
        return engine_ && engine_->acceptsCallFrom(accountId);
    }
    bool canJoinGroupCall(const QString& id) const override {
        return engine_ && engine_->canJoinGroupCall(id);
    }
    bool canStartGroupCall(const QString& id) const override {
        return engine_ && engine_->canStartGroupCall(id);
    }
    // An unknown thread, a one-to-one chat and a missing engine all give false, so false is no
    // permission to start; canStartGroupCall decides that.
    bool adminsOnly(const QString& id) const override {
        if (!engine_)
            return false;
        const std::optional<ChatThread> t = engine_->thread(id);
        return t && t->isGroup() && t->conversation.settings.groupCallsAdmins;
    }
    std::optional<GroupCallInfo> runningGroupCall(const QString& id) const override {
        return engine_ ? engine_->runningGroupCall(id) : std::nullopt;
    }
    QString nameIn(const QString& id, const QString& accountId) const override {
        return engine_ ? engine_->nameIn(id, accountId) : accountId;
    }
    QCoro::Task<void> sendGroupCallSignal(QString conversationId, QString callId, QString kind,
                                          std::optional<int64_t> seconds, bool video) override {
        // Inside a coroutine the exception reaches the caller when the task is awaited, not at the
        // call itself.
        if (!engine_)
            throw std::runtime_error("chat stopped");
        auto sending = engine_->sendGroupCallSignal(conversationId, callId, kind, seconds, video);
        co_await std::move(sending);
    }
    QCoro::Task<Key> callKey(QString conversationId, QString callId) override {
        if (!engine_)
            throw std::runtime_error("chat stopped");
        auto deriving = engine_->callKey(conversationId, callId);
        // Nothing reads engine_ after this wait, during which the engine may be destroyed.
        const CallKey k = co_await std::move(deriving);
        co_return Key{k.key, k.epoch};
    }

private:
    // Turns null by itself when the engine is destroyed, which the checks above rely on.
    QPointer<ChatEngine> engine_;
};

class HttpGroupCallServer final : public GroupCallServer {
public:
    explicit HttpGroupCallServer(std::shared_ptr<HttpCallsApi> api)
        : api_(std::move(api)) {}
    QCoro::Task<SfuToken> sfuToken(QString callId, QString conversationId) override {
        // A missing API fails with the same type the interface promises for every failure.
        if (!api_)
            throw SfuRefused(0, QStringLiteral("unavailable"));
        auto asking = api_->sfuToken(callId, conversationId);
        co_return co_await std::move(asking);
    }
    QCoro::Task<bool> groupCallsOn() override {
        // Without an API the feature reads as off instead of failing.
        if (!api_)
            co_return false;
        auto asking = api_->groupCallsOn();
        co_return co_await std::move(asking);
    }

private:
    std::shared_ptr<HttpCallsApi> api_;
};

} // namespace

// A null engine still yields an object, never a null pointer.
std::unique_ptr<GroupCallChat> groupCallChatOf(ChatEngine* engine) {
    return std::make_unique<EngineGroupCallChat>(engine);
}

std::unique_ptr<GroupCallServer> groupCallServerOf(std::shared_ptr<HttpCallsApi> api) {
    return std::make_unique<HttpGroupCallServer>(std::move(api));
}
