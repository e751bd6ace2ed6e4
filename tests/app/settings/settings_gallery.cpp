// Shows one settings screen in a real 1280 x 720 window, for screenshots:
// settings_gallery <state> [language] [dark]. Runs until the window is closed.

#include "api/api_error.h"
#include "api/identity_records.h"
#include "api/messaging_records.h"
#include "discover/discover_api.h"
#include "discover/studio.h"
#include "fake_settings_account.h"
#include "fake_settings_discover.h"
#include "fake_settings_engine.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/clock.h"
#include "platform/time.h"
#include "scanner/frame_source.h"
#include "settings/account_page.h"
#include "settings/app_lock_gate.h"
#include "settings/app_settings.h"
#include "settings/authenticator_setup_screen.h"
#include "settings/device_lock_prompt.h"
#include "settings/devices_page.h"
#include "settings/link_computer_screen.h"
#include "settings/linked_device_watch.h"
#include "settings/notifications_page.h"
#include "settings/privacy_page.h"
#include "settings/profile_tab.h"
#include "settings/protection_page.h"
#include "settings/settings_home.h"
#include "settings/settings_pages.h"
#include "settings/username_dialog.h"
#include "shell/app_mount.h"
#include "shell/shell_types.h"
#include "storage/secure_values.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace settings_gallery {

// A secret store that has seen no computer yet, so every linked one is new.
class NothingSeen final : public SecureValues {
public:
    // The empty JSON list is a present value, not nullopt, so the store reads as one that has been
    // written and holds nothing. Writes and removals are dropped, so each read gives this same
    // answer.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return QStringLiteral("[]"); }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// Holds the texts, the fakes and the few screens that need an owner, and builds the model for one
// state. Models take raw pointers to its members and callbacks capture this, so a World must stay
// in place and outlive every model it made. Call page() once per World: several branches change
// the fakes for their state and nothing puts them back.
struct World {
    explicit World(const QString& lang)
        : shell(lookupShellL10n(Locale(lang)))
        , plus(lookupPlusL10n(Locale(lang)))
        , chat(lookupChatL10n(Locale(lang)))
        , discoverTexts(lookupDiscoverL10n(Locale(lang)))
        , lang(lang) {
        // The optional has to be given a value before the next line can write through the arrow.
        // The privacy-minor state later relies on it being filled too.
        engine.reachValue = Reach{};
        engine.reachValue->calls = QStringLiteral("contacts");
        engine.contactIds = {"bob", "carol", "anna"};
        engine.blockedIds = {"dave"};
        // The names cover the blocked id as well as the three contacts, so both people lists can
        // look up a name for each of their rows.
        engine.names = {{"bob", "Bob"}, {"carol", "Carol"}, {"anna", "Anna"}, {"dave", "Dave"}};
        engine.cacheBytes = 3500000;
        engine.cachedFiles = 4;
        // 604800 seconds is 7 days (7 x 24 x 3600).
        engine.timer = std::chrono::seconds(604800);
        discover.meAnswer = discoverMe(true, true, true);
        discover.meAnswer->profile =
            PublicProfile{QStringLiteral("alice"), QStringLiteral("Alice")};
        // A present list is an answer; notifications-failed resets this optional to take the
        // answer away.
        discover.offAnswer = QStringList{"likes"};
        discover.profileViews = true;
    }

