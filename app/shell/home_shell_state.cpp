/*
 * Holds the state behind the home screen: the selected tab, its texts and badges, and the models
 * for calls, reels, profile, settings and updates. Many of these are built when first needed, and
 * changed() tells the screen to read them again. start() ties the shell to the lifecycle, the
 * navigator and the link requests, while setServices() and bindChat() bring the running chat in
 * and take it out. Work that waits carries alive_ or a QPointer to learn whether the shell is
 * still there. dispose() undoes the bindings in order, at the latest from the destructor.
 */
#include "shell/home_shell_state.h"

#include "accounts/account_actions.h"
#include "business/business_runner.h"
#include "business/business_wiring.h"
#include "calls/calls_scope.h"
#include "calls/screens/call_screen_host.h"
#include "calls/screens/calls_tab_model.h"
#include "chat/chat_engine.h"
#include "chat/chat_services.h"
#include "contacts/group_links.h"
#include "contacts/open_groups.h"
#include "discover/activity/activity_screen.h"
#include "discover/discover_api.h"
#include "discover/entry_points/entry_points.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/studio.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "l10n/app_language.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/reels_notices.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "profile/edit_profile_model.h"
#include "profile/profile_card_model.h"
#include "profile/profile_source.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/public_profiles.h"
#include "settings/app_settings.h"
#include "settings/linked_device_watch.h"
#include "settings/profile_tab.h"
#include "settings/settings_blocks.h"
#include "settings/settings_wiring.h"
#include "shell/accounts_sheet.h"
#include "shell/app_environment.h"
#include "shell/app_lifecycle.h"
#include "shell/app_navigator.h"
#include "shell/reels_wiring.h"
#include "shell/share_chat_picker.h"
#include "shell/share_targets.h"
#include "shell/shell_texts.h"
#include "shell/update_prompt.h"
#include "theme/text_styles.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTimer>

