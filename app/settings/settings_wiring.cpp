/*
 * Turns a page kind, a plain string, into a page object and lets the caller wait until that page
 * has left the navigator. open() first offers the studio and the saved reels to the context's own
 * opener, then asks pageFor(), whose chain of tests ends in a titled placeholder, and pushes the
 * result. Pages reach back through callbacks that hold the wiring by QPointer, so a callback that
 * outlives it does nothing or answers with a refusal or an empty value. Account, Discover and
 * engine are seen through adapters owned here, and the engine's adapter is replaced when the
 * running engine changes.
 */
#include "settings/settings_wiring.h"

#include "accounts/account_actions.h"
#include "api/api_error.h"
#include "backup/backup_key_setup_page.h"
#include "backup/backup_service.h"
#include "backup/chat_backup_page.h"
#include "backup/restore_page.h"
#include "chat/chat_engine.h"
#include "contacts/my_qr_model.h"
#include "discover/ads/ads_settings_page.h"
#include "discover/comments/blocked_words_screen.h"
#include "discover/comments/community_rules_screen.h"
#include "discover/discover_api.h"
#include "l10n/ads/ads_l10n.h"
#include "l10n/app_language.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/locale_scope.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/reels_notices.h"
#include "platform/detach.h"
#include "profiles_public/call_hours.h"
#include "profiles_public/owner_pages.h"
#include "scanner/frame_source.h"
#include "settings/account_page.h"
#include "settings/app_settings.h"
#include "settings/authenticator_setup_screen.h"
#include "settings/device_auth.h"
#include "settings/devices_page.h"
#include "settings/link_computer_screen.h"
#include "settings/notifications_page.h"
#include "settings/privacy_page.h"
#include "settings/profile_tab.h"
#include "settings/protection_page.h"
#include "settings/settings_account.h"
#include "settings/settings_blocks.h"
#include "settings/settings_discover.h"
#include "settings/settings_discover_client.h"
#include "settings/settings_engine.h"
#include "settings/settings_home.h"
#include "settings/settings_pages.h"
#include "settings/username_dialog.h"
#include "shell/app_navigator.h"
#include "shell/licences.h"

#include <QCoro/QCoroTask>

namespace {

// Without a Discover client every settings call fails as unreachable, which the pages show as
// their offline forms.
class UnreachableDiscover final : public SettingsDiscover {
public:
    QCoro::Task<SettingsDiscoverMe> me() override {
        throw ApiError::network();
        // The unreachable co_return makes the body a coroutine. Without it the exception would
        // leave the call itself; with it the task keeps the exception and throws it where the
        // caller awaits. The methods below rely on the same thing.
        co_return {};
    }
    QCoro::Task<void> setSearchable(bool) override {
        throw ApiError::network();
        co_return;
    }
    QCoro::Task<QStringList> notificationSettings() override {
        throw ApiError::network();
        co_return {};
    }
    QCoro::Task<QStringList> setNotificationsOff(QStringList) override {
        throw ApiError::network();
        co_return {};
    }
    QCoro::Task<bool> profileViewsOn() override {
        throw ApiError::network();
        co_return false;
    }
};

} // namespace

SettingsWiring::SettingsWiring(Context context, QObject* parent)
    : QObject(parent)
    , ctx_(std::move(context)) {
    // Without an account account_ stays null, and the home and privacy pages are handed that null
    // pointer.
    if (ctx_.account)
        account_ = settingsAccountOf(*ctx_.account);
    // Both branches fill discover_, so pages can be given its pointer whether or not there is a
    // client.
    if (ctx_.discover)
        discover_ = settingsDiscoverOver(*ctx_.discover);
    else
        discover_ = std::make_unique<UnreachableDiscover>();
}

QString SettingsWiring::localeName() const {
    // The callback wins over the stored setting. With no callback and a stored "ar" the result is
    // "ar"; with neither it is "en".
    if (ctx_.localeName)
        return ctx_.localeName();
    // The language chosen in the settings; English while the app follows the system.
    if (ctx_.settings && ctx_.settings->language)
        return *ctx_.settings->language;
    return QStringLiteral("en");
}

const ShellL10n* SettingsWiring::texts() {
    // The language is looked up on each call, so a page built after a language change gets the new
    // catalogue while an open page keeps the pointer it was given.
    return &keptCatalogue(&lookupShellL10n, Locale(localeName()));
}

