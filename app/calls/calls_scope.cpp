/*
 * Links call state to what the user sees. A change in the call manager first runs the ring and
 * dismissal checks, then starts or stops the one-second bar tick, and then signals that the bar
 * should be read again; the bar keeps no copy of the call and works its values out from the
 * manager at each read. The free coroutines go the other way: they place or join a call and open
 * its screen, or show why that failed. The missed-call badge depends only on the call log and the
 * selected tab.
 */
#include "calls/calls_scope.h"

#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "calls/group/group_call_manager.h"
#include "calls/screens/call_screen_shared.h"
#include "calls/screens/group_call_screen_model.h"
#include "calls/screens/group_call_view.h"
#include "chat/chat_engine.h"
#include "l10n/calls/calls_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/harness.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <stdexcept>

CallsScope::CallsScope(CallManager* callManager, ChatEngine* engine, QObject* navigator,
                       const Clock& clock, Timers& timers, Hooks hooks, QObject* parent)
    : QObject(parent)
    , callManager_(callManager)
    , engine_(engine)
    , navigator_(navigator)
    , clock_(clock)
    , timers_(timers)
    , hooks_(std::move(hooks)) {
    // Fills in a default only where the host gave no hook. The lambda holds a guarded pointer, so
    // a name asked for after the engine has gone comes back as the id that was passed in.
    if (engine_ && !hooks_.peerName)
        hooks_.peerName = [e = engine_](const QString& a) { return e ? e->displayNameOf(a) : a; };
    // The texts are fetched at each call, not once here, so the name follows a change of language.
    if (engine_ && !hooks_.groupName && hooks_.texts)
        hooks_.groupName = [e = engine_, t = hooks_.texts](const QString& id) {
            std::optional<QString> title;
            if (e)
                if (const std::optional<ChatThread> thread = e->thread(id))
                    title = thread->title;
            return groupCallName(title, t());
        };
    // The bar is hidden while a call screen is open, so mounting or closing a screen changes it
    // just as a call does.
    connect(&CallScreenCount::instance(), &CallScreenCount::changed, this, [this] {
        syncTick();
        emit changed();
    });
    if (!callManager_)
        return;
    // The group manager has no link of its own here: its state is read when the one-to-one manager
    // signals.
    connect(callManager_, &CallManager::changed, this, [this] {
        watch();
        syncTick();
        emit changed();
    });
    // A call may already be ringing when the scope is built, and no signal would announce it, so
    // the checks run once by hand.
    watch();
    syncTick();
}

CallsScope::~CallsScope() = default;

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

namespace {

// Without a hook the raw id stands in for the name.
QString nameBy(const std::function<QString(const QString&)>& f, const QString& key) {
    return f ? f(key) : key;
}

} // namespace

// Runs on each change of the manager, so it must act once per ring: a second change during the
// same ring finds its id in lastRing_ and opens nothing again. Group and one-to-one rings share
// that field.
void CallsScope::watch() {
    watchGroup();
    if (!callManager_ || !callManager_->call)
        return;
    const CallSession& call = *callManager_->call;
    if (call.state == CallState::ringingIn && lastRing_ != call.callId) {
        lastRing_ = call.callId;
        if (!callsHere()) {
            if (hooks_.showSnack && hooks_.texts)
                hooks_.showSnack(hooks_.texts().answerOnPhone(nameBy(hooks_.peerName, call.peer)));
            return;
        }
        if (hooks_.openCallScreen)
            hooks_.openCallScreen();
    }
    // With a call screen open the ended call is left in place, so the screen can still show how it
    // ended.
    if (call.state == CallState::ended && CallScreen::open() == 0)
        startDismiss(false);
}

void CallsScope::watchGroup() {
    GroupCallManager* group = callManager_ ? callManager_->group() : nullptr;
    if (!group || !group->call)
        return;
    const GroupCallSession& call = *group->call;
    if (call.state == GroupCallState::ringing && lastRing_ != call.callId) {
        lastRing_ = call.callId;
        if (!callsHere()) {
            if (hooks_.showSnack && hooks_.texts)
                hooks_.showSnack(
                    hooks_.texts().answerOnPhone(nameBy(hooks_.groupName, call.conversationId)));
        } else if (hooks_.openGroupCallScreen) {
            hooks_.openGroupCallScreen();
        }
    }
    if (call.state == GroupCallState::ended && CallScreen::open() == 0)
        startDismiss(true);
}

// Each start outdates the wait before it. With the 1.5 s delay, starts at 0 s and 1 s lead to one
// dismissal, at 2.5 s. Group and one-to-one waits share the counter.
void CallsScope::startDismiss(bool group) {
    detach(this, dismissLater(++dismissGeneration_, group), QStringLiteral("call dismissal"));
}