namespace {

QCoro::Task<std::optional<QString>> tokenOf(AccountActions* account) {
    auto asking = account->accessToken();
    std::optional<QString> token = co_await std::move(asking);
    co_return token;
}

// The account record's "country", when it has one.
QCoro::Task<std::optional<QString>> countryOf(AccountActions* account) {
    auto asking = account->me();
    const Json me = co_await std::move(asking);
    const auto it = me.find("country");
    // A country that is missing, null or of another type reads as none, so the conversion below
    // only meets a string.
    if (it == me.end() || !it->is_string())
        co_return std::nullopt;
    co_return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<QList<AccountDevice>> devicesOf(AccountActions* account) {
    auto asking = account->devices();
    QList<AccountDevice> devices = co_await std::move(asking);
    co_return devices;
}

} // namespace

namespace {

// The running chat's own profile, as the settings card reads it.
class EngineProfileSource final : public ProfileSource {
public:
    explicit EngineProfileSource(ChatEngine& engine)
        : engine_(&engine) {
        connect(&engine, &ChatEngine::changed, this, &ProfileSource::changed);
    }
    QString accountId() const override { return engine_ ? engine_->accountId() : QString(); }
    std::optional<Profile> ownProfile() const override {
        return engine_ ? engine_->profileOf(engine_->accountId()) : std::nullopt;
    }
    std::optional<QString> username() const override {
        return engine_ ? engine_->usernameOf(engine_->accountId()) : std::nullopt;
    }

private:
    // Turns null when the engine goes first; the reads above then answer empty.
    QPointer<ChatEngine> engine_;
};

HomeShellState::Parts partsOf(QString slot, QString label) {
    HomeShellState::Parts parts;
    parts.slot = std::move(slot);
    parts.label = std::move(label);
    return parts;
}

} // namespace

HomeShellState::HomeShellState(QString slot, QString label, QObject* parent)
    : HomeShellState(partsOf(std::move(slot), std::move(label)), parent) {}

// Members are initialised in the order the class declares them: slot_ and label_ have to come
// before parts_, which moves the parts away, and lifecycle_ after it.
HomeShellState::HomeShellState(Parts parts, QObject* parent)
    : QObject(parent)
    , slot_(parts.slot)
    , label_(parts.label)
    , parts_(std::move(parts))
    , lifecycle_(parts_.lifecycle)
    , sheets_(std::make_shared<ReelSheetHost>()) {
    // The tab labels, titles and prompts are read again in the new language.
    connect(&AppLanguage::instance(), &AppLanguage::changed, this, &HomeShellState::changed);
    // The fallback for the places that need settings when none were handed in, such as the
    // full-screen question and the reels activity.
    if (!parts_.settings)
        ownSettings_ = std::make_unique<AppSettings>();
    if (!parts_.messagingClient)
        parts_.messagingClient = [] { return ChatServices::currentMessagingApi(); };
    if (!parts_.canRingFullScreen)
        parts_.canRingFullScreen = [] { return canRingFullScreen(); };
    business_ =
        parts_.businessRunner
            ? parts_.businessRunner(this)
            : makeBusinessRunner(BusinessWiring{slot_, parts_.identityBase, parts_.messagingBase,
                                                parts_.account, parts_.clock, parts_.timers},
                                 this);
    // Without a source or a clock update_ stays null, and checkUpdate() does nothing.
    if (parts_.updateSource && parts_.clock)
        update_ = new UpdatePrompt(parts_.updateSource, *parts_.clock, this);
    // Needed before the constructor ends: setIndex(), tabBadges() and tabTooltips() use missed_
    // without a null check.
    watchMissedCalls();
    if (parts_.phones && parts_.showAccounts)
        accountRow_ =
            new AccountRowModel(*parts_.phones, shellTexts(), TextStyles::instance().rightToLeft(),
                                parts_.showAccounts, this);
}

QObject* HomeShellState::accountRow() const {
    return accountRow_;
}

QObject* HomeShellState::profileCard() const {
    return profileCard_;
}

// Replaces the card for the current run, or leaves none when no chat runs or the shell is
// disposed. setServices() calls it before it emits changed(), which the deferred deletion below
// relies on.
void HomeShellState::makeProfileCard() {
    // The screen lets go of the old card at the change signal that follows; it goes after.
    if (ProfileCardModel* old = std::exchange(profileCard_, nullptr))
        old->deleteLater();
    ChatEngine* engine = services_ && !disposed_ ? services_->engine() : nullptr;
    if (!engine)
        return;
    auto* source = new EngineProfileSource(*engine);
    profileCard_ = new ProfileCardModel(
        source, [this] { editProfile(); }, &shellTexts(), this);
    // The source has to exist before the card that takes it, so it starts without a parent and is
    // given to the card here, to go with it.
    source->setParent(profileCard_);
}

void HomeShellState::editProfile() {
    ChatEngine* engine = services_ ? services_->engine() : nullptr;
    // The kind of the top page is checked so that a second press does not push a second editor
    // over the first.
    if (!engine || !parts_.navigator || parts_.navigator->topKind() == u"editProfile")
        return;
    // The page can outlast both the engine and the navigator, so its callbacks hold them weakly
    // and check them when they run.
    QPointer<ChatEngine> held(engine);
    QPointer<AppNavigator> navigator(parts_.navigator);
    EditProfileModel::Inputs in;
    in.accountId = engine->accountId();
    in.start = engine->profileOf(engine->accountId());
    in.setMyProfile = [held](Profile profile) -> QCoro::Task<void> {
        if (!held)
            co_return;
        auto saving = held->setMyProfile(std::move(profile));
        co_await std::move(saving);
    };
    in.say = parts_.say;
    in.clock = parts_.clock;
    in.texts = &shellTexts();
    auto* model = new EditProfileModel(std::move(in));
    QPointer<QObject> page(model);
    model->setClose([navigator, page] {
        if (navigator && page)
            navigator->pop(page);
    });
    parts_.navigator->push(QStringLiteral("editProfile"), model, true);
}

void HomeShellState::holdTab(int index) {
    if (index == profile && parts_.showAccounts)
        parts_.showAccounts();
}

QObject* HomeShellState::businessObject() const {
    return business_;
}

QObject* HomeShellState::updatePrompt() const {
    return update_;
}

void HomeShellState::checkUpdate() {
    if (!update_ || disposed_)
        return;
    QPointer<UpdatePrompt> prompt(update_);
    // The prompt goes in as an argument, not a capture: the lambda is a temporary that is gone
    // after this statement, while a parameter stays in the coroutine's frame across the wait.
    detach(
        this,
        [](QPointer<UpdatePrompt> asked) -> QCoro::Task<void> {
            if (!asked)
                co_return;
            auto checking = asked->check();
            co_await std::move(checking);
        }(prompt),
        QStringLiteral("update check"));
}

// Sleeps before it asks, since start() has already queued the first check. The flag is shared
// because the sleep may end after the shell has gone; dispose() sets it to false, and it is read
// after each sleep before the shell is touched.
QCoro::Task<void> HomeShellState::checkUpdatesEvery(std::shared_ptr<bool> running) {
    Timers* timers = parts_.timers;
    // Outside the loop: GCC 12 destroys loop locals of a coroutine twice.
    std::optional<QCoro::Task<void>> waiting;
    while (*running) {
        waiting.emplace(timers->sleep(kUpdateEvery));
        co_await std::move(*waiting);
        if (*running)
            checkUpdate();
    }
}

QObject* HomeShellState::callsTabObject() const {
    return callsTab_.get();
}

void HomeShellState::makeCallsTab() {
    // The screen lets go of the old tab when the shell notifies; the tab goes after that.
    if (callsTab_)
        callsTab_.release()->deleteLater();
    // Without a running chat, its call log or a clock there is no calls tab, and callsTabObject()
    // answers null.
    if (!services_ || !services_->callLog() || !parts_.clock)
        return;
    CallsTabChat chat = callsTabChatOf(services_->engine());
    chat.openChat = parts_.openChat;
    CallsContext context;
    // The host's showSnack is read at each call, so one set after the tab was made is used, and an
    // empty one is skipped.
    context.showSnack = [](const QString& text) {
        CallScreenHost& host = CallScreenHost::instance();
        if (host.context.showSnack)
            host.context.showSnack(text);
    };
    context.texts = []() -> const CallsL10n& { return CallScreenHost::instance().texts(); };
    callsTab_ = std::make_unique<CallsTabModel>(services_->callLog(), std::move(chat),
                                                services_->callManager(), services_->engine(),
                                                std::move(context), *parts_.clock);
}

// Starts a new count over the current run's call log, null when no chat runs. Replacing missed_
// destroys the old counter and its connection with it, so setServices() can call this for every
// new run.
void HomeShellState::watchMissedCalls() {
    missed_ =
        std::make_unique<MissedCalls>(services_ ? services_->callLog() : nullptr, index_ == calls);
    connect(missed_.get(), &MissedCalls::changed, this, [this] {
        emit changed();
        // Seen once a frame has shown them with the calls tab selected.
        if (index_ == calls)
            afterFrame([this] { missed_->afterFrame(); });
    });
    // With the calls tab already selected, no change signal need come first, so the step that
    // marks the calls as seen is queued here as well.
    if (index_ == calls)
        afterFrame([this] { missed_->afterFrame(); });
}

HomeShellState::~HomeShellState() {
    dispose();
}

void HomeShellState::dispose() {
    if (disposed_)
        return;
    // Set before anything else is undone: the steps below emit changed() and call into objects
    // that may lead back here, and makeReelsTab() refuses to build once this is true. The two
    // flags after it stop the update loop and the queued steps.
    disposed_ = true;
    *updateTimer_ = false;
    *alive_ = false;
    // Takes the share and profile hooks away while the targets they point to still exist.
    bindChat(nullptr);
    // The token is swapped for 0 as it is used, so it is detached once, and 0 stands for not
    // attached.
    if (reelsToken_)
        reelsInbox().detach(std::exchange(reelsToken_, 0));
    disconnect(&profileLinkRequests(), nullptr, this, nullptr);
    disconnect(&groupLinkRequests(), nullptr, this, nullptr);
    if (auto unbind = std::exchange(unbindReelsProfile_, nullptr))
        unbind();
    if (lifecycle_)
        disconnect(lifecycle_, nullptr, this, nullptr);
    if (reels_)
        reels_->dispose();
    if (parts_.navigator)
        disconnect(parts_.navigator, nullptr, this, nullptr);
    if (reelsTab_) {
        // The screen lets go of the feed before it goes; the client stays until then.
        ReelsTab* tab = reelsTab_.release();
        tab->setSuspended(true);
        // release() has already emptied reelsTab_, so a screen that reads reelsTabObject() on this
        // signal gets null and drops the feed before the deferred deletion.
        emit changed();
        // The slot has nothing to do; its capture shares ownership of the client for as long as
        // the connection lasts.
        connect(tab, &QObject::destroyed, [keep = discover_] {});
        tab->deleteLater();
    }
    // After the tab, whose pages may still show its sheets.
    if (reelsWiring_)
        reelsWiring_.release()->deleteLater();
    // The runner stops its controller as it goes.
    delete std::exchange(business_, nullptr);
}

// Runs the step on a later turn of the event loop. The timer's context covers a shell that has
// been destroyed; the alive flag covers the time between dispose() and the destructor, when the
// object exists but the step must no longer run.
void HomeShellState::afterFrame(std::function<void()> step) {
    std::shared_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [alive, step = std::move(step)] {
        if (*alive)
            step();
    });
}