BuildContext SettingsWiring::contextNow() {
    const QString name = localeName();
    // The reference points at the map's own slot, which operator[] creates empty for a new name,
    // so filling it below stores the scope. Going from "en" to "ar" and back makes two scopes and
    // uses the first one again. They stay until the wiring goes, which keeps contexts handed out
    // earlier backed by a living scope.
    std::unique_ptr<LocaleScope>& held = scopes_[name];
    if (!held) {
        held = std::make_unique<LocaleScope>(appDelegates());
        held->setDeviceLocales({});
        held->setFixedLocale(Locale(name));
    }
    return contextOf(*held);
}

// Defined here because the header only forward-declares the types its unique_ptr members delete;
// this is where they are complete.
SettingsWiring::~SettingsWiring() = default;

SettingsEngine* SettingsWiring::engine() {
    ChatEngine* engine = ctx_.engine ? ctx_.engine() : nullptr;
    // The adapter is kept for as long as the context reports the same engine, and null is a state
    // like the others. A change destroys the old adapter, so fetch it through this method when
    // needed instead of storing the pointer in the wiring.
    if (engine != facedEngine_) {
        facedEngine_ = engine;
        engineFace_ = engine ? settingsEngineOf(*engine) : nullptr;
    }
    return engineFace_.get();
}

QObject* SettingsWiring::makeHome(bool showStudio, std::function<void()> onStudioOpened,
                                  QObject* parent) {
    // Serves two callers: pageFor() wants a page of its own without the studio entry and without a
    // parent, while the profile tab wants one with the studio entry and passes its own parent.
    SettingsHomeModel::Inputs in;
    in.settings = ctx_.settings;
    in.account = account_.get();
    in.discover = discover_.get();
    // Read once, so the model learns whether a chat engine ran when it was built, not later
    // changes.
    in.hasEngine = engine() != nullptr;
    in.showStudio = showStudio;
    in.onStudioOpened = std::move(onStudioOpened);
    QPointer<ReelsActivity> activity(ctx_.activity);
    in.unseen = [activity] { return activity ? activity->unseen() : 0; };
    in.activity = ctx_.activity;
    QPointer<SettingsWiring> self(this);
    // Captures of a coroutine lambda live in the lambda object, not in the coroutine's frame. self
    // is therefore read before the first suspension and not after it, since the model holding this
    // callback may be gone by then. Keep that order in the other coroutine lambdas here.
    in.open = [self](QString kind) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->open(kind);
        co_await opening;
    };
    // The profile passed in is not used; the studio is opened by its kind, through the same path
    // as other pages.
    in.openStudio = [self](SettingsDiscoverMe) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->open(QStringLiteral("studio"));
        co_await opening;
    };
    in.signOut = ctx_.signOut;
    in.say = ctx_.say;
    in.localeName = localeName();
    in.texts = texts();
    in.plus = plusTexts();
    in.discoverTexts = discoverTexts();
    return new SettingsHomeModel(in, parent);
}

ProfileTabModel* SettingsWiring::profileTab() {
    // One tab is made and then handed out again. tab_ is a QPointer, so if the tab is destroyed
    // elsewhere the next call builds a new one instead of returning a dead pointer.
    if (tab_)
        return tab_;
    ProfileTabModel::Inputs in;
    in.discover = discover_.get();
    QPointer<ReelsActivity> activity(ctx_.activity);
    in.unseen = [activity] { return activity ? activity->unseen() : 0; };
    in.activity = ctx_.activity;
    // Tells the tab whether an accounts sheet exists at all, as calling an empty showAccounts
    // would throw.
    in.accountsScope = bool(ctx_.showAccounts);
    in.showAccounts = ctx_.showAccounts;
    // The tab does not wait: the re-store runs by itself and never fails.
    QPointer<DiscoverApi> hoursClient(ctx_.discover);
    in.keepCallHoursInStep = [hoursClient](const SettingsDiscoverMe& me) {
        if (hoursClient)
            detach(hoursClient, keepCallHoursInStep(*hoursClient, me.callHours),
                   QStringLiteral("call hours in step"));
    };
    QPointer<SettingsWiring> self(this);
    // Two steps: the outer lambda takes the kind and returns the callback without arguments that
    // the tab stores. The inner one copies self and kind because the outer one ends with this
    // method. Nobody awaits the callback, so the task is detached.
    auto openKind = [self](QString kind) {
        return [self, kind] {
            if (self)
                detach(self, self->open(kind), "open " + kind);
        };
    };
    in.openActivity = openKind(QStringLiteral("activity"));
    in.openSettings = openKind(QStringLiteral("settings"));
    // The tab's reload is passed as onStudioOpened, so the home page can have the tab refreshed
    // from its studio entry.
    in.makeHome = [self](std::function<void()> reload, QObject* parent) -> QObject* {
        return self ? self->makeHome(true, std::move(reload), parent) : nullptr;
    };
    in.makeStudio = ctx_.makeStudio;
    in.texts = texts();
    tab_ = new ProfileTabModel(in, this);
    return tab_;
}

