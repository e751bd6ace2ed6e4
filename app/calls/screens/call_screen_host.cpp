/*
 * Opens the one-to-one and group call pages and follows them until they close. The hooks of a
 * CallsScope lead to openCallScreen or openGroupCallScreen, which build a model from the shared
 * CallScreenHost, push it on the navigator and wait until it is closed there. Unless the host is
 * ready, no scope is made and no page opens. CallPageLife gives a page its one-second tick, lock
 * screen flag, place in the screen count and delayed close.
 */
#include "calls/screens/call_screen_host.h"

#include "calls/call_manager.h"
#include "calls/screens/call_screen_model.h"
#include "calls/screens/call_screen_shared.h"
#include "calls/screens/group_call_screen_model.h"
#include "chat/avatar.h"
#include "chat/chat_engine.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/native_channels.h"
#include "profile/profile.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <utility>

QString CallNames::displayNameOf(const QString& account) const {
    return displayName ? displayName(account) : account;
}

// Falls back in two steps: without nameIn the general display name is used, and without
// displayName the account id itself.
QString CallNames::nameInOf(const QString& conversationId, const QString& account) const {
    return nameIn ? nameIn(conversationId, account) : displayNameOf(account);
}

CallNames callNamesOf(ChatEngine* engine) {
    CallNames names;
    if (!engine)
        return names;
    // The lambdas may outlive the engine, so they hold a guarded pointer and fall back to the
    // account id, no title or no photo once it is gone. The account and device ids below are read
    // just once, here.
    QPointer<ChatEngine> e(engine);
    names.displayName = [e](const QString& a) { return e ? e->displayNameOf(a) : a; };
    names.nameIn = [e](const QString& c, const QString& a) { return e ? e->nameIn(c, a) : a; };
    names.groupTitle = [e](const QString& c) -> std::optional<QString> {
        if (!e)
            return std::nullopt;
        const std::optional<ChatThread> thread = e->thread(c);
        // An unknown conversation and one without a title both give none.
        return thread ? thread->title : std::nullopt;
    };
    names.photo = [e](const QString& a) {
        if (!e)
            return QString();
        const std::optional<Profile> profile = e->profileOf(a);
        return avatarPhoto(profile ? &*profile : nullptr);
    };
    names.accountId = engine->accountId();
    names.deviceId = engine->deviceId();
    return names;
}

CallScreenHost& CallScreenHost::instance() {
    static CallScreenHost host;
    return host;
}

const CallsL10n& CallScreenHost::texts() const {
    if (context.texts)
        return context.texts();
    // Built at the first fallback and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::unique_ptr<CallsL10n> english = lookupCallsL10n(Locale(QStringLiteral("en")));
    return *english;
}

std::unique_ptr<CallsScope> makeCallsScope(CallManager* callManager, ChatEngine* engine) {
    CallScreenHost& host = CallScreenHost::instance();
    // The readiness check has to come before the host's clock and timers are dereferenced below.
    if (!callManager || !host.ready())
        return nullptr;
    QPointer<CallManager> manager(callManager);
    QPointer<ChatEngine> chat(engine);
    CallsScope::Hooks hooks;
    hooks.showSnack = [](const QString& text) {
        CallScreenHost& h = CallScreenHost::instance();
        if (h.context.showSnack)
            h.context.showSnack(text);
    };
    hooks.texts = []() -> const CallsL10n& { return CallScreenHost::instance().texts(); };
    hooks.openCallScreen = [manager, chat] {
        // A null navigator makes the opening use the host's own. The guarded pointers turn a late
        // hook into a no-op when the manager is gone.
        if (manager)
            detach(manager, openCallScreen(nullptr, manager, chat), QStringLiteral("call screen"));
    };
    hooks.openGroupCallScreen = [manager, chat] {
        if (manager && manager->group())
            detach(manager, openGroupCallScreen(nullptr, manager->group(), chat),
                   QStringLiteral("group call screen"));
    };
    return std::make_unique<CallsScope>(callManager, engine, host.navigator.data(), *host.clock,
                                        *host.timers, std::move(hooks));
}

namespace {

QCoro::Task<void> tellLockScreen(NativeChannels* channels, bool on) {
    try {
        auto telling = channels->invoke(QStringLiteral("tambrisol/lockscreen"),
                                        QStringLiteral("showWhenLocked"), ChannelValue(on));
        co_await std::move(telling);
    } catch (...) {
        // This desktop has no native side for the lock screen.
    }
}

AppNavigator* navigatorOf(QObject* navigator) {
    if (auto* nav = qobject_cast<AppNavigator*>(navigator))
        return nav;
    return CallScreenHost::instance().navigator.data();
}

// A call page leaves the stack when it asks to; a page that is gone is not touched.
void closeOn(AppNavigator* nav, QObject* model) {
    QPointer<AppNavigator> n(nav);
    QPointer<QObject> m(model);
    // The page may have been popped in some other way before it asks to close, so holds is checked
    // first. Otherwise pop would be called for a page that is not on the stack.
    auto close = [n, m] {
        if (n && m && n->holds(m))
            n->pop(m);
    };
    // Each model class declares its own closeRequested, so the cast picks the signal. With nav as
    // context, the connection ends when the navigator is destroyed.
    if (auto* one = qobject_cast<CallScreenModel*>(model))
        QObject::connect(one, &CallScreenModel::closeRequested, nav, close);
    else if (auto* group = qobject_cast<GroupCallScreenModel*>(model))
        QObject::connect(group, &GroupCallScreenModel::closeRequested, nav, close);
}

} // namespace