// Works once, and not at all after dispose(). The first checks are queued rather than run here, so
// the caller gets control back before any prompt can appear.
void HomeShellState::start() {
    if (started_ || disposed_)
        return;
    started_ = true;
    afterFrame([this] { checkLinked(); });
    afterFrame([this] { detach(this, askFullScreen(), QStringLiteral("full-screen question")); });
    afterFrame([this] { checkUpdate(); });
    // None under the harness: its runs have no update source to ask either.
    if (update_ && parts_.timers && !callsHere())
        detach(this, checkUpdatesEvery(updateTimer_), QStringLiteral("update checks"));
    if (lifecycle_) {
        // Coming back to the front repeats the checks of the start, apart from the full-screen
        // question, and lets the reels run again if nothing else holds them.
        connect(lifecycle_, &AppLifecycle::show, this, [this] {
            checkLinked();
            checkUpdate();
            checkReels();
            suspendReels();
        });
        connect(lifecycle_, &AppLifecycle::hide, this, &HomeShellState::suspendReels);
    }
    // A page pushed over the tabs covers the feed, so the suspension is worked out again whenever
    // the navigator changes.
    if (parts_.navigator)
        connect(parts_.navigator, &AppNavigator::changed, this, &HomeShellState::suspendReels);
    if (parts_.settings && discover())
        unbindReelsProfile_ = bindReelsProfile(*discover(), *parts_.settings);
    connect(&profileLinkRequests(), &ProfileLinkRequests::changed, this,
            &HomeShellState::onProfileLink);
    // A link that came in before the connection above sent its signal unheard, so whatever is
    // pending is looked at once here.
    afterFrame([this] { onProfileLink(); });
    std::shared_ptr<bool> alive = alive_;
    reelsToken_ = reelsInbox().attach([this, alive](const NoticeAction& action) {
        if (*alive)
            onReels(action);
    });
    checkReels();
}

