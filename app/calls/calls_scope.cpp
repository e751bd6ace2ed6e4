#include "calls/calls_scope.h"

#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "calls/group/group_call_manager.h"
#include "calls/screens/call_screen_shared.h"
#include "calls/screens/group_call_view.h"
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
    return CallScreenCount::instance().open();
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

namespace {

// Runs a start or a join; a refusal is shown as its words.
QCoro::Task<void> enterGroupCall(CallsContext context, QPointer<GroupCallManager> manager,
                                 std::function<QCoro::Task<GroupCallSession>()> action) {
    if (!callsHere()) {
        fromPhone(context);
        co_return;
    }
    QString failure;
    try {
        if (!manager)
            throw GroupCallRefused(QStringLiteral("unavailable"));
        auto entering = action();
        co_await std::move(entering);
    } catch (const GroupCallRefused& refused) {
        failure = refused.code();
    } catch (...) {
        failure = QStringLiteral("unavailable");
    }
    if (!failure.isEmpty() && context.showSnack && context.texts)
        context.showSnack(groupCallErrorText(context.texts(), failure));
}

} // namespace

QCoro::Task<void> startGroupCall(CallsContext context, GroupCallManager* manager, ChatEngine*,
                                 QString conversationId, bool video) {
    QPointer<GroupCallManager> m(manager);
    auto entering = enterGroupCall(std::move(context), m, [m, conversationId, video] {
        return m->start(conversationId, video);
    });
    co_await std::move(entering);
}

QCoro::Task<void> joinGroupCall(CallsContext context, GroupCallManager* manager, ChatEngine*,
                                QString conversationId) {
    QPointer<GroupCallManager> m(manager);
    auto entering = enterGroupCall(std::move(context), m,
                                   [m, conversationId] { return m->join(conversationId); });
    co_await std::move(entering);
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