QCoro::Task<void> CallsScope::dismissLater(quint64 generation, bool group) {
    QPointer<CallsScope> self(this);
    auto waiting = timers_.sleep(dismissDelay);
    co_await std::move(waiting);
    // self is tested first because the scope may have gone during the sleep, and the other tests
    // read its members. The screen count is asked again since a screen may have opened meanwhile.
    if (!self || generation != dismissGeneration_ || CallScreen::open() != 0 || !callManager_)
        co_return;
    // Only an ended call is dismissed: a newer ringing one stays.
    if (group) {
        if (GroupCallManager* g = callManager_->group())
            g->dismiss();
    } else {
        callManager_->dismiss();
    }
}

bool CallsScope::barsAllowed() const {
    return callManager_ && CallScreen::open() == 0 && callsHere();
}

// Dereferences the manager unchecked: ask barShown() or barsAllowed() first, as the callers here
// do.
bool CallsScope::oneToOneBar() const {
    return callManager_->call.has_value();
}

bool CallsScope::barShown() const {
    if (!barsAllowed())
        return false;
    const GroupCallManager* group = callManager_->group();
    // A one-to-one session takes the bar when a group call exists as well.
    return oneToOneBar() || (group && group->call);
}

QString CallsScope::barText() const {
    if (!barShown() || !hooks_.texts)
        return {};
    const CallsL10n& t = hooks_.texts();
    if (oneToOneBar()) {
        const CallSession& c = *callManager_->call;
        const QString name = nameBy(hooks_.peerName, c.peer);
        switch (c.state) {
        case CallState::ringingOut:
            return t.barRingingOut(name);
        case CallState::ringingIn:
            return t.barRingingIn(name);
        case CallState::connecting:
            return t.barConnecting(name);
        case CallState::active:
            // While the link is interrupted the reconnecting words take the place of the running
            // time.
            return t.barActive(name,
                               c.reconnecting ? t.barReconnecting() : callClock(c, clock_.now()));
        case CallState::ended:
            return endText(c.end, t);
        }
        return {};
    }
    // barShown() was true and there is no one-to-one session, so the group manager and its call
    // both exist here.
    const GroupCallSession& g = *callManager_->group()->call;
    const QString name = nameBy(hooks_.groupName, g.conversationId);
    switch (g.state) {
    case GroupCallState::ringing:
        return t.barRingingIn(name);
    case GroupCallState::joining:
        return t.barConnecting(name);
    case GroupCallState::active:
        return t.barActive(name, groupCallClock(g, clock_.now()));
    case GroupCallState::ended:
        return endText(g.end, t);
    }
    return {};
}

// An ended call still has a bar, showing how it ended, but that bar is not live and takes no tap.
bool CallsScope::barLive() const {
    if (!barShown())
        return false;
    if (oneToOneBar())
        return callManager_->call->state != CallState::ended;
    return callManager_->group()->call->state != GroupCallState::ended;
}

bool CallsScope::barVideo() const {
    if (!barShown())
        return false;
    return oneToOneBar() ? callManager_->call->video : callManager_->group()->call->video;
}

bool CallsScope::barGroup() const {
    return barShown() && !oneToOneBar();
}

QString CallsScope::barIcon() const {
    if (!barShown())
        return {};
    // Video outranks the kind of call: a group video call gives "video", a group voice call
    // "people".
    if (barVideo())
        return QStringLiteral("video");
    return barGroup() ? QStringLiteral("people") : QStringLiteral("call");
}

QString CallsScope::barAccessibleName() const {
    const QString text = barText();
    // The wording about returning to the call is added only when a tap would really do that.
    if (!barLive() || !hooks_.texts)
        return text;
    return hooks_.texts().barReturn(text);
}

void CallsScope::tapBar() {
    if (!barLive())
        return;
    if (oneToOneBar()) {
        if (hooks_.openCallScreen)
            hooks_.openCallScreen();
    } else if (hooks_.openGroupCallScreen) {
        hooks_.openGroupCallScreen();
    }
}

// Only a live one-to-one bar wants the tick. The generation rises on stopping as well as on
// starting, so a bar hidden and shown again within one second never ends up with two loops.
void CallsScope::syncTick() {
    const bool want = barShown() && oneToOneBar() && barLive();
    if (want == ticking_)
        return;
    ticking_ = want;
    ++tickGeneration_;
    if (want)
        detach(this, tick(tickGeneration_), QStringLiteral("call bar tick"));
}