void HomeShellState::setServices(ChatRun* services) {
    // True only when going from no run to a run. From none to A, both flags are true; from A to B,
    // or from A to none, only changedRun is; handing in A again sets neither.
    const bool arrived = services && !services_;
    const bool changedRun = services != services_;
    services_ = services;
    if (business_ && !disposed_)
        business_->setServices(services);
    if (changedRun) {
        watchMissedCalls();
        makeCallsTab();
        makeProfileCard();
        emit changed();
    }
    if (!arrived || disposed_)
        return;
    // Dropped before connecting again, or a chat that stops and comes back would leave two
    // connections, and each link would be handled twice.
    disconnect(&groupLinkRequests(), nullptr, this, nullptr);
    connect(&groupLinkRequests(), &GroupLinkRequests::changed, this, &HomeShellState::onGroupLink);
    // Picks up a link that was left pending because no chat was running when it came.
    afterFrame([this] { onGroupLink(); });
    // Before the start this is left to start(), which makes the same check itself.
    if (started_)
        checkReels();
}

// Builds the client on first use and answers null while there is no account. It is held by a
// shared pointer so that pages and calls still out can keep it beyond the shell; its callbacks
// therefore capture the account and the alive flag, not the shell.
DiscoverApi* HomeShellState::discover() {
    if (discover_ || !parts_.account)
        return discover_.get();
    AccountActions* account = parts_.account;
    // The client may outlive the shell (a page sliding out, a reels check still out); the
    // account is only reached while the shell lives.
    const std::shared_ptr<bool> alive = alive_;
    discover_ =
        std::make_shared<DiscoverApi>(parts_.mediaBase + QStringLiteral("/discover"),
                                      [account, alive]() -> QCoro::Task<std::optional<QString>> {
                                          if (!*alive)
                                              co_return std::nullopt;
                                          auto asking = tokenOf(account);
                                          std::optional<QString> token = co_await std::move(asking);
                                          co_return token;
                                      });
    discover_->countryLookup = [account, alive]() -> QCoro::Task<std::optional<QString>> {
        if (!*alive)
            co_return std::nullopt;
        auto asking = countryOf(account);
        std::optional<QString> country = co_await std::move(asking);
        co_return country;
    };
    return discover_.get();
}

// Built on first use, and null without an account, since it works over the discover client. The
// settings and notices go in as callbacks; the notices are looked up at each call because the run
// can change.
ReelsActivity* HomeShellState::reelsActivity() {
    if (reels_ || !discover())
        return reels_;
    AppSettings* settings = parts_.settings ? parts_.settings : ownSettings_.get();
    reels_ = new ReelsActivity(
        *discover(), [settings] { return settings; },
        [this] { return services_ ? services_->notices() : nullptr; }, slot_, this);
    reels_->keepWhileChecking(discover_);
    connect(reels_, &ReelsActivity::changed, this, &HomeShellState::changed);
    // In front, the tab's count is enough: notices only for a hidden window.
    QPointer<AppLifecycle> lifecycle = lifecycle_;
    // Without a lifecycle this answers false, the same as for a hidden window.
    reels_->onScreen = [lifecycle] { return lifecycle && !lifecycle->isHidden(); };
    return reels_;
}

// Needs an account and a clock. Only the call that builds the watch emits changed(); later calls
// just return it.
LinkedDeviceWatch* HomeShellState::linked() {
    if (linked_ || !parts_.account || !parts_.clock)
        return linked_.get();
    AccountActions* account = parts_.account;
    linked_ = std::make_unique<LinkedDeviceWatch>([account] { return devicesOf(account); },
                                                  SecureSeenStore(slot_, parts_.secure), slot_,
                                                  *parts_.clock, &shellTexts);
    // The shell's dialog binds to the watch from now on.
    emit changed();
    return linked_.get();
}

