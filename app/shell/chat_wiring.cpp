/*
 * Connects the shell's environment to the chat services by filling in its functions for starting a
 * chat, opening a background engine and making the chats tab. `wireChat` builds one chat
 * environment and copies it into the first two functions, so each later start works from the same
 * addresses and stores. A started chat comes back wrapped as a `ChatRun`; the tab host shares
 * ownership of that run and builds the screen engine, safety source, calls and tab on top of it.
 * Wallpaper and photo settings are not copied but looked up through the window's app scope
 * whenever the tab asks.
 */
#include "shell/chat_wiring.h"

#include "accounts/phone_accounts.h"
#include "calls/call_manager.h"
#include "calls/calls_scope.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "chat/chat_services.h"
#include "chat/chat_tab.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "l10n/catalogue.h"
#include "notices/background_chat.h"
#include "notices/background_worker.h"
#include "notices/socket_push_provider.h"
#include "platform/clock.h"
#include "settings/app_settings.h"
#include "shell/app_environment.h"
#include "shell/app_scope.h"
#include "sounds/app_sounds.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Owns the chat services and passes the shell's calls on to them. The plain pointers it returns
// come from those services, so whoever uses them has to keep the run alive meanwhile.
class ServicesChatRun final : public ChatRun {
public:
    explicit ServicesChatRun(std::unique_ptr<ChatServices> services)
        : services_(std::move(services)) {}

    void background() override { services_->background(); }
    void foreground() override { services_->foreground(); }
    // Both flags are plain bools, so a mix-up would still compile. Signing out one of several
    // accounts arrives here as (true, false) and goes on as (false, true).
    QCoro::Task<void> stop(bool signedOut, bool lastAccount) override {
        // ChatServices takes the two flags the other way round.
        auto stopping = services_->stop(lastAccount, signedOut);
        co_await std::move(stopping);
    }
    bool inCall() const override {
        const auto& current = services_->callManager().call;
        // A call that has ended can still be present in `call`, so its presence alone does not
        // count.
        return current && current->state != CallState::ended;
    }
    std::optional<QString> ownName() const override {
        const auto& mine = services_->engine().mine;
        // Without an own profile there is no name to give, which differs from an empty name.
        if (!mine)
            return std::nullopt;
        return mine->displayName();
    }
    ChatEngine* engine() const override { return &services_->engine(); }
    ChatServices& services() const { return *services_; }
    CallManager* callManager() const override { return &services_->callManager(); }
    ExpressionStore* expressions() const override { return &services_->expressions(); }
    LocalNotices* notices() const override { return services_->localNotices(); }
    CallLog* callLog() const override { return &services_->callLog(); }
    void useSettings(AppSettings* settings) override { services_->sounds().setSettings(settings); }
    QCoro::Task<void> handle(NoticeAction action, std::function<void()> openCall,
                             std::function<void(const QString&)> openChat) override {
        auto handling =
            services_->handle(std::move(action), std::move(openCall), std::move(openChat));
        co_await std::move(handling);
    }

private:
    std::unique_ptr<ChatServices> services_;
};

// The running chat's call manager as the conversation screen reaches it.
class ServicesConversationCalls final : public ConversationCalls {
public:
    explicit ServicesConversationCalls(ChatServices& services)
        : manager_(&services.callManager())
        , engine_(&services.engine()) {
        // Group calls are optional. Where they exist their changes are passed on as this object's
        // own, so screens need to watch one signal only.
        if (GroupCallManager* group = manager_->group())
            connect(group, &GroupCallManager::changed, this, &ConversationCalls::changed);
    }

    QCoro::Task<void> place(CallsContext context, QString id, bool video) override {
        return placeCall(std::move(context), manager_, engine_, std::move(id), video);
    }
    bool hasGroupCalls() const override { return manager_ && manager_->group(); }
    // Goes through `hasGroupCalls` first, which keeps a vanished manager or a missing group from
    // being dereferenced.
    bool groupCallsOn() const override {
        return hasGroupCalls() && manager_->group()->groupCallsOn();
    }
    bool inGroupCall(const QString& id) const override {
        return hasGroupCalls() && manager_->group()->inCallIn(id);
    }
    QCoro::Task<void> startGroupCall(CallsContext context, QString id, bool video) override {
        // The leading `::` picks the free function; without it the name would resolve to this
        // method, which hides it. A missing manager or group is passed on as null.
        return ::startGroupCall(std::move(context), manager_ ? manager_->group() : nullptr, engine_,
                                std::move(id), video);
    }
    QCoro::Task<void> joinGroupCall(CallsContext context, QString id) override {
        return ::joinGroupCall(std::move(context), manager_ ? manager_->group() : nullptr, engine_,
                               std::move(id));
    }

private:
    // Guarded pointers, because a screen may hold this object longer than the chat's parts live;
    // they then read as null.
    QPointer<CallManager> manager_;
    QPointer<ChatEngine> engine_;
};