    // The app lock's cover and prompt, and the new-computer dialog.
    QObject* lockPart(const QString& state) {
        // The gate is built for every state that comes here, even those that return another
        // object, because the entry function also hands gate.get() to the QML as extraModel. In
        // the lock-prompt states the gate's cover is therefore drawn beneath the prompt. On all
        // other pages the pointer stays null.
        gate = std::make_unique<AppLockGate>(
            [] { return true; }, [](QString) -> QCoro::Task<bool> { co_return false; }, [] {},
            [this]() -> const ShellL10n& { return *shell; });
        if (state == u"lock-cover")
            return gate.get();
        if (state == u"new-computer") {
            // The account lists one linked computer, c1, while the seen store answers with an
            // empty list, so c1 counts as new and the watch has something to show.
            watch = std::make_unique<LinkedDeviceWatch>(
                []() -> QCoro::Task<QList<AccountDevice>> {
                    AccountDevice d;
                    d.id = QStringLiteral("c1");
                    d.name = QStringLiteral("Work laptop");
                    d.linked = true;
                    d.platform = QStringLiteral("macos");
                    co_return QList<AccountDevice>{d};
                },
                SecureSeenStore(QStringLiteral("0"), &seen), QStringLiteral("0"), clock,
                [this]() -> const ShellL10n& { return *shell; });
            // A QCoro task starts running at the call, so the check is already under way when the
            // watch is returned. Its task is kept in checks for the life of the World, and its
            // result is not awaited.
            checks.push_back(watch->check(watch.get(), [] {}));
            return watch.get();
        }
        prompt =
            std::make_unique<DeviceLockPrompt>([this]() -> const ShellL10n& { return *shell; });
        // The question is started before the error is set on it below. Nobody awaits the answer;
        // the task is only held in answers while the window is open.
        answers.push_back(prompt->next(shell->appLockReason()));
        if (state == u"lock-prompt-error")
            prompt->showError(shell->deviceLockWrong());
        return prompt.get();
    }

    // The link screen: without a camera, asking to confirm, or after a refusal.
    QObject* linkScreen(const QString& state) {
        LinkComputerScreen::Deps deps;
        // The flag is copied into the coroutine lambda below, so the preview does not depend on
        // the caller's state string. With link-error the exception is stored in the task and
        // reaches the screen when it awaits the preview.
        const bool refused = state == u"link-error";
        deps.preview = [refused](QString) -> QCoro::Task<LinkPreview> {
            if (refused)
                throw ApiError(404, QStringLiteral("not_found"));
            co_return LinkPreview{QStringLiteral("Work laptop"), QStringLiteral("macos")};
        };
        deps.approve = [](QString) -> QCoro::Task<void> { co_return; };
        deps.texts = [this]() -> const ShellL10n& { return *shell; };
        auto frames = std::make_unique<ImageFrameSource>();
        // The camera is unavailable in all three link states, not only in link-no-camera. The
        // other two get past it because a code is passed straight to onCode(), as if it had been
        // scanned; the preview then either names the laptop or fails with 404.
        frames->setAvailable(false);
        link = std::make_unique<LinkComputerScreen>(std::move(deps), std::move(frames));
        if (state != u"link-no-camera")
            link->onCode(QStringLiteral("varnok-link:1:6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab"));
        return link.get();
    }

    // Extra protection: loading, loaded (authenticator on, three passkeys), failed, and the code
    // dialog; the setup screen after a wrong code.
    QObject* protectionPart(const QString& state) {
        if (state == u"authenticator-setup") {
            AuthenticatorSetupScreen::Deps deps;
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the lambda would be a plain function and the error would leave the call
            // itself instead of travelling through the returned task.
            deps.confirm = [](QString) -> QCoro::Task<void> {
                throw ApiError(400, QStringLiteral("invalid_code"));
                co_return;
            };
            auto* screen =
                new AuthenticatorSetupScreen({QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"),
                                              QStringLiteral("otpauth://totp/Varnok:alice")},
                                             deps, shell.get());
            // The field is filled first because confirm() sends what is entered; the dependency
            // above then refuses it with invalid_code, which is the state to be shown.
            screen->setField(QStringLiteral("123456"));
            screen->confirm();
            return screen;
        }
        ProtectionPageModel::Deps deps;
        const bool loading = state == u"protection-loading";
        const bool failed = state == u"protection-failed";
        // One loader serves all the protection states. Loading waits an hour, so the page stays in
        // its loading state for any screenshot, though a window left open that long would go on to
        // show the loaded answer. Failed throws at once, and every other state, code-dialog
        // included, gets the loaded record.
        deps.protection = [loading, failed]() -> QCoro::Task<Protection> {
            if (loading)
                co_await QCoro::sleepFor(std::chrono::hours(1));
            if (failed)
                throw ApiError::network();
            co_return Protection{3, true, false};
        };
        deps.authenticatorDisable = [](QString) -> QCoro::Task<void> { co_return; };
        auto* m = new ProtectionPageModel(&settings, deps, shell.get(), [](const QString&) {});
        if (state == u"code-dialog") {
            // The delay gives the load time to arrive before the switch is pressed. Passing m as
            // the context drops the timer if the model is destroyed first. The dialog pointer is
            // tested because toggling need not have opened one.
            QTimer::singleShot(50, m, [m] {
                m->toggleAuthenticator();
                if (m->openCodeDialog())
                    m->openCodeDialog()->setField(QStringLiteral("1234"));
            });
        }
        return m;
    }