void HomeShellState::onProfileLink() {
    const QString handle = profileLinkRequests().pending();
    // With no navigator or client the handle stays pending, so a later call can still open it.
    if (handle.isEmpty() || !parts_.navigator || !discover())
        return;
    // Taken before the page is opened, so that another change signal finds nothing pending and
    // does not open the same profile twice.
    profileLinkRequests().setPending(QString());
    openPublicProfile(handle);
}

void HomeShellState::openPublicProfile(const QString& handle) {
    if (handle.isEmpty() || !parts_.navigator || !discover())
        return;
    ProfilesEnv env;
    env.discover = discover();
    env.navigator = parts_.navigator;
    env.snack = parts_.say;
    env.webBase = parts_.webBase;
    QPointer<HomeShellState> self(this);
    env.openReels = [self](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
        // The viewer's wiring comes with the reels area, which may not have been shown yet.
        if (self && !self->reelsWiring_)
            self->makeReelsTab();
        if (!self || !self->reelsWiring_)
            co_return;
        auto watching =
            self->reelsWiring_->watchReels(std::move(reels), index, QStringLiteral("profile"));
        co_await std::move(watching);
    };
    auto* screen = new PublicProfileScreen(std::move(env), handle);
    // The page may still slide out after the shell has gone.
    std::shared_ptr<DiscoverApi> keep = discover_;
    connect(screen, &QObject::destroyed, [keep] {});
    parts_.navigator->push(QStringLiteral("publicProfile"), screen, true);
}

void HomeShellState::onGroupLink() {
    const std::optional<QString> token = groupLinkRequests().pending();
    // The token stays pending until a chat runs and its messaging client is there; setServices()
    // queues another look when a run arrives.
    if (!token || !services_ || !parts_.messagingClient())
        return;
    groupLinkRequests().setPending(std::nullopt);
    detach(this, joinByLink(*token), QStringLiteral("group link"));
}

QCoro::Task<void> HomeShellState::joinByLink(QString token) {
    std::shared_ptr<bool> alive = alive_;
    bool joined = false;
    // Three ways to join, in this order: a joinGroup handed in with the parts, then the sheet on
    // the navigator if a chat screen is bound, and otherwise the dialog of showJoinGroup().
    if (parts_.joinGroup) {
        auto joining = parts_.joinGroup(token);
        joined = co_await std::move(joining);
    } else if (parts_.navigator && chatScreen_) {
        auto joining = joinSheet(std::move(token));
        joined = co_await std::move(joining);
    } else {
        // Held in a local because the dialog takes the client by reference and the wait below
        // outlasts this statement.
        const std::shared_ptr<HttpMessagingApi> client = parts_.messagingClient();
        ChatEngine* engine = services_ ? services_->engine() : nullptr;
        auto joining = showJoinGroup(this, *client, engine, token);
        joined = co_await std::move(joining);
    }
    // The shell may have gone while the join was open, so the flag is read before the tab is
    // switched.
    if (joined && *alive)
        setIndex(chats);
}

QCoro::Task<bool> HomeShellState::joinSheet(QString token) {
    // Shared between the sheet's callback and this coroutine, which reads it after the sheet has
    // finished.
    auto joined = std::make_shared<bool>(false);
    auto* sheet = new JoinGroupSheetModel(
        parts_.messagingClient(), chatScreen_, AppLanguage::instance().context(),
        [joined](const QString&) { *joined = true; }, std::move(token), std::nullopt);
    QPointer<AppNavigator> navigator(parts_.navigator);
    const std::function<void(const QString&)> say = parts_.say;
    connect(sheet, &JoinGroupSheetModel::snackChanged, sheet, [sheet, say] {
        if (say && !sheet->snack().isEmpty())
            say(sheet->snack());
    });
    // Dismissed once the waiting below has resumed: the navigator deletes the model then.
    connect(
        sheet, &JoinGroupSheetModel::finished, sheet,
        [navigator, sheet] {
            if (navigator)
                navigator->dismiss(sheet);
        },
        Qt::QueuedConnection);
    navigator->present(QStringLiteral("joinSheet"), sheet, true);
    detach(sheet, sheet->load(), QStringLiteral("join sheet preview"));
    co_await qCoro(sheet, &JoinGroupSheetModel::finished);
    // The finished signal alone does not mean joined: only the callback above sets this to true.
    co_return *joined;
}

// A "wake_reels" job only refreshes the activity. Any other action is read as a place to open; a
// missing target is parsed as an empty string, and what does not parse is dropped.
void HomeShellState::onReels(const NoticeAction& action) {
    if (action.job == QLatin1String("wake_reels")) {
        if (reelsActivity())
            detach(this, reelsActivity()->refresh(), QStringLiteral("reels refresh"));
        return;
    }
    const std::optional<ReelsTarget> target = ReelsTarget::parse(action.target.value_or(QString()));
    if (target)
        detach(this, openReels(*target), QStringLiteral("reels target"));
}

