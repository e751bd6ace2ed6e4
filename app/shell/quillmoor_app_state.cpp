#include "shell/quillmoor_app_state.h"

#include "accounts/device_account_host.h"
#include "accounts/device_passkeys.h"
#include "accounts/phone_accounts.h"
#include "api/identity_api.h"
#include "api/messaging_records.h"
#include "backup/backup_service.h"
#include "backup/restore_page.h"
#include "bridge/native_lib.h"
#include "calls/call_manager.h"
#include "calls/calls_scope.h"
#include "calls/screens/call_screen_host.h"
#include "chat/chat_engine.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "l10n/app_language.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "linking/desktop_link_screen_model.h"
#include "linking/desktop_linker.h"
#include "linking/link_service.h"
#include "notices/app_port.h"
#include "notices/notice_action.h"
#include "onboarding/onboarding_controller.h"
#include "platform/boot_clock.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "platform/dbus_link_source.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "platform/pam_password_check.h"
#include "platform/reduce_motion.h"
#include "platform/serial_queue.h"
#include "platform/shared_task.h"
#include "platform/system_away_watch.h"
#include "session/identity_device.h"
#include "settings/app_lock_gate.h"
#include "settings/app_settings.h"
#include "settings/device_auth.h"
#include "settings/device_lock_prompt.h"
#include "settings/login_password_auth.h"
#include "shell/account.h"
#include "shell/accounts_sheet.h"
#include "shell/add_account_page.h"
#include "shell/app_lifecycle.h"
#include "shell/app_navigator.h"
#include "shell/app_scope.h"
#include "shell/chat_wiring.h"
#include "shell/device_backup.h"
#include "shell/home_shell_state.h"
#include "shell/share_targets.h"
#include "shell/shell_texts.h"
#include "shell/update_source.h"
#include "storage/folder_lease.h"
#include "storage/local_store.h"
#include "storage/platform_secure_values.h"
#include "storage/secure_values.h"
#include "storage/session.h"
#include "storage/slot_names.h"
#include "theme/text_styles.h"
#include "theme/theme.h"
#include "theme/tokens.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStandardPaths>

// No chat start-up is wired into this build yet.
class ChatUnavailable : public std::runtime_error {
public:
    ChatUnavailable()
        : std::runtime_error("no chat start-up") {}
};

namespace {

const OnboardingL10n& onboardingTexts() {
    return inAppLanguage(&lookupOnboardingL10n);
}

// Stops the chat and keeps it alive until the stop has ended: the stop runs inside the chat. Its
// folder stays leased until then.
QCoro::Task<void> stopAndRelease(std::shared_ptr<ChatRun> chat, bool signedOut, bool lastAccount,
                                 std::shared_ptr<FolderLease> lease = nullptr) {
    auto stopping = chat->stop(signedOut, lastAccount);
    co_await std::move(stopping);
    lease.reset();
}

// How long a chat start waits for a background engine to give its folder back.
constexpr std::chrono::seconds kLeaseWait{30};

QCoro::Task<std::optional<QString>> noAccount() {
    co_return std::nullopt;
}

// The production read of slot "0"'s stored device identity: the native library is started only
// when there is a state to read.
QCoro::Task<std::optional<QString>>
readStoredIdentity(SecureValues& values, std::shared_ptr<FileLocalStore> store, QString slot) {
    std::shared_ptr<LocalStore> folder = store->sub(SlotNames::chatDir(slot));
    const bool hasState = co_await folder->exists(MlsVault::kStateFile);
    if (!hasState)
        co_return std::nullopt;
    co_await NativeLib::sharedStart();
    SecureStateKeyStore keys(SlotNames::vaultKey(slot), values);
    std::optional<QString> identity = co_await MlsVault::storedIdentity(keys, folder);
    co_return identity;
}

// A controller reaches into its slot's bundle and the identity client until it is gone, which can
// be after its owner let go of it.
void keepFor(OnboardingController* controller, std::shared_ptr<Account> account,
             std::shared_ptr<IdentityApi> api) {
    QObject::connect(controller, &QObject::destroyed, [account, api] {});
}

QCoro::Task<CanMessage> askEngine(QPointer<ChatEngine> engine, QString accountId) {
    if (!engine)
        co_return CanMessage{};
    auto asking = engine->canMessage(std::move(accountId));
    const CanMessage answer = co_await std::move(asking);
    co_return answer;
}

// Profile messaging over the running chat; its call texts show in the root's snack bar.
ProfileMessaging profileMessagingOf(QuillmoorAppState* state, ChatRun& run, ChatTabHost& tab) {
    QPointer<ChatEngine> engine(run.engine());
    QPointer<CallManager> calls(run.callManager());
    QPointer<QuillmoorAppState> root(state);
    auto canMessage = [engine](QString accountId) {
        return askEngine(engine, std::move(accountId));
    };
    auto voiceCall = [engine, calls, root](QString conversationId) {
        CallsContext context;
        context.showSnack = [root](const QString& text) {
            if (root)
                root->say(text);
        };
        context.texts = []() -> const CallsL10n& { return inAppLanguage(&lookupCallsL10n); };
        return placeCall(std::move(context), calls, engine, std::move(conversationId), false);
    };
    return profileMessagingOver(*tab.screenEngine(), tab.tab(), QStringLiteral("en"),
                                std::move(canMessage), std::move(voiceCall));
}

} // namespace