const DiscoverL10n* SettingsWiring::discoverTexts() {
    return &keptCatalogue(&lookupDiscoverL10n, Locale(localeName()));
}

const PlusL10n* SettingsWiring::plusTexts() {
    return &keptCatalogue(&lookupPlusL10n, Locale(localeName()));
}

// The Discover pages the settings open.
QObject* SettingsWiring::discoverPageFor(const QString& kind) {
    // Null means that the kind is not served here, and pageFor() then goes on with its later
    // tests.
    if (!ctx_.discover)
        return nullptr;
    const DiscoverL10n& discover = *discoverTexts();
    if (kind == u"communityRules")
        return new CommunityRulesScreen(*ctx_.discover, discover);
    if (kind == u"blockedWords")
        return new BlockedWordsScreen(*ctx_.discover, discover, ctx_.say);
    if (kind == u"adsSettings")
        return new AdsSettingsPage(*ctx_.discover,
                                   keptCatalogue(&lookupAdsL10n, Locale(localeName())), discover,
                                   ctx_.say);
    // Any kind other than the three above is passed to ownerPageFor(), including ones that
    // pageFor() handles further down, such as "contacts". Those are reached only because it gives
    // null for them, so a new kind must not be used in both places.
    ProfilesEnv env;
    env.discover = ctx_.discover;
    env.navigator = ctx_.navigator;
    env.snack = ctx_.say;
    env.ctx = contextNow();
    env.webBase = ctx_.webBase;
    return ownerPageFor(kind, std::move(env), ctx_.lifecycle);
}