QCoro::Task<void> HomeShellState::openReels(ReelsTarget target) {
    std::shared_ptr<bool> alive = alive_;
    DiscoverApi* client = discover();
    if (!client)
        co_return;
    // Keeps the client alive through the switch below, during which the shell may go and release
    // its own reference.
    std::shared_ptr<DiscoverApi> keep = discover_;
    // An empty profile, or the one the client already acts as, needs no switch. Otherwise the
    // switch is awaited first, so that the target opens under the new profile.
    if (!target.actingProfile.isEmpty() && client->profileId() != target.actingProfile) {
        auto switching = client->actAs(target.actingProfile);
        co_await std::move(switching);
    }
    if (!*alive)
        co_return;
    // The screens it opens come with the reels area, which may not have been shown yet.
    makeReelsTab();
    if (!reelsWiring_)
        co_return;
    auto opening = reelsWiring_->openTarget(target, reelsActivity(), this);
    co_await std::move(opening);
    // The target may have been open for a while, so the shell is checked again before its activity
    // is refreshed.
    if (*alive && reelsActivity())
        co_await reelsActivity()->refresh();
}

// Called from start() as well as setServices(), since the chat can arrive before or after the
// start. Without a run it does nothing.
void HomeShellState::checkReels() {
    if (services_ && reelsActivity())
        detach(this, reelsActivity()->refresh(), QStringLiteral("reels check"));
}

QObject* HomeShellState::linkedWatch() const {
    return linked_.get();
}

void HomeShellState::checkLinked() {
    LinkedDeviceWatch* watch = linked();
    if (!watch)
        return;
    QPointer<HomeShellState> self(this);
    // May be called long after the check began, so the shell is reached through a QPointer.
    // Without an account there is no settings wiring, and nothing opens.
    auto openDevices = [self] {
        if (SettingsWiring* wiring = self ? self->settingsWiring() : nullptr)
            detach(wiring, wiring->open(QStringLiteral("devices")), QStringLiteral("devices"));
    };
    detach(this, watch->check(this, std::move(openDevices)), QStringLiteral("linked devices"));
}

QCoro::Task<void> HomeShellState::askFullScreen() {
    std::shared_ptr<bool> alive = alive_;
    AppSettings* settings = parts_.settings ? parts_.settings : ownSettings_.get();
    // Nothing is asked if the question was answered before or the device can already ring full
    // screen.
    if (settings->fullScreenAsked || parts_.canRingFullScreen())
        co_return;
    fullScreenPrompt_ = true;
    emit changed();
    // Suspends until answerFullScreen() emits the answer, which it does only while the prompt is
    // up.
    const bool turnOn = co_await qCoro(this, &HomeShellState::fullScreenAnswered);
    if (!*alive)
        co_return;
    fullScreenPrompt_ = false;
    emit changed();
    // Recorded for either answer, so choosing "later" also keeps the question from coming back at
    // the next start.
    std::function<void(AppSettings&)> asked = [](AppSettings& s) { s.fullScreenAsked = true; };
    auto saving = settings->update(std::move(asked));
    co_await std::move(saving);
    if (turnOn)
        co_await openFullScreenSettings();
}

void HomeShellState::answerFullScreen(bool turnOn) {
    if (fullScreenPrompt_)
        emit fullScreenAnswered(turnOn);
}

QString HomeShellState::fullScreenTitle() const {
    return shellTexts().fullScreenPromptTitle();
}

QString HomeShellState::fullScreenText() const {
    return shellTexts().fullScreenPromptText();
}

QString HomeShellState::fullScreenLater() const {
    return shellTexts().later();
}

QString HomeShellState::fullScreenTurnOn() const {
    return shellTexts().turnOn();
}

void HomeShellState::bindChat(ChatScreenEngine* engine, ProfileMessaging messaging) {
    chatScreen_ = engine;
    if (!engine) {
        // The hooks are shared, so each is cleared only if this shell still holds it, and before
        // the objects they point to are destroyed below.
        shareToChatHook().clearIfHeldBy(this);
        shareTargetsHook().clearIfHeldBy(this);
        profileMessagingHook().clearIfHeldBy(this);
        shareTargets_.reset();
        profileMessaging_.reset();
        return;
    }
    shareTargets_ = std::make_unique<ShareTargets>(*engine);
    profileMessaging_ = std::make_unique<ProfileMessaging>(std::move(messaging));
    profileMessagingHook().install(this, profileMessaging_.get());
    // The hook is reachable from outside the shell and must not keep the sheets alive, so it takes
    // them weakly and answers false once they are gone.
    std::weak_ptr<ReelSheetHost> host = sheets_;
    ShareTargets* targets = shareTargets_.get();
    shareToChatHook().install(this, [host, targets](QString text) -> QCoro::Task<bool> {
        const std::shared_ptr<ReelSheetHost> sheets = host.lock();
        // The hook goes with the targets, so they are there while it is installed.
        if (!sheets || shareTargetsHook().value() != targets)
            co_return false;
        auto picking = pickChatAndShare(*sheets, *targets, inAppLanguage(&lookupDiscoverL10n),
                                        std::move(text));
        co_return co_await std::move(picking);
    });
    shareTargetsHook().install(this, targets);
}