QuillmoorAppState::QuillmoorAppState(AppEnvironment env, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , navigator_(std::make_unique<AppNavigator>())
    , exclusive_(std::make_unique<SerialQueue>()) {
    connect(&AppLanguage::instance(), &AppLanguage::changed, this, &QuillmoorAppState::changed);
    DeviceAccountHost::Parts parts;
    parts.messagingBase = env_.servers.messaging;
    parts.openEngine = env_.openEngine;
    parts.secure = env_.secure;
    parts.store = env_.store ? env_.store : FileLocalStore::create(env_.appData);
    parts.keys = env_.keys;
    parts.messaging = env_.messaging;
    parts.timers = env_.timers;
    env_.store = parts.store;
    host_ = std::make_unique<DeviceAccountHost>(std::move(parts));
    phones_ = std::make_unique<PhoneAccounts>(*env_.secure, *env_.clock);
    settings_ = std::make_unique<AppSettings>();
    if (!env_.deviceAuth)
        env_.deviceAuth = std::make_shared<UnavailableDeviceAuth>();
    if (!env_.passkeys)
        env_.passkeys = std::make_shared<UnavailablePasskeys>();
    static SystemTimers systemTimers;
    messenger_ = std::make_unique<SnackMessenger>(env_.timers ? *env_.timers : systemTimers);
    scope_ = std::make_unique<AppScope>(
        *settings_, *phones_, env_.systemTextScale, [this] { return gateLocked(); },
        [this] { unlock(); });
    connect(this, &QuillmoorAppState::changed, scope_.get(), &AppScope::rebuild);
    // Call screens open on this window's navigator and speak through its snack bar.
    CallScreenHost& calls = CallScreenHost::instance();
    calls.navigator = navigator_.get();
    calls.clock = env_.clock;
    calls.timers = env_.timers ? env_.timers : &systemTimers;
    calls.context.showSnack = [m = QPointer<SnackMessenger>(messenger_.get())](const QString& t) {
        if (m)
            m->show(t);
    };
    makeLockGate();
    connect(settings_.get(), &AppSettings::changed, this, &QuillmoorAppState::applyFrame);
    applyFrame();
    Alive self(this, alive_);
    phones_->switchTo = [self](QString slot) -> QCoro::Task<void> {
        if (self)
            co_await self->switchTo(slot);
    };
    phones_->addAccount = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->addAccount();
    };
    phones_->signOut = [self](QString slot) -> QCoro::Task<void> {
        if (self)
            co_await self->signOutSlot(slot);
    };
}

QuillmoorAppState::~QuillmoorAppState() {
    *alive_ = false;
    // Jobs from now on are fetched by a worker.
    appPort_.reset();
    // The host would otherwise keep this state's clock and snack bar past their life.
    if (CallScreenHost::instance().navigator == navigator_.get())
        CallScreenHost::instance() = CallScreenHost();
    disposeLinker();
    disposeOnboarding();
    if (home_) {
        home_->setChatTab(nullptr);
        // Before the settings, the navigator and the lifecycle it reads go.
        home_->dispose();
    }
    chatTab_.reset();
    if (chat_) {
        // Not awaited: the services end on their own after the window has gone.
        std::shared_ptr<ChatRun> chat = std::move(chat_);
        scope_->setChat(nullptr, nullptr, nullptr);
        detach(nullptr, stopAndRelease(std::move(chat), false, true, std::move(chatLease_)),
               QStringLiteral("chat stop"));
    }
}

std::unique_ptr<QuillmoorAppState> QuillmoorAppState::forProduction(QQuickWindow& window) {
    auto clock = std::make_unique<SystemClock>();
    auto timers = std::make_unique<SystemTimers>();
    auto secure = std::make_unique<PlatformSecureValues>();
    AppEnvironment env;
    env.secure = secure.get();
    env.appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    env.store = FileLocalStore::create(env.appData);
    env.servers = ServerConfig::load(env.appData);
    env.clock = clock.get();
    env.timers = timers.get();
    // "Phone" under the test harness, whose onboarding enrols this device as a phone.
    env.computerName = IdentityDevice::defaultName();
    env.window = &window;
    env.lifecycle = std::make_shared<AppLifecycle>();
    env.lifecycle->watch(window);
    // Suspend and a locked session count as away although the window stays shown.
    auto* away = new SystemAwayWatch(env.lifecycle.get());
    QObject::connect(away, &SystemAwayWatch::awayChanged, env.lifecycle.get(),
                     &AppLifecycle::setSystemAway);
    away->watchLogind();
    // The owner unlocks with the computer's login password, typed into the app's own prompt.
    env.lockPrompt = std::make_shared<DeviceLockPrompt>(&shellTexts);
    env.deviceAuth = std::make_shared<LoginPasswordDeviceAuth>(
        *env.lockPrompt, std::make_shared<PamPasswordCheck>());
    // The configuration only holds addresses the client accepts.
    env.api = std::make_shared<IdentityApi>(env.servers.identity, *clock, *timers);
    SecureValues* values = secure.get();
    std::shared_ptr<FileLocalStore> store = env.store;
    env.storedIdentity = [values, store](QString slot) {
        return readStoredIdentity(*values, store, std::move(slot));
    };
    // The slots live in the state made below; the chat reads them only once it starts.
    auto slotList = std::make_shared<std::function<QList<AccountSlot>()>>();
    wireChat(env, *clock, *timers, window, slotList);
    QPointer<QQuickWindow> shown(&window);
    const ServerConfig servers = env.servers;
    env.updateSource = [servers] { return updateSource(servers); };
    env.reduceMotion = std::make_shared<PortalReduceMotion>();
    env.linkSource = DBusLinkSource::create([shown] {
        if (!shown)
            return;
        shown->show();
        shown->raise();
        shown->requestActivate();
    });
    auto state = std::make_unique<QuillmoorAppState>(std::move(env));
    QPointer<QuillmoorAppState> reader(state.get());
    *slotList = [reader] { return reader ? reader->phones().all() : QList<AccountSlot>{}; };
    state->ownClock_ = std::move(clock);
    state->ownTimers_ = std::move(timers);
    state->ownSecure_ = std::move(secure);
    return state;
}