    // The account page loaded, failed and on a linked computer, with its two dialogs.
    QObject* accountPart(const QString& state) {
        AccountPageModel::Deps deps;
        const bool failed = state == u"account-failed";
        const bool linked = state == u"account-linked";
        // Failed throws before a record exists; linked differs from the plain account only in
        // deviceKind. The username-dialog and delete-dialog states use the plain record.
        deps.load = [failed, linked]() -> QCoro::Task<AccountRecord> {
            if (failed)
                throw ApiError::network();
            AccountRecord r;
            r.username = QStringLiteral("alice");
            r.accountId = QStringLiteral("acc_7Gq2LmX9pR4tV8wZ");
            r.ageBand = QStringLiteral("16_17");
            r.country = QStringLiteral("SE");
            if (linked)
                r.deviceKind = QStringLiteral("linked");
            co_return r;
        };
        // Every name is refused as taken, which is what username-dialog needs to show its error.
        // As with the authenticator's confirm, the trailing co_return is there to make this a
        // coroutine, so the 409 arrives through the task.
        deps.setUsername = [](QString) -> QCoro::Task<QString> {
            throw ApiError(409, QStringLiteral("username_taken"));
            co_return QString();
        };
        deps.rightToLeft = lang == u"ar";
        auto* m = new AccountPageModel(deps, shell.get(), [](const QString&) {});
        if (state == u"username-dialog") {
            // Two steps of 50 ms each: the first opens the editor once the account has loaded, and
            // the second, about 100 ms after the page was made, types and saves once the dialog
            // exists. Saving bob runs into the 409 above.
            QTimer::singleShot(50, m, [m] {
                m->editUsername();
                QTimer::singleShot(50, m, [m] {
                    // The dialog is reached through a property of the object that usernameDialog()
                    // returns. The cast gives null when that property holds no UsernameDialog, and
                    // the step is then skipped.
                    auto* d = qobject_cast<UsernameDialog*>(
                        m->usernameDialog()->property("dialog").value<QObject*>());
                    if (d) {
                        d->setField(QStringLiteral("bob"));
                        d->save();
                    }
                });
            });
        }
        if (state == u"delete-dialog")
            QTimer::singleShot(50, m, [m] { m->askDelete(); });
        return m;
    }

    // Phones and computers (one unnamed, one without a platform), a failed load, and the
    // sign-out question.
    QObject* devicesPart(const QString& state) {
        DevicesPage::Deps deps;
        const bool failed = state == u"devices-failed";
        // The rows differ on purpose: c1 has a name and a platform, while c2 has an empty name and
        // no platform. Of the four, only p1 has the first flag set, and only c1 and c2 have the
        // second.
        deps.devices = [failed]() -> QCoro::Task<QList<AccountDevice>> {
            if (failed)
                throw ApiError::network();
            co_return QList<AccountDevice>{
                listedDevice("p2", "Pixel 7", false, false),
                listedDevice("c1", "Work laptop", false, true, QStringLiteral("macos")),
                listedDevice("c2", "", false, true),
                listedDevice("p1", "Alice's phone", true, false)};
        };
        deps.revoke = [](QString) -> QCoro::Task<void> { co_return; };
        deps.localeName = lang;
        auto* m = new DevicesPage(deps, shell.get(), [](const QString&) {});
        // The id must be one from the list above, and the delay lets that list load before the
        // question is asked about it.
        if (state == u"devices-signout")
            QTimer::singleShot(50, m, [m] { m->signOut(QStringLiteral("c1")); });
        return m;
    }