QObject* SettingsWiring::pageFor(const QString& kind) {
    // The first matching branch wins, and the last line builds a page for whatever is left, so the
    // result is not null and open() can push it unchecked. The branches that need an account test
    // for it in their condition; without one the kind falls through the rest of the chain.
    const ShellL10n& t = *texts();
    const QString locale = localeName();
    const auto say = ctx_.say;
    QPointer<SettingsWiring> self(this);
    // Gives pages a plain callback that opens another kind on top of them. It checks self at the
    // time of the click, not when the page is built.
    auto opener = [self](QString kind) {
        return [self, kind] {
            if (self)
                detach(self, self->open(kind), "open " + kind);
        };
    };
    if (kind == u"devices" && ctx_.account) {
        DevicesPage::Deps deps = DevicesPage::depsOf(*ctx_.account);
        deps.openLink = [self]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto showing = self->openLinkScreen();
            co_await showing;
        };
        deps.localeName = locale;
        return new DevicesPage(std::move(deps), texts(), say);
    }
    if (kind == u"protection" && ctx_.account) {
        ProtectionPageModel::Deps deps = ProtectionPageModel::depsOf(*ctx_.account);
        // The callback holds a share of the authenticator, so it stays alive as long as the page
        // may ask. Without one, canLockApp() is asked with null.
        std::shared_ptr<DeviceAuth> auth = ctx_.deviceAuth;
        deps.canLockApp = [auth]() { return canLockApp(auth.get()); };
        deps.deviceUnlock = ownerChecker();
        // The page learns from the returned bool whether setup ended switched on; leaving the
        // setup screen early gives false.
        deps.openSetup = [self](AuthenticatorSetup setup) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            auto showing = self->openAuthenticatorSetup(std::move(setup));
            const bool on = co_await showing;
            co_return on;
        };
        return new ProtectionPageModel(ctx_.settings, std::move(deps), texts(), say);
    }
    if (kind == u"account" && ctx_.account) {
        AccountPageModel::Deps deps = AccountPageModel::depsOf(*ctx_.account);
        deps.onUsername = [self](QString name) -> QCoro::Task<void> {
            // The engine is fetched when the name arrives, because the one running when the page
            // was built may have been replaced. With none running there is nothing to update here.
            ChatEngine* engine = self && self->ctx_.engine ? self->ctx_.engine() : nullptr;
            if (!engine)
                co_return;
            auto storing = engine->setMyUsername(std::move(name));
            co_await storing;
        };
        QPointer<AppSettings> settings(ctx_.settings);
        // Reads the setting at the moment of the question, so a lock switched on while the page is
        // open counts. Settings that are gone read as no lock.
        deps.appLockOn = [settings] { return settings && settings->appLock; };
        deps.deviceUnlock = ownerChecker();
        QPointer<AppNavigator> navigator(ctx_.navigator);
        deps.popToFirst = [navigator] {
            if (navigator)
                navigator->popToHome();
        };
        // The whole locale name is compared: "ar" gives true and "en" gives false.
        deps.rightToLeft =
            locale == u"ar" || locale == u"fa" || locale == u"ur" || locale == u"ckb";
        return new AccountPageModel(std::move(deps), texts(), say);
    }
    if (kind == u"settings")
        return makeHome(false, {}, nullptr);
    // An activityPage callback may return null; the kind then goes on down the chain, where the
    // final page has a title for it.
    if (kind == u"activity" && ctx_.activityPage)
        if (QObject* page = ctx_.activityPage())
            return page;
    // The four openers are matched by position, so their order must follow the page's own list:
    // contacts, blocked, community rules, ad settings.
    if (kind == u"privacy")
        return new PrivacyPageModel(engine(), discover_.get(), account_.get(), texts(), nullptr,
                                    discoverTexts(), say,
                                    {opener("contacts"), opener("blocked"),
                                     opener("communityRules"), opener("adsSettings")});
    // Asked before the remaining kinds, so a kind served by Discover takes precedence over the
    // tests below.
    if (QObject* page = discoverPageFor(kind))
        return page;
    if (kind == u"contacts" || kind == u"blocked")
        return new PeopleListModel(kind == u"contacts" ? PeopleListModel::Kind::contacts
                                                       : PeopleListModel::Kind::blocked,
                                   engine(), texts(), say);
    if (kind == u"chatSettings")
        return new ChatSettingsPageModel(
            ctx_.settings,
            [self]() -> std::optional<bool> {
                // Three answers: no value when no backup service runs, otherwise whether backup is
                // on. The service is looked up on each call because it belongs to the running slot
                // and can change.
                BackupService* service = self ? self->backup() : nullptr;
                return service ? std::optional<bool>(service->isOn()) : std::nullopt;
            },
            opener("chatBackup"), texts());
    if (kind == u"chatBackup")
        return backupPage();
    if (kind == u"notifications") {
        // Filled by position: whether full-screen ringing is allowed, the way to the system's
        // setting for it, and the last push check, for which no record is given.
        NotificationsPageModel::Sources sources{
            []() -> QCoro::Task<bool> { co_return canRingFullScreen(); },
            [] {
                detach(nullptr, openFullScreenSettings(), QStringLiteral("full-screen settings"));
            },
            [] { return std::optional<PushCheckRecord>(); }};
        return new NotificationsPageModel(ctx_.settings, engine(), discover_.get(), sources, locale,
                                          texts(), say);
    }
    if (kind == u"dataStorage")
        return new DataStoragePageModel(ctx_.settings, engine(), locale, texts(), say);
    if (kind == u"appearance")
        return new AppearancePageModel(ctx_.settings, plusTexts(), texts());
    if (kind == u"powerSaving")
        return new PowerSavingPageModel(ctx_.settings, texts(), say);
    if (kind == u"language")
        return new LanguagePageModel(ctx_.settings, texts(), say);
    if (kind == u"licences") {
        QList<std::pair<QString, QString>> entries;
        for (const LicenceEntry& e : LicenceRegistry::instance().entries())
            entries.append({e.package, e.text});
        return new LicencesPageModel(entries, texts());
    }
    if (kind == u"myQr" && ctx_.account) {
        AccountActions* actions = ctx_.account;
        // The model needs the choose callback in its constructor and the callback needs the
        // holder, so the holder is made first without a parent. It becomes the model's child
        // below, which ties its lifetime to the page, and the callback sees it through a QPointer.
        auto* holder = new UsernameDialogHolder;
        const QPointer<UsernameDialogHolder> dialogs(holder);
        const ShellL10n* shell = texts();
        MyQrModel::ChooseUsername choose = [dialogs, actions,
                                            shell]() -> QCoro::Task<std::optional<QString>> {
            if (!dialogs)
                co_return std::nullopt;
            // No current name is given, so the field starts empty. The result is the name as the
            // server stored it, or none when the dialog was cancelled.
            auto asking = dialogs->ask(
                std::nullopt, [actions](QString name) { return actions->setUsername(name); },
                shell);
            std::optional<QString> chosen = co_await std::move(asking);
            co_return chosen;
        };
        MyQrModel::OnUsername onUsername = [self](QString name) -> QCoro::Task<void> {
            ChatEngine* engine = self && self->ctx_.engine ? self->ctx_.engine() : nullptr;
            if (!engine)
                co_return;
            auto storing = engine->setMyUsername(std::move(name));
            co_await storing;
        };
        auto* model = new MyQrModel(
            contextNow(), ctx_.webBase, [actions] { return actions->me(); }, std::move(choose),
            std::move(onUsername));
        holder->setParent(model);
        model->setUsernameDialog(holder);
        // Loading comes last: a QCoro task starts running at once, and it may need the username
        // dialog attached just above.
        detach(model, model->load(), QStringLiteral("own QR code"));
        return model;
    }
    // Screens of other parts of the app that are still to come.
    const QString title = kind == u"myQr"         ? t.myQrTitle()
                          : kind == u"activity"   ? t.activity()
                          : kind == u"savedReels" ? t.savedVideos()
                          : kind == u"studio"     ? t.creatorStudio()
                                                  : QString();
    // A kind without a title in the list gets an empty one. For example "devices", with neither an
    // account nor a Discover client, ends here with a back label and no title.
    return new StandInPageModel(title, t.settingsBack());
}