QString QuillmoorAppState::phaseName() const {
    switch (phase_) {
    case Phase::restoring:
        return QStringLiteral("restoring");
    case Phase::onboarding:
        return QStringLiteral("onboarding");
    case Phase::signedIn:
        return QStringLiteral("signedIn");
    }
    return {};
}

QObject* QuillmoorAppState::linkScreen() const {
    return linkScreen_;
}

bool QuillmoorAppState::goBack() {
    if (QObject* top = navigator_->top()) {
        // The restore page only goes on, through its done button.
        if (navigator_->topKind() == u"restore")
            return false;
        // Closing the add-account page leaves its flow not done.
        if (auto* page = qobject_cast<AddAccountPage*>(top))
            page->close();
        else
            navigator_->pop(top);
        return true;
    }
    return phase_ == Phase::signedIn && home_ && home_->goBack();
}

QObject* QuillmoorAppState::home() const {
    return home_;
}

DesktopLinker* QuillmoorAppState::linker() const {
    return linker_;
}

OnboardingController* QuillmoorAppState::onboarding() const {
    return onboarding_;
}

QObject* QuillmoorAppState::onboardingObject() const {
    return onboarding_;
}

void QuillmoorAppState::dropChatTab() {
    if (home_) {
        home_->bindChat(nullptr);
        home_->setChatTab(nullptr);
    }
    if (!chatTab_)
        return;
    // The QML stack drops its screens on a later turn of the event loop; the tab and the run it
    // keeps alive wait for that.
    std::shared_ptr<ChatTabHost> host = std::move(chatTab_);
    QMetaObject::invokeMethod(
        qApp, [host]() mutable { host.reset(); }, Qt::QueuedConnection);
}

void QuillmoorAppState::setPhase(Phase phase) {
    phase_ = phase;
    emit changed();
}

void QuillmoorAppState::say(const QString& text) {
    snack_ = text;
    emit snackChanged();
    messenger_->show(text);
}

std::shared_ptr<Account> QuillmoorAppState::makeAccount(const QString& slot, bool withDeleted) {
    Alive self(this, alive_);
    AccountActions::Operation out = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->signOut();
    };
    std::optional<AccountActions::Operation> gone;
    if (withDeleted)
        gone = [self, slot]() -> QCoro::Task<void> {
            if (self)
                co_await self->deleted(slot);
        };
    return std::make_shared<Account>(slot, *env_.api, *host_, *env_.clock, env_.computerName,
                                     env_.passkeys, std::move(out), std::move(gone));
}

std::shared_ptr<Account> QuillmoorAppState::accountFor(const QString& slot) {
    auto it = accounts_.find(slot);
    if (it == accounts_.end())
        it = accounts_.emplace(slot, makeAccount(slot, true)).first;
    return it->second;
}

void QuillmoorAppState::start() {
    if (env_.lifecycle) {
        connect(env_.lifecycle.get(), &AppLifecycle::hide, this,
                [this] { detach(this, hidden(), QStringLiteral("hide")); });
        connect(env_.lifecycle.get(), &AppLifecycle::show, this,
                [this] { detach(this, shown(), QStringLiteral("show")); });
    }
    connect(&appNoticeActions(), &NoticeActions::actions, this, [this](const NoticeAction& action) {
        detach(this, onNotice(action), QStringLiteral("notice action"));
    });
    followLinks();
    // Side by side: the restore does not wait for the settings.
    settingsLoading_ = true;
    detach(this, loadSettings(), QStringLiteral("settings load"));
    detach(this, startUp(), QStringLiteral("start-up"));
}