// An index outside the tabs, or the one already selected, changes nothing and emits nothing. The
// first visit to the reels tab also builds the reels area; later visits find it there.
void HomeShellState::setIndex(int index) {
    if (index < chats || index > profile || index == index_)
        return;
    index_ = index;
    missed_->setCallsTabSelected(index_ == calls);
    if (index_ == reels)
        makeReelsTab();
    suspendReels();
    emit changed();
}

QObject* HomeShellState::reelsTabObject() const {
    return reelsTab_.get();
}

QObject* HomeShellState::sheetsObject() const {
    return sheets_.get();
}

// Builds the wiring and the feed once. It can also decline, after dispose() or without a clock,
// timers or an account, so callers that need reelsWiring_ have to test it again afterwards.
void HomeShellState::makeReelsTab() {
    if (reelsTab_ || disposed_ || !parts_.clock || !parts_.timers || !discover())
        return;
    QPointer<HomeShellState> self(this);
    ReelsWiring::Parts wiring;
    wiring.navigator = parts_.navigator;
    wiring.client = discover_;
    wiring.clock = parts_.clock;
    wiring.timers = parts_.timers;
    wiring.say = parts_.say;
    wiring.snacks = parts_.snacks;
    wiring.openProfile = [self](const QString& handle) {
        if (self)
            self->openPublicProfile(handle);
    };
    wiring.players = parts_.reelPlayers;
    wiring.webBase = parts_.webBase;
    wiring.sheets = sheets_;
    wiring.lifecycle = parts_.lifecycle;
    wiring.showAccounts = parts_.showAccounts;
    // Comes before the tab, whose page context is taken from it.
    reelsWiring_ = std::make_unique<ReelsWiring>(std::move(wiring));
    reelsTab_ =
        std::make_unique<ReelsTab>(reelsWiring_->pageContext(QString()),
                                   AppLanguage::instance().locale().language, parts_.reelPlayers);
    reelsWiring_->wireTab(*reelsTab_);
    // Has to come before start(): links and settings also build this area while another tab is
    // selected, and the feed must then begin suspended.
    suspendReels();
    reelsTab_->start();
}

void HomeShellState::suspendReels() {
    if (!reelsTab_)
        return;
    const bool hidden = lifecycle_ && lifecycle_->isHidden();
    const bool covered = parts_.navigator && parts_.navigator->depth() > 0;
    // The feed runs only while its tab is selected, the window shows and no page lies over it. The
    // wiring's pages ignore the depth: with one page pushed in a visible window, the depth is 1,
    // the feed is suspended and the pages are not.
    reelsTab_->setSuspended(index_ != reels || hidden || covered || disposed_);
    if (reelsWiring_)
        reelsWiring_->suspendPages(hidden || disposed_);
}

// The order here, and in the labels, icons and badges below, has to match the tab constants:
// tabTooltips() writes to tips[calls], and emptyIcon() picks by index_.
QStringList HomeShellState::tabKeys() const {
    return {"tab-chats", "tab-calls", "tab-reels", "tab-profile"};
}

QStringList HomeShellState::tabLabels() const {
    const ShellL10n& t = shellTexts();
    // "Reels" is a fixed word in every language.
    return {t.tabChats(), t.tabCalls(), QStringLiteral("Reels"), t.tabProfile()};
}

QStringList HomeShellState::tabIcons() const {
    return {"chats", "calls", "reels", "profile"};
}

QStringList HomeShellState::tabBadges() const {
    const int missed = missed_->count();
    // Reads reels_ directly instead of calling reelsActivity(), so drawing the badges does not
    // build the client; until it exists the count is 0. The count goes on the profile tab, and the
    // reels tab has no badge. With 3 missed calls the second entry is "3", with none it is empty.
    const int unseen = reels_ ? reels_->unseen() : 0;
    // Missed calls in plain digits; the activity capped.
    return {QString(), missed > 0 ? QString::number(missed) : QString(), QString(),
            badgeCount(unseen)};
}

// The tips are the labels, except that the calls tab names its missed calls while there are some.
QStringList HomeShellState::tabTooltips() const {
    QStringList tips = tabLabels();
    const int missed = missed_->count();
    if (missed > 0) {
        tips[calls] = inAppLanguage(&lookupCallsL10n).callsTabMissed(missed);
    }
    return tips;
}

