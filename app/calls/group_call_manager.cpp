#include "calls/group_call_manager.h"

#include "calls/http_calls_api.h"
#include "chat/chat_engine.h"

#include <QCoro/QCoroTask>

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

void GroupCallManager::handleSignal(const CallSignal& signal) {
    if (disposed_ || signal.kind != QLatin1String("ring") || hasRunningCall())
        return;
    GroupCallSession s;
    s.callId = signal.callId;
    s.conversationId = signal.conversationId;
    s.callerAccountId = signal.from;
    s.video = signal.video;
    ring(s);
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