QCoro::Task<void> QuillmoorAppState::loadSettings() {
    Alive self(this, alive_);
    std::shared_ptr<LocalStore> store = env_.settingsStore;
    if (!store)
        store = env_.store;
    std::optional<QString> failure;
    try {
        co_await settings_->load(store, QStringLiteral("settings.json"));
    } catch (...) {
        // The defaults stay in force.
        failure = currentExceptionTypeName();
    }
    if (!self)
        co_return;
    settingsLoading_ = false;
    if (failure)
        qDebug().noquote() << "settings load failed (" + *failure + ")";
    else if (settings_->appLock)
        locked_ = true;
    emit changed();
    emit settingsLoaded();
}

QCoro::Task<void> QuillmoorAppState::settingsReady() {
    if (settingsLoading_)
        co_await qCoro(this, &QuillmoorAppState::settingsLoaded);
}

QCoro::Task<void> QuillmoorAppState::hidden() {
    hiddenAt_ = bootClock().sinceBoot();
    if (chat_)
        chat_->background();
    co_return;
}

QCoro::Task<void> QuillmoorAppState::shown() {
    lockAfterAway();
    if (chat_)
        chat_->foreground();
    if (backup_ && !offerRestore_) {
        const std::shared_ptr<BackupService> backup = backup_;
        auto running = backup->runIfDue();
        co_await std::move(running);
    }
}

QCoro::Task<void> QuillmoorAppState::startBackup(std::shared_ptr<Account> account,
                                                 std::shared_ptr<ChatRun> run) {
    Alive self(this, alive_);
    static SystemTimers backupTimers;
    static SystemClock backupClock;
    auto starting =
        startDeviceBackup(account->slot, run->engine(), account->tokens(), *env_.secure, *settings_,
                          env_.appData, env_.servers.media, env_.clock ? *env_.clock : backupClock,
                          env_.timers ? *env_.timers : backupTimers);
    std::shared_ptr<BackupService> service = co_await std::move(starting);
    // A service of a slot that changed meanwhile is dropped.
    if (!service || !self || chat_ != run)
        co_return;
    backup_ = service;
    scope_->setBackup(service.get());
    emit changed();
    if (!offerRestore_) {
        auto running = service->runIfDue();
        co_await std::move(running);
        co_return;
    }
    offerRestore_ = false;
    QPointer<AppNavigator> navigator = navigator_.get();
    auto shown = std::make_shared<QPointer<RestorePage>>();
    auto* page = new RestorePage(service.get(), [navigator, shown] {
        if (navigator && *shown)
            navigator->pop(*shown);
    });
    *shown = page;
    navigator_->push(QStringLiteral("restore"), page, true);
    auto closing = navigator_->untilClosed(page);
    co_await std::move(closing);
}

void QuillmoorAppState::applyFrame() {
    Tokens& tokens = Tokens::instance();
    const AccentTheme accent = accentByName(settings_->accent);
    const bool dark = darkForMode(settings_->theme);
    const bool rebuild = accent != tokens.accent() || dark != tokens.dark();
    tokens.setAccent(accent);
    tokens.setDark(dark);
    TextStyles::instance().setScale(scope_->textScale());
    if (!rebuild)
        return;
    AppTheme::instance().apply(dark);
    tokens.rebuildAll(env_.window);
}

std::shared_ptr<ChatRun> QuillmoorAppState::takeChat() {
    std::shared_ptr<ChatRun> chat = std::move(chat_);
    chat_.reset();
    scope_->setChat(nullptr, nullptr, nullptr);
    // The backup service belongs to the slot whose chat stops.
    backup_.reset();
    scope_->setBackup(nullptr);
    if (home_)
        home_->setServices(nullptr);
    dropChatTab();
    return chat;
}

QCoro::Task<void> QuillmoorAppState::forgetSettingsOf(QString slot) {
    settings_->forgetAccount(slot);
    std::function<void(AppSettings&)> nothing;
    co_await settings_->update(std::move(nothing), false);
}

QCoro::Task<void> QuillmoorAppState::startUp() {
    Alive self(this, alive_);
    std::optional<QString> failure;
    // No co_return inside the try block: GCC 12 miscompiles that in a coroutine.
    try {
        // A fetch worker that still runs finishes first: it writes the same folders and settings.
        std::function<void(const NoticeAction&)> sink = [](const NoticeAction& action) {
            appNoticeActions().add(action);
        };
        static SystemTimers claimTimers;
        auto claiming = claimForApp(std::move(sink), env_.timers ? *env_.timers : claimTimers);
        std::unique_ptr<ReceivePort> port = co_await std::move(claiming);
        if (self)
            appPort_ = std::move(port);
        // A named reader: GCC 12 destroys converted temporaries of a co_await expression twice.
        PhoneAccounts::LegacyReader legacy = [self]() -> QCoro::Task<std::optional<QString>> {
            if (!self)
                return noAccount();
            return self->storedAccountOfSlotZero();
        };
        co_await phones_->load(std::move(legacy));
        if (self)
            co_await restore();
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure) {
        // Nothing stored is touched: the slot can be restored again from the retry button.
        qDebug().noquote() << "restore failed (" + *failure + ")";
        if (self)
            self->toOnboarding(true, true);
    }
}

