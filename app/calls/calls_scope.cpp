#include "calls/calls_scope.h"

#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "chat/chat_engine.h"
#include "l10n/calls/calls_l10n.h"
#include "platform/harness.h"

#include <QCoro/QCoroTask>

CallsScope::CallsScope(CallManager* callManager, ChatEngine* engine, QObject* navigator,
                       QObject* parent)
    : QObject(parent)
    , callManager_(callManager)
    , engine_(engine)
    , navigator_(navigator) {}

CallManager* CallsScope::callManager() const {
    return callManager_;
}
ChatEngine* CallsScope::engine() const {
    return engine_;
}
QObject* CallsScope::navigator() const {
    return navigator_;
}

CallManager* CallsScope::of(const CallsScope* scope) {
    return scope ? scope->callManager() : nullptr;
}

int CallScreen::open() {
    return 0;
}

QCoro::Task<void> openCallScreen(QObject*, CallManager*, ChatEngine*) {
    co_return;
}

namespace {
void fromPhone(const CallsContext& context) {
    if (context.showSnack && context.texts)
        context.showSnack(context.texts().callFromPhone());
}
} // namespace

QCoro::Task<void> placeCall(CallsContext context, CallManager*, ChatEngine*, QString, bool) {
    if (!callsHere())
        fromPhone(context);
    co_return;
}

QCoro::Task<void> startGroupCall(CallsContext context, GroupCallManager*, ChatEngine*, QString,
                                 bool) {
    if (!callsHere())
        fromPhone(context);
    co_return;
}

QCoro::Task<void> joinGroupCall(CallsContext context, GroupCallManager*, ChatEngine*, QString) {
    if (!callsHere())
        fromPhone(context);
    co_return;
}

MissedCalls::MissedCalls(CallLog* log, bool callsTabSelected, QObject* parent)
    : QObject(parent)
    , log_(log)
    , selected_(callsTabSelected) {
    if (log)
        connect(log, &CallLog::changed, this, &MissedCalls::changed);
}

int MissedCalls::count() const {
    if (selected_ || !log_)
        return 0;
    return log_->unseenMissed();
}

void MissedCalls::setCallsTabSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    emit changed();
}

void MissedCalls::afterFrame() {
    if (selected_ && log_ && log_->unseenMissed() > 0)
        log_->markSeen();
}