std::function<QCoro::Task<bool>(QString)> SettingsWiring::ownerChecker() {
    QPointer<SettingsWiring> self(this);
    return [self](QString reason) -> QCoro::Task<bool> {
        // Once the wiring is gone the answer is false, so a pending action is refused and not let
        // through unchecked.
        if (!self)
            co_return false;
        auto asking = self->ownerCheck(std::move(reason));
        const bool owner = co_await asking;
        co_return owner;
    };
}

QCoro::Task<bool> SettingsWiring::ownerCheck(QString reason) {
    // The copy in the coroutine's frame keeps the authenticator alive while the system prompt is
    // open, even if the wiring is destroyed meanwhile. Nothing of the wiring is read after the
    // wait.
    std::shared_ptr<DeviceAuth> auth = ctx_.deviceAuth;
    auto asking = deviceUnlock(auth.get(), std::move(reason));
    const bool owner = co_await asking;
    co_return owner;
}

QCoro::Task<bool> SettingsWiring::openAuthenticatorSetup(AuthenticatorSetup setup) {
    if (!ctx_.navigator || !ctx_.account)
        co_return false;
    QPointer<AppNavigator> navigator(ctx_.navigator);
    // Both boxes are shared between this coroutine and the close callback. result starts as false,
    // which is what a user who just goes back leaves behind. shown exists because the callback has
    // to be built before the screen it will pop.
    auto result = std::make_shared<bool>(false);
    auto shown = std::make_shared<QPointer<QObject>>();
    AuthenticatorSetupScreen::Deps deps = AuthenticatorSetupScreen::depsOf(*ctx_.account);
    deps.say = ctx_.say;
    // The answer is written before the pop, since the pop ends the wait below and *result is read
    // straight after it.
    deps.close = [navigator, result, shown](bool on) {
        *result = on;
        if (navigator && *shown)
            navigator->pop(*shown);
    };
    auto* screen = new AuthenticatorSetupScreen(std::move(setup), std::move(deps), texts());
    *shown = screen;
    // shown is filled before the push, so a screen that closes itself early already finds itself
    // to pop.
    navigator->push(QStringLiteral("authenticatorSetup"), screen, true);
    auto closed = navigator->untilClosed(screen);
    co_await closed;
    co_return *result;
}

