#include "calls/call_manager.h"

#include "calls/http_calls_api.h"
#include "chat/chat_engine.h"

GroupCallManager::GroupCallManager(ChatEngine* engine, std::shared_ptr<HttpCallsApi> calls,
                                   CallLog* log, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , calls_(std::move(calls))
    , log_(log) {}

GroupCallManager::~GroupCallManager() = default;

bool GroupCallManager::inCallIn(const QString& conversationId) const {
    return current && current->conversationId == conversationId &&
           current->state != GroupCallState::ringing && current->state != GroupCallState::ended;
}

QCoro::Task<void> GroupCallManager::refreshConfig() {
    co_return;
}

QCoro::Task<void> GroupCallManager::accept() {
    if (!rings())
        co_return;
    current->state = GroupCallState::joining;
    emit changed();
}

QCoro::Task<void> GroupCallManager::decline() {
    if (!rings())
        co_return;
    current->state = GroupCallState::ended;
    current->end = CallEnd::declined;
    const QString conversationId = current->conversationId;
    const QString callId = current->callId;
    emit changed();
    if (!engine_)
        co_return;
    try {
        const QString kind = QStringLiteral("decline");
        auto sending = engine_->sendGroupCallSignal(conversationId, callId, kind);
        co_await std::move(sending);
    } catch (...) {
    }
}

void GroupCallManager::ring(GroupCallSession session) {
    setCurrent(std::move(session));
}

void GroupCallManager::dispose() {
    disposed_ = true;
}

void GroupCallManager::setCurrent(std::optional<GroupCallSession> session) {
    current = std::move(session);
    emit changed();
}

CallManager::CallManager(ChatEngine* engine, MediaFactory media,
                         std::unique_ptr<GroupCallManager> group, CallLog* log, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , mediaFactory_(std::move(media))
    , group_(std::move(group))
    , log_(log) {}

CallManager::~CallManager() = default;

QCoro::Task<void> CallManager::resumePendingRing() {
    if (!engine_)
        co_return;
    auto taking = engine_->takePendingRing();
    const std::optional<CallSignal> ring = co_await std::move(taking);
    if (!ring)
        co_return;
    if (ring->group) {
        if (group_) {
            GroupCallSession s;
            s.callId = ring->callId;
            s.conversationId = ring->conversationId;
            s.callerAccountId = ring->from;
            s.video = ring->video;
            group_->ring(s);
        }
        co_return;
    }
    if (current && current->state != CallState::ended)
        co_return;
    CallSession s;
    s.callId = ring->callId;
    s.conversationId = ring->conversationId;
    s.peerAccountId = ring->from;
    s.video = ring->video;
    setCurrent(s);
}

QCoro::Task<void> CallManager::accept() {
    if (!ringsIncoming())
        co_return;
    current->state = CallState::connecting;
    if (mediaFactory_)
        media_ = mediaFactory_();
    const QString conversationId = current->conversationId;
    const QString callId = current->callId;
    emit changed();
    if (!engine_)
        co_return;
    const QString kind = QStringLiteral("accept");
    auto sending = engine_->sendCallSignal(conversationId, callId, kind);
    co_await std::move(sending);
}

QCoro::Task<void> CallManager::decline() {
    if (!ringsIncoming())
        co_return;
    current->state = CallState::ended;
    current->end = CallEnd::declined;
    const QString conversationId = current->conversationId;
    const QString callId = current->callId;
    emit changed();
    if (!engine_)
        co_return;
    const QString kind = QStringLiteral("decline");
    auto sending = engine_->sendCallSignal(conversationId, callId, kind);
    co_await std::move(sending);
}

bool CallManager::anyBusy() const {
    const bool one = current && current->state != CallState::ended;
    const bool many = group_ && group_->current && group_->current->state != GroupCallState::ended;
    return one || many;
}

void CallManager::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    if (media_)
        media_->close();
    media_.reset();
    if (group_)
        group_->dispose();
}

void CallManager::setCurrent(std::optional<CallSession> session) {
    current = std::move(session);
    emit changed();
}