QCoro::Task<std::optional<QString>> QuillmoorAppState::storedAccountOfSlotZero() {
    SecureSessionStore store = host_->session(QStringLiteral("0"));
    const std::optional<Session> session = co_await store.load();
    if (!session)
        co_return std::nullopt;
    const QString id = session->accountId;
    co_return id;
}

QCoro::Task<void> QuillmoorAppState::restore() {
    Alive self(this, alive_);
    // Locals outlive the loop and no co_return sits inside it: GCC 12 destroys loop locals of a
    // coroutine twice otherwise.
    QString active;
    std::shared_ptr<Account> account;
    StartState result = StartState::signedOut;
    for (;;) {
        if (!phones_->active()) {
            slot_ = phones_->freeSlot().value_or(QStringLiteral("0"));
            toOnboarding(true);
            break;
        }
        active = *phones_->active();
        slot_ = active;
        account = accountFor(active);
        result = co_await account->sessions.restore();
        if (!self)
            break;
        if (result == StartState::signedIn) {
            // The lock, when the settings ask for it, covers the first signed-in frame.
            co_await settingsReady();
            if (self)
                enter(active);
            break;
        }
        co_await phones_->remove(active);
        if (!self)
            break;
        accounts_.erase(active);
    }
}

void QuillmoorAppState::disposeLinker() {
    if (linker_)
        linker_->dispose();
    linker_ = nullptr;
}

void QuillmoorAppState::disposeOnboarding() {
    if (onboarding_)
        onboarding_->dispose();
    onboarding_ = nullptr;
}

void QuillmoorAppState::toOnboarding(bool atStart, bool restoreRetry) {
    disposeLinker();
    if (linkScreen_)
        linkScreen_->deleteLater();
    linkScreen_ = nullptr;
    if (onboarding_) {
        disposeOnboarding();
        // A new controller gets a new flow: the window lets go of the old one first.
        emit changed();
    }
    // Under the harness a failed restore still offers its retry on the link screen.
    if (callsHere() && !restoreRetry) {
        const std::shared_ptr<Account> account = accountFor(slot_);
        // Not a child: a controller disposed while a call runs frees itself when the call ends.
        auto* controller =
            new OnboardingController(*env_.api, account->device, account->passkeys, *env_.clock);
        keepFor(controller, account, env_.api);
        if (!atStart)
            controller->go(OnboardingController::Step::welcome);
        onboarding_ = controller;
        setPhase(Phase::onboarding);
        return;
    }
    // Not a child: a disposed linker frees itself once its loop has stopped.
    auto* linker = new DesktopLinker(accountFor(slot_)->linkService(), env_.computerName,
                                     *env_.clock, *env_.timers);
    linker_ = linker;
    Alive self(this, alive_);
    linkScreen_ = new DesktopLinkScreenModel(
        linker,
        [self] {
            if (self)
                detach(self, self->onboarded(), QStringLiteral("linked"));
        },
        [self, restoreRetry] {
            if (!self)
                return;
            if (restoreRetry) {
                self->disposeLinker();
                self->setPhase(Phase::restoring);
                detach(self, self->startUp(), QStringLiteral("restore"));
            } else {
                self->toOnboarding(false);
            }
        },
        restoreRetry, this);
    setPhase(Phase::onboarding);
}

QCoro::Task<void> QuillmoorAppState::onboarded() {
    Alive self(this, alive_);
    const std::shared_ptr<Account> account = accountFor(slot_);
    const std::optional<Session> session = account->sessions.current();
    if (!session)
        co_return;
    // Only an existing account brings a backup worth offering; the link screen never does.
    offerRestore_ = onboarding_ && !onboarding_->accountCreated();
    std::optional<QString> proved;
    if (onboarding_)
        proved = onboarding_->provedWith();
    const QString slot = slot_;
    AccountSlot entry{slot, session->accountId, {}, proved, env_.clock->now()};
    co_await phones_->put(std::move(entry));
    co_await phones_->activate(slot);
    if (self)
        self->enter(slot);
}

void QuillmoorAppState::showAccounts() {
    const bool reduce = env_.reduceMotion && env_.reduceMotion->asked();
    showAccountsSheet(
        *navigator_, *phones_, shellTexts(), TextStyles::instance().rightToLeft(),
        [this](const QString& text) { say(text); }, settings_->animationsOn(reduce));
}

void QuillmoorAppState::onboardingDone() {
    detach(this, onboarded(), QStringLiteral("onboarded"));
}

void QuillmoorAppState::retireHome() {
    if (!home_)
        return;
    home_->dispose();
    home_->deleteLater();
    home_ = nullptr;
}