    // Picks the builder by prefix or by exact name. Dialog states such as code-dialog or
    // delete-dialog do not share their page's prefix, so they are named one by one. A new state
    // needs a branch here and an entry in pageFiles(): the entry function checks only the map, and
    // a state missing here gives a null model.
    QObject* page(const QString& state) {
        if (state.startsWith(u"protection") || state == u"code-dialog" ||
            state == u"authenticator-setup")
            return protectionPart(state);
        if (state.startsWith(u"account") || state == u"username-dialog" ||
            state == u"delete-dialog")
            return accountPart(state);
        if (state.startsWith(u"devices"))
            return devicesPart(state);
        if (state.startsWith(u"link-"))
            return linkScreen(state);
        if (state.startsWith(u"lock-") || state == u"new-computer")
            return lockPart(state);
        // Pages report short messages through this callback; the gallery discards them.
        const auto say = [](const QString&) {};
        if (state == u"data" || state == u"data-clear") {
            auto* m = new DataStoragePageModel(&settings, &engine, lang, shell.get(), say);
            if (state == u"data-clear")
                m->clear();
            return m;
        }
        if (state == u"appearance")
            return new AppearancePageModel(&settings, plus.get(), shell.get());
        if (state == u"chat")
            return new ChatSettingsPageModel(
                &settings, [] { return std::optional<bool>(true); }, [] {}, shell.get());
        if (state == u"power")
            return new PowerSavingPageModel(&settings, shell.get(), say);
        if (state == u"language")
            return new LanguagePageModel(&settings, shell.get(), say);
        if (state == u"licences")
            return new LicencesPageModel({{"Figtree", "SIL Open Font License 1.1"},
                                          {"Material Icons (Google)", "Apache License 2.0"}},
                                         shell.get());
        if (state.startsWith(u"privacy")) {
            // Set before the model is built, so that it finds the value from its first read. The
            // picker is the opposite case: it is opened on the finished model.
            if (state == u"privacy-minor")
                engine.reachValue->minor = true;
            auto* m = new PrivacyPageModel(&engine, &discover, &account, shell.get(), chat.get(),
                                           discoverTexts.get(), say, {});
            if (state == u"privacy-picker")
                m->openReach(QStringLiteral("calls"));
            return m;
        }
        if (state.startsWith(u"contacts") || state.startsWith(u"blocked")) {
            // Both lists are cleared whichever one is shown, so contacts-empty and blocked-empty
            // share this step. Without the suffix, contacts lists three people and blocked lists
            // one.
            if (state.endsWith(u"-empty")) {
                engine.contactIds.clear();
                engine.blockedIds.clear();
            }
            return new PeopleListModel(state.startsWith(u"contacts")
                                           ? PeopleListModel::Kind::contacts
                                           : PeopleListModel::Kind::blocked,
                                       &engine, shell.get(), say);
        }
        if (state.startsWith(u"notifications")) {
            // The fake's answer is removed before the model exists, so its first read already
            // meets the failure. The refused state leaves that answer alone and only makes the
            // permission callback below return false.
            if (state == u"notifications-failed")
                discover.offAnswer.reset();
            const bool refused = state == u"notifications-refused";
            NotificationsPageModel::Sources sources{
                [refused]() -> QCoro::Task<bool> { co_return !refused; }, [] {},
                [] { return std::optional<PushCheckRecord>(); }};
            return new NotificationsPageModel(&settings, &engine, &discover, sources, lang,
                                              shell.get(), say);
        }
        if (state.startsWith(u"home"))
            return home(state);
        if (state.startsWith(u"tab-")) {
            // Replaces the filled answer with a default one, dropping the alice profile set in the
            // constructor. The tab-studio state keeps that profile, and makeStudio receives one
            // from the tab.
            if (state == u"tab-settings")
                discover.meAnswer = SettingsDiscoverMe{};
            ProfileTabModel::Inputs in;
            in.discover = &discover;
            in.unseen = [] { return 3; };
            in.texts = shell.get();
            // home() returns a model without a parent, so the parent is set here and the Qt object
            // tree owns it. The plain home state is passed, so none of the search, theme or
            // recovery variants applies inside the tab. The callback argument is not used.
            in.makeHome = [this](std::function<void()>, QObject* parent) {
                QObject* h = home(QStringLiteral("home"));
                h->setParent(parent);
                return h;
            };
            // The embedded studio over a server that is not there: its card and its failure.
            in.makeStudio = [this](PublicProfile profile, std::function<void()> noProfile,
                                   QObject* parent) -> QObject* {
                StudioInputs studio;
                studio.client = &studioClient;
                studio.profile = std::move(profile);
                studio.noProfile = std::move(noProfile);
                studio.accountSlots = false;
                return new StudioScreen(std::move(studio), *discoverTexts, parent);
            };
            return new ProfileTabModel(in);
        }
        return nullptr;
    }