void showOverLockScreen(NativeChannels* channels, bool on) {
    if (channels)
        detach(nullptr, tellLockScreen(channels, on), QStringLiteral("lock screen"));
}

CallPageLife::CallPageLife(Timers& timers, NativeChannels* channels, QObject* parent)
    : QObject(parent)
    , timers_(timers)
    , channels_(channels) {
    detach(this, ticking(), QStringLiteral("call screen clock"));
    showOverLockScreen(channels_, true);
}

CallPageLife::~CallPageLife() {
    showOverLockScreen(channels_, false);
    // Counted out after the frame it went in.
    if (counted_)
        QTimer::singleShot(0, &CallScreenCount::instance(),
                           [] { CallScreenCount::instance().unmounted(); });
}

void CallPageLife::shown() {
    // Only the first call counts the page; showing it again changes nothing. The count itself
    // moves in a later pass of the event loop.
    if (std::exchange(counted_, true))
        return;
    QTimer::singleShot(0, &CallScreenCount::instance(),
                       [] { CallScreenCount::instance().mounted(); });
}

bool CallPageLife::close(std::function<void()> dismiss) {
    // The first call wins: a second one returns false and its dismiss is dropped. The flag is
    // never reset, and it also silences the tick.
    if (std::exchange(closing_, true))
        return false;
    detach(this, closeLater(std::move(dismiss)), QStringLiteral("call screen close"));
    return true;
}

QCoro::Task<void> CallPageLife::closeLater(std::function<void()> dismiss) {
    QPointer<CallPageLife> self(this);
    auto waiting = timers_.sleep(closeDelay);
    co_await std::move(waiting);
    // The page may be destroyed during the delay, so no member is touched before this check.
    if (!self)
        co_return;
    if (dismiss)
        dismiss();
    // Checked again because dismiss may itself destroy this object.
    if (self)
        emit closed();
}

QCoro::Task<void> CallPageLife::ticking() {
    QPointer<CallPageLife> self(this);
    // Loops until the object is destroyed. The test after each wait guards closing_, and the loop
    // condition guards timers_ in case a tick listener deletes the page.
    while (self) {
        auto waiting = timers_.sleep(std::chrono::seconds(1));
        co_await std::move(waiting);
        if (self && !closing_)
            emit tick();
    }
}

QCoro::Task<void> openCallScreen(QObject* navigator, CallManager* callManager, ChatEngine* engine) {
    if (!callManager)
        co_return;
    // The group page is chosen only when there is no one-to-one call and the group manager has
    // one. With both, the one-to-one page opens.
    if (!callManager->call && callManager->group() && callManager->group()->call) {
        auto opening = openGroupCallScreen(navigator, callManager->group(), engine);
        co_await std::move(opening);
        co_return;
    }
    // A repeated request returns at once and does not wait for the page that is already open.
    if (CallScreenModel::pushed())
        co_return;
    CallScreenHost& host = CallScreenHost::instance();
    QPointer<AppNavigator> nav(navigatorOf(navigator));
    if (!nav || !host.ready())
        co_return;
    auto* model = new CallScreenModel(callManager, callNamesOf(engine), host.context, *host.clock,
                                      *host.timers, host.channels);
    // Marked before the push and the long wait, so that a request coming meanwhile finds the mark
    // and does not open a second page.
    CallScreenModel::setPushed(model);
    QPointer<CallScreenModel> mine(model);
    closeOn(nav, model);
    nav->push(QStringLiteral("callScreen"), model, true);
    // The coroutine lasts as long as the page does, so a caller that awaits it resumes after the
    // page has closed.
    auto closing = nav->untilClosed(model);
    co_await std::move(closing);
    // The mark is cleared here only while the model still exists; mine turns null if the wait
    // ended after its destruction.
    if (mine)
        CallScreenModel::setPushed(nullptr);
}

QCoro::Task<void> openGroupCallScreen(QObject* navigator, GroupCallManager* manager,
                                      ChatEngine* engine) {
    // Uses the group model's own mark and does not ask whether the manager has a call:
    // openCallScreen tests that before handing over.
    if (!manager || GroupCallScreenModel::opened())
        co_return;
    CallScreenHost& host = CallScreenHost::instance();
    QPointer<AppNavigator> nav(navigatorOf(navigator));
    if (!nav || !host.ready())
        co_return;
    auto* model = new GroupCallScreenModel(manager, callNamesOf(engine), host.context, *host.clock,
                                           *host.timers, host.channels);
    GroupCallScreenModel::setOpened(model);
    QPointer<GroupCallScreenModel> mine(model);
    closeOn(nav, model);
    nav->push(QStringLiteral("groupCallScreen"), model, true);
    auto closing = nav->untilClosed(model);
    co_await std::move(closing);
    if (mine)
        GroupCallScreenModel::setOpened(nullptr);
}