void QuillmoorAppState::enter(const QString& slot) {
    slot_ = slot;
    settings_->setCurrentSlot(slot);
    disposeLinker();
    disposeOnboarding();
    if (linkScreen_)
        linkScreen_->deleteLater();
    retireHome();
    const auto entry = phones_->slot(slot);
    HomeShellState::Parts parts;
    parts.slot = slot;
    parts.label = entry ? entry->label : QString();
    parts.account = &accountFor(slot)->account;
    parts.mediaBase = env_.servers.media;
    parts.identityBase = env_.servers.identity;
    parts.webBase = env_.servers.web;
    parts.messagingBase = env_.servers.messaging;
    parts.timers = env_.timers;
    parts.settings = settings_.get();
    parts.navigator = navigator_.get();
    parts.lifecycle = env_.lifecycle.get();
    parts.clock = env_.clock;
    parts.secure = env_.secure;
    parts.say = [this](const QString& text) { say(text); };
    parts.snacks = messenger_.get();
    parts.signOut = [this] { detach(this, signOut(), QStringLiteral("sign-out")); };
    parts.deviceAuth = env_.deviceAuth;
    parts.timers = env_.timers;
    parts.phones = phones_.get();
    parts.showAccounts = [this] { showAccounts(); };
    parts.openChat = [this](const QString& id) { openChat(id); };
    parts.backup = [this] { return backup_.get(); };
    if (env_.updateSource)
        parts.updateSource = env_.updateSource();
    home_ = new HomeShellState(std::move(parts), this);
    home_->start();
    setPhase(Phase::signedIn);
    detach(this, startChat(), QStringLiteral("chat start"));
}

QCoro::Task<void> QuillmoorAppState::startChat() {
    Alive self(this, alive_);
    const std::shared_ptr<Account> account = accountFor(slot_);
    if (!account->sessions.isSignedIn() || chat_)
        co_return;
    std::optional<QString> failure;
    std::shared_ptr<ChatRun> run;
    std::shared_ptr<FolderLease> lease;
    try {
        if (!env_.startDeviceChat)
            throw ChatUnavailable();
        // A sweep may still hold this folder's background engine.
        auto leasing = FolderLease::take(host_->chatDir(account->slot), *env_.timers, kLeaseWait);
        std::optional<FolderLease> taken = co_await std::move(leasing);
        if (!taken)
            throw LeaseTimeout();
        lease = std::make_shared<FolderLease>(std::move(*taken));
        if (account->slot == QLatin1String("0"))
            co_await wipeReusedSlotZero(account);
        Session session = *account->sessions.current();
        std::function<QCoro::Task<void>()> out = [self]() -> QCoro::Task<void> {
            if (self)
                co_await self->signOut();
        };
        // The chat may outlive this state while it stops; its token source keeps the account.
        TokenSource tokens = [account] { return account->sessions.accessToken(); };
        auto starting =
            env_.startDeviceChat(account->slot, session, std::move(tokens), out, account->account);
        run = co_await std::move(starting);
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure) {
        qDebug().noquote() << "chat not started: " + *failure;
        co_return;
    }
    const auto now = accounts_.find(slot_);
    const bool current = now != accounts_.end() && now->second == account;
    if (!self || !current || phase_ != Phase::signedIn || chat_ || !run) {
        // The slot changed while the chat started: these services are nobody's.
        if (run)
            detach(nullptr, stopAndRelease(run, false, true, std::move(lease)),
                   QStringLiteral("late chat stop"));
        co_return;
    }
    // Before the chat is the state's: its first sounds already read the switches.
    run->useSettings(settings_.get());
    chat_ = run;
    chatLease_ = std::move(lease);
    scope_->setChat(run->callManager(), run->engine(), run->expressions());
    if (home_)
        home_->setServices(run.get());
    if (env_.makeChatTab && home_) {
        chatTab_ = env_.makeChatTab(run);
        if (chatTab_) {
            chatTab_->useMessenger(messenger_.get());
            home_->setChatTab(chatTab_->tab());
            // A tab without screens to read gives the hooks nothing to reach.
            if (chatTab_->screenEngine())
                home_->bindChat(chatTab_->screenEngine(),
                                profileMessagingOf(this, *run, *chatTab_));
            else
                home_->bindChat(nullptr);
        }
    }
    emit changed();
    std::optional<QString> late;
    try {
        const std::optional<QString> name = run->ownName();
        if (name && !name->trimmed().isEmpty())
            co_await phones_->rename(account->slot, *name);
        if (!self)
            co_return;
        detach(
            this, startBackup(account, run), QStringLiteral("backup start"),
            [](const DetachFailure& f) { qDebug().noquote() << "backup not started: " + f.type; });
        replayQueued();
        if (pendingInvite_) {
            const QString invite = *std::exchange(pendingInvite_, std::nullopt);
            detach(this, openInvite(invite), QStringLiteral("invite"));
        }
        if (phones_->all().size() >= 2)
            detach(this, syncOthers(), QStringLiteral("sync"));
    } catch (...) {
        late = currentExceptionTypeName();
    }
    if (late)
        qDebug().noquote() << "chat not started: " + *late;
}

QCoro::Task<void> QuillmoorAppState::wipeReusedSlotZero(std::shared_ptr<Account> account) {
    if (!env_.storedIdentity)
        co_return;
    auto reading = env_.storedIdentity(QStringLiteral("0"));
    std::optional<QString> stored;
    try {
        stored = co_await std::move(reading);
    } catch (const MlsVaultBroken&) {
        // A state that cannot be read is the vault's to handle when the chat opens it.
    }
    if (!stored)
        co_return;
    const QString storedAccount = stored->section(u':', 0, 0);
    if (storedAccount == account->sessions.current()->accountId)
        co_return;
    // Another account's history, secrets and drafts; the session and key are the new account's.
    co_await host_->wipe(QStringLiteral("0"), DeviceAccountHost::Keep::signIn);
    co_await forgetSettingsOf(QStringLiteral("0"));
}