// Member order is teardown order in reverse: the tab goes first, the run last, so nothing
// outlives what it reaches.
class LiveChatTabHost final : public ChatTabHost {
public:
    // The run must be non-null and have an engine, which `makeChatTab` checks beforehand. Members
    // are initialised in declaration order, so `run_` is set first and the later ones read it
    // instead of the moved-from parameter.
    LiveChatTabHost(std::shared_ptr<ChatRun> run, BuildContext ctx, Clock& clock, Timers& timers,
                    QQuickWindow* window, std::function<int()> wallpaper)
        : run_(std::move(run))
        , engine_(std::make_unique<LiveChatScreenEngine>(*run_->engine()))
        , safety_(safetyOf(run_.get()))
        , calls_(callsOf(run_.get()))
        , frames_(std::make_unique<WindowFrameClock>(window))
        , tab_(std::make_unique<ChatTab>(*engine_, ctx, clock, timers, safety_.get(), frames_.get(),
                                         std::move(wallpaper), calls_.get())) {
        // The tab's open-group screens act through its own chat's client, never another
        // account's.
        tab_->setMessagingClient(run_->engine()->api());
        tab_->setExpressions(run_->expressions());
    }

    QObject* tab() const override { return tab_.get(); }
    ChatScreenEngine* screenEngine() const override { return engine_.get(); }
    void useMessenger(SnackMessenger* messenger) override { tab_->setMessenger(messenger); }
    void showConversation(const QString& conversationId) override {
        tab_->showConversation(conversationId, false);
    }

private:
    // The verifier of the running chat services; a run without them has no safety answers.
    static std::unique_ptr<SafetySource> safetyOf(ChatRun* run) {
        if (auto* services = dynamic_cast<ServicesChatRun*>(run))
            return std::make_unique<VerifierSafetySource>(services->services().verifier());
        return nullptr;
    }

    // Null for a run of another type, and the tab is then built without calls.
    static std::unique_ptr<ConversationCalls> callsOf(ChatRun* run) {
        if (auto* services = dynamic_cast<ServicesChatRun*>(run))
            return conversationCallsOf(services->services());
        return nullptr;
    }

    // Shared, so the services stay alive at least as long as this tab, even if the shell drops its
    // own reference first.
    std::shared_ptr<ChatRun> run_;
    std::unique_ptr<LiveChatScreenEngine> engine_;
    std::unique_ptr<SafetySource> safety_;
    std::unique_ptr<ConversationCalls> calls_;
    std::unique_ptr<WindowFrameClock> frames_;
    std::unique_ptr<ChatTab> tab_;
};

// Copies what the chat needs out of the app's environment. The clock, timers and secret store are
// kept as pointers, so they have to outlive each chat started from the result.
ChatEnvironment chatEnvironment(const AppEnvironment& env, Clock& clock, Timers& timers) {
    ChatEnvironment chat;
    chat.clock = &clock;
    chat.timers = &timers;
    chat.secrets = env.secure;
    // The slot folders of the shell's store are the chat folders ChatServices makes.
    chat.supportFolder = env.appData;
    chat.messagingBase = env.servers.messaging;
    chat.mediaBase = env.servers.media;
    chat.callsBase = env.servers.calls;
    // Without a push address `pushTokens` stays unset.
    if (!env.servers.push.isEmpty()) {
        // A push starts a worker that hands the wake-up to this app or fetches by itself; the
        // worker makes its own clients and engines from these addresses.
        BackgroundChatEnv worker;
        // Static because copies of `worker` keep pointers to them long after this function has
        // returned. The worker thus does not depend on the clock and timers that the app passed
        // in.
        static SystemClock workerClock;
        static SystemTimers workerTimers;
        worker.chat.clock = &workerClock;
        worker.chat.timers = &workerTimers;
        worker.chat.secrets = env.secure;
        worker.chat.supportFolder = env.appData;
        worker.chat.messagingBase = env.servers.messaging;
        worker.chat.mediaBase = env.servers.media;
        worker.chat.callsBase = env.servers.calls;
        worker.identityBase = env.servers.identity;
        // Taken out as separate values so that the closure holds no reference to `env` or to the
        // `timers` parameter.
        const QString push = env.servers.push;
        SecureValues* secrets = env.secure;
        Timers* shared = &timers;
        chat.pushTokens = [push, secrets, shared, worker]() {
            // Each closure holds its own copy of `worker`, and the inner one a copy of `data` too,
            // since the reference is good only for the length of the call.
            auto onPush = [worker](const QVariantMap& data) {
                BackgroundWorker::spawn([worker, data]() {
                    return onBackgroundPush(data, backgroundFetchEnv(worker));
                });
            };
            return SocketPushProvider::forAddress(push, *secrets, *shared, onPush);
        };
    }
    return chat;
}

// `actions` is a reference that the suspended coroutine keeps, so it must stay alive until the
// start has finished. The other arguments are taken by value and belong to the coroutine.
QCoro::Task<std::shared_ptr<ChatRun>> startChat(ChatEnvironment env, Session session,
                                                TokenSource tokens,
                                                std::function<QCoro::Task<void>()> signOut,
                                                AccountActions& actions) {
    auto starting = ChatServices::startDeviceChat(std::move(env), std::move(session),
                                                  std::move(tokens), std::move(signOut), actions);
    std::unique_ptr<ChatServices> services = co_await std::move(starting);
    co_return chatRunOf(std::move(services));
}