    // Builds the settings home for its own page and for the profile tab. The recovery answer is
    // put into the fake before the model is created, while the queries and the theme entry act on
    // the finished model. The query zzz stands for a search that finds nothing.
    QObject* home(const QString& state) {
        if (state == u"home-recovery")
            account.recoveryAnswer =
                QList<PendingRecovery>{{"r1", parseIso(u"2026-05-07T12:00:00Z")}};
        SettingsHomeModel::Inputs in;
        in.settings = &settings;
        in.account = &account;
        in.discover = &discover;
        in.showStudio = true;
        in.unseen = [] { return 3; };
        in.localeName = lang;
        in.texts = shell.get();
        in.plus = plus.get();
        in.discoverTexts = discoverTexts.get();
        auto* m = new SettingsHomeModel(in);
        if (state == u"home-search")
            m->setQuery(QStringLiteral("not"));
        if (state == u"home-none")
            m->setQuery(QStringLiteral("zzz"));
        if (state == u"home-theme")
            m->activate(QStringLiteral("settings-entry-theme"));
        return m;
    }

    // Members are destroyed in reverse order, so the texts, declared first, go last. The stored
    // tasks go first, then the screens, and only then the clock, the seen store and the fakes they
    // may refer to. Keep new members in an order that preserves this.
    std::unique_ptr<ShellL10n> shell;
    std::unique_ptr<PlusL10n> plus;
    std::unique_ptr<ChatL10n> chat;
    std::unique_ptr<DiscoverL10n> discoverTexts;
    QString lang;
    AppSettings settings;
    FakeSettingsEngine engine;
    FakeSettingsDiscover discover;
    // Nothing listens on port 9: every read of the embedded studio fails at once.
    DiscoverApi studioClient{
        QStringLiteral("http://127.0.0.1:9/discover"),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token"); }};
    FakeSettingsAccount account;
    SystemClock clock;
    NothingSeen seen;
    // These four stay null until lockPart() or linkScreen() fills them. The other models are
    // created with new and returned as bare pointers.
    std::unique_ptr<AppLockGate> gate;
    std::unique_ptr<DeviceLockPrompt> prompt;
    std::unique_ptr<LinkedDeviceWatch> watch;
    std::unique_ptr<LinkComputerScreen> link;
    std::vector<QCoro::Task<std::optional<QString>>> answers;
    std::vector<QCoro::Task<void>> checks;
};

// The list of accepted states, each with the QML that shows it. A bare type name is wrapped by the
// entry function with the fill anchors and the model; text containing a brace is inserted as it
// stands and must bind its own models. The map is built on the first call, so it does not depend
// on the order in which globals are initialised.
const std::map<QString, QString>& pageFiles() {
    static const std::map<QString, QString> files = {
        {"home", "SettingsHomePage"},
        {"home-recovery", "SettingsHomePage"},
        {"home-search", "SettingsHomePage"},
        {"home-none", "SettingsHomePage"},
        {"home-theme", "SettingsHomePage"},
        {"tab-settings", "ProfileTab"},
        {"tab-studio", "ProfileTab"},
        {"privacy", "PrivacyPage"},
        {"privacy-minor", "PrivacyPage"},
        {"privacy-picker", "PrivacyPage"},
        {"contacts", "PeopleListPage"},
        {"contacts-empty", "PeopleListPage"},
        {"blocked", "PeopleListPage"},
        {"blocked-empty", "PeopleListPage"},
        {"notifications", "NotificationsPage"},
        {"notifications-failed", "NotificationsPage"},
        {"notifications-refused", "NotificationsPage"},
        {"data", "DataStoragePage"},
        {"data-clear", "DataStoragePage"},
        {"appearance", "AppearancePage"},
        {"chat", "ChatSettingsPage"},
        {"power", "PowerSavingPage"},
        {"language", "LanguagePage"},
        {"licences", "LicencesPage"},
        {"lock-cover", "AppLockGate { model: page.pageModel }"},
        {"lock-prompt", "AppLockGate { model: page.extraModel }\n"
                        "  DeviceLockPromptView { prompt: page.pageModel }"},
        {"lock-prompt-error", "AppLockGate { model: page.extraModel }\n"
                              "  DeviceLockPromptView { prompt: page.pageModel }"},
        {"new-computer", "NewComputerDialog { watch: page.pageModel }"},
        {"link-no-camera", "LinkComputerScreen"},
        {"link-confirm", "LinkComputerScreen"},
        {"link-error", "LinkComputerScreen"},
        {"protection", "ProtectionPage"},
        {"protection-loading", "ProtectionPage"},
        {"protection-failed", "ProtectionPage"},
        {"code-dialog", "ProtectionPage"},
        {"authenticator-setup", "AuthenticatorSetupScreen"},
        {"account", "AccountPage"},
        {"account-failed", "AccountPage"},
        {"account-linked", "AccountPage"},
        {"username-dialog", "AccountPage"},
        {"delete-dialog", "AccountPage"},
        {"devices", "DevicesPage"},
        {"devices-failed", "DevicesPage"},
        {"devices-signout", "DevicesPage"},
    };
    return files;
}

// Registers the gallery under its name together with the function that runs it. That function
// returns 2 for a missing or unknown state, 1 when the QML gives no root item, and otherwise the
// result of the window's run.
const kit::Gallery entry("settings_gallery", [](QGuiApplication& app,
                                                const QStringList& arguments) {
    const QStringList args = arguments;
    // The first argument is the program's own name, so the state is at index 1. A missing state
    // becomes the end iterator and takes the same usage path as an unknown one.
    const auto file = args.size() > 1 ? pageFiles().find(args[1]) : pageFiles().end();
    if (file == pageFiles().end()) {
        std::fprintf(stderr, "usage: settings_gallery <state> [language] [dark]\n");
        return 2;
    }
    // The language is taken by position, but dark is looked for anywhere in the list. A dark run
    // should therefore name its language too, as in: home en dark.
    const QString lang = args.size() > 2 ? args[2] : QStringLiteral("en");
    kit::useBuildFonts();
    registerShellTypes();
    if (args.contains(QStringLiteral("dark"))) {
        // The theme is switched and its tokens rebuilt before any model or QML exists, so the
        // first frame is already dark.
        Tokens::instance().setDark(true);
        Tokens::instance().rebuildAll(nullptr);
    }
    // Declared before the engine and the window, so it is destroyed after them and the QML never
    // outlives the models and fakes it is bound to.
    World world(lang);
    QObject* model = world.page(args[1]);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    kit::GalleryWindow gallery(QStringLiteral("Settings gallery"));
    // Mirroring is set by hand on the root rectangle, and childrenInherit passes it down to the
    // whole page.
    const bool rtl = lang == u"ar" || lang == u"fa" || lang == u"ur" || lang == u"ckb";
    // Builds a small QML document around the page. For home the last part becomes:
    // SettingsHomePage { anchors.fill: parent; model: page.pageModel }. For lock-cover the map's
    // text goes in unchanged. The id page must keep its name, because the snippets in pageFiles()
    // refer to it.
    const QByteArray source =
        "import QtQuick\nimport Varnok\nimport \"qrc:/varnok/settings\"\n"
        "Rectangle {\n  id: page\n  color: Tokens.page\n"
        "  required property QtObject pageModel\n"
        "  property QtObject extraModel\n"
        "  LayoutMirroring.enabled: " +
        QByteArray(rtl ? "true" : "false") + "\n  LayoutMirroring.childrenInherit: true\n  " +
        (file->second.contains(u'{')
             ? file->second.toLatin1()
             : file->second.toLatin1() + " { anchors.fill: parent; model: page.pageModel }") +
        "\n}\n";
    QQmlComponent component(&engine);
    // The document exists only in memory; the URL gives it a place in the settings folder, against
    // which relative names are resolved.
    component.setData(source, QUrl(QStringLiteral("qrc:/varnok/settings/gallery.qml")));
    // pageModel is a required property, so it has to be supplied as the root is created, not set
    // afterwards. extraModel is optional and is null unless lockPart() made the gate.
    QQuickItem* root = gallery.fill(
        component,
        {{QStringLiteral("pageModel"), QVariant::fromValue<QObject*>(model)},
         {QStringLiteral("extraModel"), QVariant::fromValue<QObject*>(world.gate.get())}});
    if (!root)
        return 1;
    kit::announceFirstFrame(gallery.window());
    return gallery.run();
});

} // namespace settings_gallery