QCoro::Task<void> QuillmoorAppState::deletePushToken(std::shared_ptr<Account> account) {
    try {
        auto deleting = host_->deletePushToken(account->tokens());
        co_await std::move(deleting);
    } catch (...) {
        // The server forgets a dead token by itself; the sign-out goes on.
    }
}

QCoro::Task<void> QuillmoorAppState::forget(QString slot) {
    if (slot != QLatin1String("0")) {
        co_await host_->wipe(slot);
        co_await forgetSettingsOf(slot);
    }
    co_await phones_->remove(slot);
    accounts_.erase(slot);
    forgetRouting(slot);
}

QCoro::Task<void> QuillmoorAppState::signOut() {
    Alive self(this, alive_);
    const QString slot = slot_;
    const std::shared_ptr<Account> account = accountFor(slot);
    const std::shared_ptr<ChatRun> chat = takeChat();
    bool last = true;
    for (const AccountSlot& entry : phones_->all())
        last = last && entry.slot == slot;
    if (chat)
        co_await chat->stop(true, last);
    else if (account->sessions.isSignedIn())
        co_await deletePushToken(account);
    chatLease_.reset();
    co_await account->sessions.signOut();
    co_await forget(slot);
    if (!self)
        co_return;
    // The shell still reads the signed-out account's tokens; it goes while the account is held.
    retireHome();
    if (phones_->all().isEmpty()) {
        slot_ = phones_->freeSlot().value_or(QStringLiteral("0"));
        toOnboarding(false);
        co_return;
    }
    setPhase(Phase::restoring);
    const QString next = phones_->all().first().slot;
    slot_ = next;
    const std::shared_ptr<Account> nextAccount = accountFor(next);
    const StartState result = co_await nextAccount->sessions.restore();
    if (!self)
        co_return;
    if (result == StartState::signedIn) {
        co_await phones_->activate(next);
        if (self)
            enter(next);
        co_return;
    }
    co_await phones_->remove(next);
    if (!self)
        co_return;
    accounts_.erase(next);
    co_await restore();
}

QCoro::Task<void> QuillmoorAppState::signOutSlot(QString slot) {
    Alive self(this, alive_);
    if (slot == slot_) {
        co_await signOut();
        co_return;
    }
    auto job = [self, slot]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        const std::shared_ptr<Account> account = self->accountFor(slot);
        const bool held = co_await account->sessions.load();
        if (held && self) {
            co_await self->deletePushToken(account);
            co_await account->sessions.signOut();
        }
        if (self)
            co_await self->forget(slot);
    };
    auto chained = exclusive_->run(std::move(job));
    co_await std::move(chained);
    if (self)
        emit changed();
}

QCoro::Task<void> QuillmoorAppState::deleted(QString slot) {
    Alive self(this, alive_);
    if (slot == slot_)
        co_await signOut();
    else
        co_await signOutSlot(slot);
    if (!self)
        co_return;
    co_await host_->wipe(slot);
    co_await forgetSettingsOf(slot);
}

QCoro::Task<void> QuillmoorAppState::switchTo(QString slot) {
    Alive self(this, alive_);
    if (!phones_->slot(slot))
        co_return;
    if (slot == slot_ && phase_ == Phase::signedIn)
        co_return;
    auto job = [self, slot]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const bool shown = co_await self->switchStep(slot);
        co_return shown;
    };
    auto chained = exclusive_->run(std::move(job));
    const bool shown = co_await std::move(chained);
    if (shown && self && phones_->slot(slot))
        say(shellTexts().accountNowIn(
            accountName(*phones_, slot, shellTexts(), TextStyles::instance().rightToLeft())));
}

QCoro::Task<bool> QuillmoorAppState::switchStep(QString slot) {
    Alive self(this, alive_);
    if (slot == slot_ && phase_ == Phase::signedIn)
        co_return false;
    const std::shared_ptr<ChatRun> old = takeChat();
    if (old) {
        const std::optional<QString> name = old->ownName();
        if (name && !name->trimmed().isEmpty())
            co_await phones_->rename(slot_, *name);
    }
    if (!self)
        co_return false;
    // The pages above the home view belong to the old account.
    navigator_->popToHome();
    emit changed();
    if (old)
        co_await old->stop(false, true);
    chatLease_.reset();
    const std::shared_ptr<Account> account = accountFor(slot);
    const StartState result = co_await account->sessions.restore();
    if (!self)
        co_return false;
    if (result == StartState::signedIn) {
        co_await phones_->activate(slot);
        if (!self)
            co_return false;
        enter(slot);
        co_return true;
    }
    co_await phones_->remove(slot);
    if (!self)
        co_return false;
    accounts_.erase(slot);
    say(shellTexts().somethingWrong());
    if (phones_->slot(slot_))
        enter(slot_);
    co_return false;
}