QCoro::Task<void> SettingsWiring::openLinkScreen() {
    if (!ctx_.navigator || !ctx_.account)
        co_return;
    QPointer<AppNavigator> navigator(ctx_.navigator);
    auto shown = std::make_shared<QPointer<QObject>>();
    LinkComputerScreen::Deps deps = LinkComputerScreen::depsOf(*ctx_.account);
    QPointer<AppSettings> settings(ctx_.settings);
    deps.appLockOn = [settings] { return settings && settings->appLock; };
    deps.deviceUnlock = ownerChecker();
    // The flag is ignored, because the caller waits for the screen to close and not for a result.
    deps.close = [navigator, shown](bool) {
        if (navigator && *shown)
            navigator->pop(*shown);
    };
    deps.say = ctx_.say;
    deps.slot = ctx_.account->slot();
    deps.clock = ctx_.clock;
    const ShellL10n* t = texts();
    // Capturing the catalogue's pointer is enough, since catalogues are kept for the whole run.
    deps.texts = [t]() -> const ShellL10n& { return *t; };
    std::unique_ptr<FrameSource> frames;
    // The context can supply another source of frames; otherwise the screen takes the camera.
    // Either way the screen becomes the owner.
    if (ctx_.frames)
        frames = ctx_.frames();
    else
        frames = std::make_unique<CameraFrameSource>();
    auto* screen = new LinkComputerScreen(std::move(deps), std::move(frames));
    *shown = screen;
    navigator->push(QStringLiteral("linkComputer"), screen, true);
    auto closed = navigator->untilClosed(screen);
    co_await closed;
}

QCoro::Task<void> SettingsWiring::open(QString kind) {
    // With an opener these two kinds do not touch the navigator here. Without one they go on to
    // pageFor().
    if (ctx_.openDiscover && (kind == u"studio" || kind == u"savedReels")) {
        auto opening = ctx_.openDiscover(kind);
        co_await std::move(opening);
        co_return;
    }
    // Tested before pageFor(), as a page built without a navigator would have no owner.
    if (!ctx_.navigator)
        co_return;
    QObject* page = pageFor(kind);
    QPointer<AppNavigator> navigator(ctx_.navigator);
    navigator->push(kind, page, true);
    // Neither the page nor the wiring is used after this wait, so both may be destroyed while the
    // page is open or as it closes.
    auto closed = navigator->untilClosed(page);
    co_await closed;
}

BackupService* SettingsWiring::backup() const {
    return ctx_.backup ? ctx_.backup() : nullptr;
}

QObject* SettingsWiring::backupPage() {
    QPointer<SettingsWiring> self(this);
    QPointer<AppSettings> settings(ctx_.settings);
    ChatBackupPage::Deps deps;
    // The key is chosen on a second page pushed over this one; the task ends with the choice once
    // that page has closed.
    deps.chooseKey = [self]() -> QCoro::Task<std::optional<BackupKeyChoice>> {
        if (!self)
            co_return std::nullopt;
        auto choosing = self->chooseBackupKey();
        std::optional<BackupKeyChoice> choice = co_await std::move(choosing);
        co_return choice;
    };
    deps.openRestore = [self] {
        if (self)
            self->openRestore();
    };
    deps.appLockOn = [settings] { return settings && settings->appLock; };
    deps.deviceUnlock = ownerChecker();
    deps.say = ctx_.say;
    deps.localeName = localeName();
    // The service is looked up once for the page and passed on even when it is null.
    return new ChatBackupPage(backup(), std::move(deps), texts(), plusTexts());
}

QCoro::Task<std::optional<BackupKeyChoice>> SettingsWiring::chooseBackupKey() {
    if (!ctx_.navigator)
        co_return std::nullopt;
    QPointer<AppNavigator> navigator(ctx_.navigator);
    // Starts empty and is filled by the page's callback alone, so going back without choosing
    // yields no value. As in the authenticator setup, the choice is stored before the pop that
    // ends the wait.
    auto result = std::make_shared<std::optional<BackupKeyChoice>>();
    auto shown = std::make_shared<QPointer<QObject>>();
    auto* page = new BackupKeySetupPage(
        [navigator, result, shown](std::optional<BackupKeyChoice> choice) {
            *result = std::move(choice);
            if (navigator && *shown)
                navigator->pop(*shown);
        },
        texts());
    *shown = page;
    navigator->push(QStringLiteral("backupKeySetup"), page, true);
    auto closed = navigator->untilClosed(page);
    co_await closed;
    co_return std::optional<BackupKeyChoice>(*result);
}

void SettingsWiring::openRestore() {
    BackupService* service = backup();
    // Both are needed before the page is built: the service to restore from and the navigator to
    // show and later pop the page. Nobody waits for this page, so this is a plain function.
    if (!ctx_.navigator || !service)
        return;
    QPointer<AppNavigator> navigator(ctx_.navigator);
    auto shown = std::make_shared<QPointer<QObject>>();
    auto* page = new RestorePage(service, [navigator, shown] {
        if (navigator && *shown)
            navigator->pop(*shown);
    });
    *shown = page;
    navigator->push(QStringLiteral("restore"), page, true);
}