QCoro::Task<void> CallsScope::tick(quint64 generation) {
    QPointer<CallsScope> self(this);
    while (self && generation == tickGeneration_) {
        auto waiting = timers_.sleep(std::chrono::seconds(1));
        co_await std::move(waiting);
        // Checked again after the sleep: a bar hidden 0.4 s into the wait lets the loop wake 0.6 s
        // later and end without a signal.
        if (self && generation == tickGeneration_)
            emit changed();
    }
}

int CallScreen::open() {
    return CallScreenCount::instance().open();
}

namespace {
void fromPhone(const CallsContext& context) {
    if (context.showSnack && context.texts)
        context.showSnack(context.texts().callFromPhone());
}
} // namespace

QCoro::Task<void> placeCall(CallsContext context, CallManager* callManager, ChatEngine* engine,
                            QString conversationId, bool video) {
    if (!callsHere()) {
        fromPhone(context);
        co_return;
    }
    // Both objects may be destroyed while the call is being placed, so guarded pointers replace
    // the raw ones before the first wait.
    QPointer<CallManager> manager(callManager);
    QPointer<ChatEngine> chat(engine);
    const QString failed = context.texts ? context.texts().couldNotStart() : QString();
    bool started = false;
    // Every failure, a missing manager included, leaves started false and ends in the same
    // message.
    try {
        if (!manager)
            throw std::runtime_error("no call manager");
        auto starting = manager->start(conversationId, video);
        co_await std::move(starting);
        started = true;
    } catch (...) {
    }
    if (!started) {
        // An ended session stays until it is dismissed, so one left by the failed start is cleared
        // here.
        if (manager)
            manager->dismiss();
        if (context.showSnack)
            context.showSnack(failed);
        co_return;
    }
    auto opening = openCallScreen(context.navigator, manager, chat);
    co_await std::move(opening);
}

namespace {

// Runs a start or a join; the screen opens the first time the manager has a call meanwhile,
// and a refusal before that is shown as its words.
QCoro::Task<void> enterGroupCall(CallsContext context, QPointer<GroupCallManager> manager,
                                 QPointer<ChatEngine> engine,
                                 std::function<QCoro::Task<GroupCallSession>()> action) {
    if (!callsHere()) {
        fromPhone(context);
        co_return;
    }
    // Shared between the lambda, which sets it, and this coroutine, which reads it after the
    // action to choose whether a snack is due.
    auto opened = std::make_shared<bool>(false);
    QMetaObject::Connection watching;
    if (manager) {
        QPointer<QObject> navigator = context.navigator;
        // Connected before the action runs, because the manager signals its new session from
        // inside start() or join(). The manager is also the context object, so the link goes when
        // it does.
        watching = QObject::connect(
            manager, &GroupCallManager::changed, manager, [manager, engine, navigator, opened] {
                if (*opened || !manager || !manager->call)
                    return;
                *opened = true;
                detach(manager, openGroupCallScreen(navigator, manager, engine),
                       QStringLiteral("group call screen"));
            });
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
    // Past this point a later change of the manager must not open a screen for this action.
    QObject::disconnect(watching);
    // A refusal such as "busy" comes before a session exists, so it is shown here. Once the screen
    // has opened, the snack is held back.
    if (!failure.isEmpty() && !*opened && context.showSnack && context.texts)
        context.showSnack(groupCallErrorText(context.texts(), failure));
}

} // namespace

QCoro::Task<void> startGroupCall(CallsContext context, GroupCallManager* manager,
                                 ChatEngine* engine, QString conversationId, bool video) {
    QPointer<GroupCallManager> m(manager);
    // enterGroupCall tests the manager and calls this with no wait between, so m is not tested
    // again.
    auto entering = enterGroupCall(std::move(context), m, engine, [m, conversationId, video] {
        return m->start(conversationId, video);
    });
    co_await std::move(entering);
}

QCoro::Task<void> joinGroupCall(CallsContext context, GroupCallManager* manager, ChatEngine* engine,
                                QString conversationId) {
    QPointer<GroupCallManager> m(manager);
    auto entering = enterGroupCall(std::move(context), m, engine,
                                   [m, conversationId] { return m->join(conversationId); });
    co_await std::move(entering);
}

MissedCalls::MissedCalls(CallLog* log, bool callsTabSelected, QObject* parent)
    : QObject(parent)
    , log_(log)
    , selected_(callsTabSelected) {
    // Each log change is passed on even when the count stays the same, so a receiver has to read
    // count() again.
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
    // The log has not changed, but count() switches between 0 and the unseen number with the tab.
    emit changed();
}

void MissedCalls::afterFrame() {
    // The count is tested first so that drawing frames does not write to the log when nothing is
    // unseen.
    if (selected_ && log_ && log_->unseenMissed() > 0)
        log_->markSeen();
}