QCoro::Task<std::shared_ptr<ChatEngine>>
openEngine(ChatEnvironment env, QString slot, Session session, TokenSource tokens, QString folder) {
    auto opening = ChatServices::openAccountEngine(
        std::move(env), std::move(slot), std::move(session), std::move(tokens), std::move(folder));
    std::unique_ptr<ChatEngine> engine = co_await std::move(opening);
    // Ownership passes from unique to shared, the form `fetchSteps` receives; no engine stays
    // null.
    co_return std::shared_ptr<ChatEngine>(std::move(engine));
}

} // namespace

std::shared_ptr<ChatRun> chatRunOf(std::unique_ptr<ChatServices> services) {
    // Null stays null, so callers can test the run itself rather than a wrapper around nothing.
    if (!services)
        return nullptr;
    return std::make_shared<ServicesChatRun>(std::move(services));
}

std::unique_ptr<ConversationCalls> conversationCallsOf(ChatServices& services) {
    return std::make_unique<ServicesConversationCalls>(services);
}

// Takes the first child of the content item that belongs to a QML engine, which passes over items
// created from C++ alone. Without a window or such a child the result is a default context.
BuildContext contextIn(QQuickWindow* window) {
    if (window && window->contentItem())
        for (QQuickItem* child : window->contentItem()->childItems())
            if (qmlEngine(child))
                return BuildContext::of(child);
    return {};
}

// Returns a pointer borrowed from the scope, or null when no child leads to one. Callers look it
// up anew each time instead of storing it, so they follow a root that was replaced.
const AppSettings* settingsIn(const QQuickWindow* window) {
    if (!window || !window->contentItem())
        return nullptr;
    // The root carries the scope; other items in the content item (the save dialog) have none.
    for (const QQuickItem* child : window->contentItem()->childItems())
        if (AppScope* scope = AppScope::of(child))
            return &scope->settings();
    return nullptr;
}

int wallpaperIn(const QQuickWindow* window) {
    const AppSettings* settings = settingsIn(window);
    return settings ? settings->wallpaper : 0;
}

// Reads the servers, secret store and folder once, here, so the environment must be filled in
// before the call; later changes to those fields do not reach the functions set below.
void wireChat(AppEnvironment& env, Clock& clock, Timers& timers, QQuickWindow& window,
              std::shared_ptr<std::function<QList<AccountSlot>()>> slotList) {
    ChatEnvironment chat = chatEnvironment(env, clock, timers);
    // The shared function object may be filled in after this call. Until then the list is empty,
    // and with no pointer at all `accountSlots` stays unset.
    if (slotList)
        chat.accountSlots = [slotList]() -> QCoro::Task<QList<AccountSlot>> {
            // Read before anything suspends: the captures belong to the function object.
            const std::function<QList<AccountSlot>()> known = *slotList;
            QList<AccountSlot> all;
            if (known)
                all = known();
            co_return all;
        };
    // Not a coroutine itself: it passes a copy of `chat` to one that owns its arguments, so the
    // running start does not depend on this closure's captures.
    env.startDeviceChat = [chat](QString, Session session, TokenSource tokens,
                                 std::function<QCoro::Task<void>()> signOut,
                                 AccountActions& actions) {
        return startChat(chat, std::move(session), std::move(tokens), std::move(signOut), actions);
    };
    env.openEngine = [chat](QString slot, Session session, TokenSource tokens, QString folder) {
        return openEngine(chat, std::move(slot), std::move(session), std::move(tokens),
                          std::move(folder));
    };
    // Guarded, since the closures below are stored in the environment; once the window is gone
    // they see null, and the wallpaper reads as 0.
    QPointer<QQuickWindow> shown(&window);
    Clock* clocks = &clock;
    Timers* timing = &timers;
    std::function<int()> readWallpaper = [shown] { return wallpaperIn(shown); };
    env.makeChatTab = [shown, clocks, timing, readWallpaper](
                          std::shared_ptr<ChatRun> run) -> std::unique_ptr<ChatTabHost> {
        // The host's constructor dereferences both, so a run without an engine gets no tab.
        if (!run || !run->engine())
            return nullptr;
        // The context is read once, when the tab is made, whereas the wallpaper is read again on
        // each call of `readWallpaper`.
        auto host = std::make_unique<LiveChatTabHost>(std::move(run), contextIn(shown), *clocks,
                                                      *timing, shown, readWallpaper);
        if (auto* tab = qobject_cast<ChatTab*>(host->tab()))
            tab->setAutoPhotos([shown] {
                const AppSettings* settings = settingsIn(shown);
                // Without settings to ask, automatic photos count as on.
                return !settings || settings->autoPhotos;
            });
        return host;
    };
}
