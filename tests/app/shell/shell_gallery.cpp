// Shows the app root in a real 1280 x 720 window, for screenshots: shell_gallery restoring (the
// root before its start-up), shell_gallery home (the home shell of a slot without chat) or
// shell_gallery badges (the home shell with three missed calls and 120 unseen Discover notices),
// shell_gallery prompt (the home shell asking about full-screen ringing),
// shell_gallery removed (the home shell telling a removed business seat why the account ends),
// shell_gallery update-dialog (the home shell announcing a newer build),
// shell_gallery accounts-sheet-one|accounts-sheet-two|accounts-sheet-three|sign-out-confirm|
// account-row|edit-profile-empty|edit-profile-photo|edit-profile-error|profile-card,
// each light or, with a second argument "dark", dark (and right to left with a further "ar"; the
// home states take any of the app's languages there);
// with the bundled fonts of the build.
// Runs until the window is closed.

#include "accounts/account_actions.h"
#include "api/identity_api.h"
#include "business/business_controller.h"
#include "business/business_runner.h"
#include "calls/call_log.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/app_language.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "notices/reels_notices.h"
#include "platform/clock.h"
#include "settings/app_settings.h"
#include "shell/app_mount.h"
#include "shell/home_shell_state.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "shell/update_source.h"
#include "shell_gallery_accounts.h"
#include "storage/secure_values.h"
#include "theme/theme.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>