QObject* QuillmoorAppState::addAccountPage() const {
    return page_;
}

QCoro::Task<void> QuillmoorAppState::addAccount() {
    Alive self(this, alive_);
    const std::optional<QString> free = phones_->freeSlot();
    if (!free || page_)
        co_return;
    const QString slot = *free;
    const std::shared_ptr<Account> account = makeAccount(slot, false);
    PhoneAccounts* phones = phones_.get();
    // The page disposes of it when it goes.
    QPointer<OnboardingController> flow =
        new OnboardingController(*env_.api, account->device, account->passkeys, *env_.clock,
                                 [phones](const QString& text) { return phones->hasPhone(text); });
    keepFor(flow, account, env_.api);
    flow->go(OnboardingController::Step::welcome);
    auto* page = new AddAccountPage(flow, this);
    auto* slotDevice = new NewSlotDevice(account->device, slot);
    slotDevice->setServer(env_.servers.identity, env_.timers);
    page->setDevice(slotDevice);
    DesktopLinker* linker = nullptr;
    if (!callsHere()) {
        // Not a child: a disposed linker frees itself once its loop has stopped.
        linker =
            new DesktopLinker(account->linkService(), env_.computerName, *env_.clock, *env_.timers);
        QPointer<AddAccountPage> target = page;
        page->setLinkScreen(new DesktopLinkScreenModel(
            linker,
            [target] {
                if (target)
                    target->finish();
            },
            [] {}, false, page));
    }
    page_ = page;
    navigator_->push(QStringLiteral("addAccount"), page);
    emit changed();
    if (!page->isClosed())
        co_await qCoro(page, &AddAccountPage::closed);
    if (!self)
        co_return;
    const bool done = page->done();
    page_ = nullptr;
    navigator_->pop(page);
    // The navigator still shows the page while it slides out; it goes with the next one.
    if (closedPage_)
        closedPage_->deleteLater();
    closedPage_ = page;
    emit changed();
    // A call the flow still runs may yet sign the slot in: wait for it, so that a late session is
    // found and signed out below. No locals in the loop: GCC 12 destroys them twice.
    while (flow && flow->busy())
        co_await qCoro(flow.data(), &OnboardingController::changed);
    if (!self)
        co_return;
    std::optional<QString> proved;
    if (flow)
        proved = flow->provedWith();
    if (linker) {
        // An approval answered while the page closed still enrols: wait for the loop to end so
        // that the late session is found and signed out below.
        auto loopEnd = linker->start();
        linker->dispose();
        co_await std::move(loopEnd);
        if (!self)
            co_return;
    }
    const std::optional<Session> session = account->sessions.current();
    if (!done || !session) {
        if (session)
            co_await account->sessions.signOut();
        if (self && slot != QLatin1String("0"))
            co_await host_->wipe(slot);
        co_return;
    }
    if (phones_->ofAccount(session->accountId)) {
        co_await account->sessions.signOut();
        if (self && slot != QLatin1String("0"))
            co_await host_->wipe(slot);
        if (self)
            say(onboardingTexts().errorAccountOnPhone());
        co_return;
    }
    AccountSlot entry{slot, session->accountId, {}, proved, env_.clock->now()};
    co_await phones_->put(std::move(entry));
    if (!self)
        co_return;
    accounts_[slot] = account;
    co_await switchTo(slot);
}

bool QuillmoorAppState::gateLocked() const {
    return locked_ && phase_ == Phase::signedIn && !(chat_ && chat_->inCall());
}

void QuillmoorAppState::unlock() {
    gate_->ask();
}

// --- the app lock ----------------------------------------------------------------------------

void QuillmoorAppState::makeLockGate() {
    std::shared_ptr<DeviceAuth> auth = env_.deviceAuth;
    gate_ = std::make_unique<AppLockGate>(
        [this] { return gateLocked(); },
        [auth](QString reason) { return deviceUnlock(auth.get(), std::move(reason)); },
        [this] { clearLock(); }, &shellTexts);
    // The scope follows the call manager while a chat runs, else the settings.
    connect(scope_.get(), &AppScope::changed, gate_.get(), &AppLockGate::refresh);
}

void QuillmoorAppState::clearLock() {
    if (!locked_)
        return;
    locked_ = false;
    emit changed();
}

const BootClock& QuillmoorAppState::bootClock() const {
    static const SystemBootClock system;
    return env_.bootClock ? *env_.bootClock : system;
}

void QuillmoorAppState::lockAfterAway() {
    // Measured on the boot clock: it counts a night of suspend and ignores a wall clock set back.
    const std::chrono::microseconds away =
        hiddenAt_ ? bootClock().sinceBoot() - *hiddenAt_ : std::chrono::microseconds(0);
    hiddenAt_.reset();
    if (settings_->appLock && away > std::chrono::seconds(60) && !locked_) {
        locked_ = true;
        emit changed();
    }
}

QObject* QuillmoorAppState::lockGate() const {
    return gate_.get();
}

QObject* QuillmoorAppState::lockPrompt() const {
    return env_.lockPrompt.get();
}