// Only the calls tab has its own title here; every other index gets the one of the chats.
QString HomeShellState::appBarTitle() const {
    return index_ == calls ? shellTexts().tabCalls() : shellTexts().tabChats();
}

QString HomeShellState::emptyText() const {
    switch (index_) {
    case chats:
        return shellTexts().emptyChats();
    case calls:
        return shellTexts().emptyCalls();
    case reels:
        return shellTexts().emptyReels();
    default:
        return {};
    }
}

QString HomeShellState::emptyIcon() const {
    return tabIcons().value(index_);
}

void HomeShellState::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    emit changed();
}

void HomeShellState::setChatTab(QObject* tab) {
    if (tab == chatTab_)
        return;
    // Cuts the old tab off, so that its later signals no longer reach the shell.
    if (chatTab_)
        disconnect(chatTab_, nullptr, this, nullptr);
    chatTab_ = tab;
    // The tab tells when a screen covers it; the shell only knows it by its property.
    if (tab) {
        const QMetaObject* meta = tab->metaObject();
        // The index is -1 when the tab has no such property, and then nothing is connected.
        // Otherwise its notify signal is tied to the shell's changed(), found by name, so the
        // screen reads chatCovering() again.
        const int index = meta->indexOfProperty("covering");
        if (index >= 0 && meta->property(index).hasNotifySignal())
            connect(tab, meta->property(index).notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfSignal("changed()")));
    }
    emit changed();
}

// True only if the chats tab was selected and its own goBack reported a step. If the tab has no
// such invokable method the call fails and the answer stays false, as it does on the other tabs.
bool HomeShellState::goBack() {
    bool went = false;
    if (index_ == chats && chatTab_)
        QMetaObject::invokeMethod(chatTab_.data(), "goBack", Q_RETURN_ARG(bool, went));
    return went;
}

// Built on first use and then kept, and null without an account. The engine goes in as a callback
// because the run can change afterwards, while the client and the activity are taken as they are
// now.
SettingsWiring* HomeShellState::settingsWiring() {
    if (settings_ || !parts_.account)
        return settings_;
    SettingsWiring::Context ctx;
    ctx.settings = parts_.settings ? parts_.settings : ownSettings_.get();
    ctx.account = parts_.account;
    ctx.engine = [this] { return services_ ? services_->engine() : nullptr; };
    ctx.discover = discover();
    ctx.activity = reelsActivity();
    QPointer<HomeShellState> self(this);
    ctx.activityPage = [self]() -> QObject* {
        if (self)
            self->makeReelsTab();
        // Tested again after the build, which may have declined; there is then no activity page to
        // give.
        if (!self || !self->reelsWiring_)
            return nullptr;
        return self->reelsWiring_->makeActivity(self->reelsActivity());
    };
    ctx.navigator = parts_.navigator;
    ctx.say = parts_.say;
    ctx.signOut = parts_.signOut;
    ctx.showAccounts = parts_.showAccounts;
    ctx.deviceAuth = parts_.deviceAuth;
    ctx.clock = parts_.clock;
    ctx.webBase = parts_.webBase;
    ctx.lifecycle = parts_.lifecycle;
    ctx.backup = parts_.backup;
    // The studio and saved reels come with the reels area, which may not have been shown yet.
    ctx.makeStudio = [self](PublicProfile profile, std::function<void()> noProfile,
                            QObject* parent) -> QObject* {
        if (self && !self->reelsWiring_)
            self->makeReelsTab();
        if (!self || !self->reelsWiring_)
            return nullptr;
        return self->reelsWiring_->makeStudio(std::move(profile), std::move(noProfile), parent);
    };
    ctx.openDiscover = [self](QString kind) -> QCoro::Task<void> {
        if (self && !self->reelsWiring_)
            self->makeReelsTab();
        // The client is tested along with the wiring because the studio branch dereferences it.
        if (!self || !self->reelsWiring_ || !self->discover())
            co_return;
        // Held weakly, as dispose() can delete the wiring while a page is still opening.
        QPointer<ReelsWiring> wiring = self->reelsWiring_.get();
        if (kind == QLatin1String("studio")) {
            auto opening = openStudio(wiring->entryContext(), *self->discover());
            co_await std::move(opening);
        } else {
            auto opening = wiring->openEntryPage(kind, DiscoverMe{});
            co_await std::move(opening);
        }
    };
    settings_ = new SettingsWiring(std::move(ctx), this);
    return settings_;
}

// Reading this builds the settings wiring the first time, and with it the client and the activity
// it takes.
QObject* HomeShellState::profileTab() {
    SettingsWiring* wiring = settingsWiring();
    return wiring ? wiring->profileTab() : nullptr;
}

bool HomeShellState::chatCovering() const {
    // A tab without the property gives an invalid value, which toBool() reads as false.
    return index_ == chats && chatTab_ && chatTab_->property("covering").toBool();
}