// Named, not anonymous: the galleries share compile batches.
namespace shell_gallery {

// Nothing is stored: the restore is never started here.
class NoValues final : public SecureValues {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// A running chat with a call log of missed calls.
class MissedCallsChat final : public ChatRun {
public:
    MissedCallsChat() {
        for (int i = 1; i <= 3; ++i) {
            CallRecord missed;
            missed.id = QString::number(i);
            missed.end = CallEnd::noAnswer;
            missed.at = Time{int64_t(i) * 1000000};
            log_.add(missed);
        }
    }
    void background() override {}
    void foreground() override {}
    QCoro::Task<void> stop(bool, bool) override { co_return; }
    std::optional<QString> ownName() const override { return std::nullopt; }
    CallLog* callLog() const override { return &log_; }

private:
    mutable CallLog log_{nullptr, nullptr};
};

QCoro::Task<std::optional<QString>> noToken() {
    co_return std::nullopt;
}

QCoro::Task<int> manyUnseen() {
    co_return 120;
}

// A download site whose manifest names a newer build.
class NewerBuild final : public ManifestFetch {
public:
    QCoro::Task<ManifestReply> get(QUrl) override {
        co_return ManifestReply{200, R"({"windows": {"build": 30}})"};
    }
};

int run(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString state = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool dark = argc > 2 && QString::fromLocal8Bit(argv[2]) == u"dark";
    const bool rightToLeft = QCoreApplication::arguments().contains(QStringLiteral("ar"));
    if (shell_gallery_accounts::accountGalleryStates().contains(state)) {
        kit::useBuildFonts();
        registerShellTypes();
        AppTheme::instance().apply(dark);
        Tokens::instance().setDark(dark);
        Tokens::instance().rebuildAll(nullptr);
        return shell_gallery_accounts::showAccountGallery(app, state, rightToLeft);
    }
    if (state != u"restoring" && state != u"home" && state != u"badges" && state != u"prompt" &&
        state != u"removed" && state != u"update-dialog" && state != u"reels") {
        std::fprintf(
            stderr,
            "usage: shell_gallery restoring|home|badges|prompt|removed|update-dialog|reels|"
            "%s [dark] [language]\n",
            qPrintable(shell_gallery_accounts::accountGalleryStates().join(u'|')));
        return 2;
    }
    kit::useBuildFonts();
    registerShellTypes();
    QTemporaryDir data;
    NoValues values;
    SystemClock clock;
    SystemTimers timers;
    QQuickWindow window;
    window.setTitle("Varnok");
    window.setGeometry(10, 10, 1280, 720);
    AppEnvironment env;
    env.secure = &values;
    env.appData = data.path();
    env.clock = &clock;
    env.timers = &timers;
    env.window = &window;
    // A language among the further arguments shows the shell in it, English otherwise.
    QString language = QStringLiteral("en");
    for (const QString& arg : QCoreApplication::arguments().mid(2))
        if (appLanguages().contains(arg))
            language = arg;
    LocaleScope locale(appDelegates());
    locale.setFixedLocale(Locale::parse(language));
    locale.setAppliesToApplication(true);    // the direction too, as the app mount does
    AppLanguage::instance().follow(&locale); // the shell's own view-models read it
    QuillmoorAppState root(std::move(env));
    // The root applies its settings' theme (the system's, light here) as it is made; the
    // brightness asked for goes into those settings.
    root.settings().theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    emit root.settings().changed();
    QQmlEngine engine;
    // Modules built with qt_add_qml_module keep their qmldir here, as the app's mount finds them.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, locale);
    // Nothing here reaches a server: the Discover client and the counter make no calls.
    IdentityApi identity(QStringLiteral("https://identity.varnok.invalid"), clock, timers);
    AccountActions account(identity, noToken, []() -> QCoro::Task<void> { co_return; },
                           std::nullopt, QStringLiteral("0"), {});
    HomeShellState::Parts parts;
    parts.slot = QStringLiteral("0");
    parts.label = QStringLiteral("Alice");
    if (state == u"badges")
        parts.account = &account;
    if (state == u"prompt")
        parts.canRingFullScreen = [] { return false; };
    // A runner whose controller is refused at once: the removal dialog shows, and the account
    // would end once it closes.
    if (state == u"removed")
        parts.businessRunner = [](QObject* parent) {
            auto make = [](ChatRun&, BusinessRunner::OnRemoved removed)
                -> QCoro::Task<std::unique_ptr<BusinessController>> {
                auto telling = removed(QStringLiteral("Alice's <b>Bakery</b>"));
                co_await telling;
                co_return std::unique_ptr<BusinessController>();
            };
            return new BusinessRunner(
                make, []() -> QCoro::Task<void> { co_return; }, parent);
        };
    DesktopUpdateSource updates(QStringLiteral("https://download.varnok.invalid"),
                                std::make_shared<NewerBuild>(), timers);
    if (state == u"update-dialog") {
        parts.updateSource = &updates;
        parts.clock = &clock;
    }
    // The reels area over a closed port: its header and the failed feed's retry.
    if (state == u"reels") {
        parts.account = &account;
        parts.mediaBase = QStringLiteral("http://127.0.0.1:9");
        parts.clock = &clock;
        parts.timers = &timers;
    }
    HomeShellState home(std::move(parts));
    home.start();
    if (state == u"reels")
        home.setIndex(HomeShellState::reels);
    MissedCallsChat chat;
    if (state == u"removed")
        home.setServices(&chat);
    if (state == u"badges") {
        home.setServices(&chat);
        home.reelsActivity()->setCheck(manyUnseen);
        home.checkReels();
    }
    const bool restoring = state == u"restoring";
    QQmlComponent component(&engine, QUrl(restoring ? "qrc:/varnok/shell/QuillmoorApp.qml"
                                                    : "qrc:/varnok/shell/HomeShell.qml"));
    // Qt 6.4 crashes when asked to create from a component that failed to load.
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QObject* object = component.createWithInitialProperties(
        restoring ? QVariantMap{{"appState", QVariant::fromValue(static_cast<QObject*>(&root))}}
                  : QVariantMap{{"state", QVariant::fromValue(static_cast<QObject*>(&home))}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        delete object;
        return 1;
    }
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(1280, 720));
    kit::announceFirstFrame(window);
    window.show();
    const int code = app.exec();
    delete item;
    return code;
}

const kit::Gallery entry("shell_gallery", run);

} // namespace shell_gallery
