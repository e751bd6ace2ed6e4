// Shows the onboarding flow in a real 1280 x 720 window on a controller walked to one state, for
// screenshots: onboarding_gallery <state> [language] [dark]. Runs until the window is closed.

#include "device/device_key.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "onboarding/onboarding_controller.h"
#include "onboarding/onboarding_types.h"
#include "onboarding_fakes.h"
#include "passkeys/identity_passkeys.h"
#include "platform/clock.h"
#include "session/identity_device.h"
#include "session/session_manager.h"
#include "shell/app_mount.h"
#include "storage/secure_session_store.h"
#include "storage/secure_values.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QMap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace onboarding_gallery {

using Step = OnboardingController::Step;

// Keeps the session secrets in a map for the life of the process, so showing a gallery state
// neither reads nor changes the secret store of the machine it runs on.
class MemoryValues final : public SecureValues {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // Asking contains() first keeps a missing key apart from a stored empty string; value()
        // alone would return an empty string for both.
        if (!values_.contains(key))
            co_return std::nullopt;
        co_return values_.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        values_.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values_.remove(key);
        co_return;
    }

private:
    QMap<QString, QString> values_;
};

// Enrolments that never end, for the busy device setup.
class SlowIdentity final : public fakes::FakeIdentityApi {
public:
    // Off by default, so enrolments take the scripted answers; toSetup turns it on for the busy
    // state only.
    bool slow = false;
    QCoro::Task<Session> enrollDevice(QString name, QString token, QString key,
                                      QString signature) override {
        // The timer lives in the coroutine's frame and so lasts as long as the wait. Suspending
        // for 24 hours keeps the enrolment unfinished without blocking the event loop, so the
        // window still draws its busy state.
        if (slow) {
            QTimer never;
            never.start(std::chrono::hours(24));
            co_await never;
        }
        co_return co_await fakes::FakeIdentityApi::enrollDevice(name, token, key, signature);
    }
};

// Each member is built from ones declared above it, so the order matters: the controller comes
// last, is constructed when everything it uses exists, and is destroyed first.
struct World {
    SystemClock clock;
    SlowIdentity identity;
    MemoryValues values;
    SoftwareDeviceKey key;
    SessionManager sessions{identity, SecureSessionStore(QStringLiteral("s"), values), clock};
    IdentityDevice device{identity, key, sessions, QStringLiteral("Phone")};
    fakes::FakePasskeys platform;
    IdentityPasskeys passkeys{identity, platform, sessions};
    OnboardingController c{identity, device, passkeys, clock};

    // The task from sendCode() is not awaited. QCoro tasks start running at once, and the walk
    // counts on the queued answer letting it reach the code step before the caller's next call.
    // The answer must therefore be pushed before sendCode().
    void toCode() {
        c.startSignIn();
        c.setPhone(QStringLiteral("070 123 45 67"));
        identity.starts.push_back(StartResult{QStringLiteral("v"), std::chrono::seconds(30)});
        c.sendCode();
    }
    void toExisting() {
        toCode();
        // The flag true says the number already has an account, which sends verify() to the
        // existing account screen instead of on to a new account.
        identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), true});
        c.verify(QStringLiteral("123456"));
    }
    // Walks a sign-up as far as the enrolment and stops it there in one of two ways: a network
    // error leaves the failed screen, while slow leaves the enrolment hanging and the screen busy.
    void toSetup(bool fail) {
        c.setBirth(1990, 4);
        c.startSignUp();
        c.setPhone(QStringLiteral("070 123 45 67"));
        identity.starts.push_back(StartResult{QStringLiteral("v"), std::chrono::seconds(30)});
        c.sendCode();
        identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
        identity.accounts.push_back(AccountResult{QStringLiteral("et")});
        if (fail)
            identity.enrolls.push_back(ApiError(0, QStringLiteral("network")));
        else
            identity.slow = true;
        // Goes from the code through account creation into the enrolment in one call, so the
        // account answer and the chosen ending must both be set up by now.
        c.verify(QStringLiteral("123456"));
    }
    // Walks to the state; false for an unknown one.
    bool walk(const QString& state) {
        // The controller already starts on the splash, so there is nothing to walk.
        if (state == QLatin1String("splash"))
            return true;
        if (state == QLatin1String("welcome"))
            c.go(Step::welcome);
        else if (state == QLatin1String("birth"))
            c.go(Step::birth);
        else if (state == QLatin1String("terms")) {
            c.go(Step::terms);
            // Ticked so that the picture shows the button enabled; without the tick it stays
            // disabled.
            c.setAgreed(true);
        } else if (state == QLatin1String("phone"))
            c.startSignUp(), c.go(Step::phone);
        else if (state == QLatin1String("code")) {
            toCode();
            // Two digits where a code has six, and no verify answer is queued for it, unlike in
            // toExisting().
            c.verify(QStringLiteral("12"));
        } else if (state == QLatin1String("code-help")) {
            // Goes through a sent code first, so that the help screen has a running 30 second
            // resend wait to show.
            toCode();
            c.go(Step::codeHelp);
        } else if (state == QLatin1String("existing-account"))
            toExisting();
        else if (state == QLatin1String("recovery-pending")) {
            toExisting();
            // Nothing sets ready, so the recovery stays pending, and the authenticator factor
            // makes the screen show its code section.
            RecoverResult pending;
            pending.recoveryToken = QStringLiteral("rt");
            pending.factors = {QStringLiteral("authenticator")};
            identity.recoveries.push_back(pending);
            c.recoverWithSmsOnly();
        } else if (state == QLatin1String("setup-busy"))
            toSetup(false);
        else if (state == QLatin1String("setup-failed"))
            toSetup(true);
        else
            return false;
        return true;
    }
};

// A namespace-scope object, so the gallery is set up under its name during static initialisation.
// The function returns 2 for missing arguments or an unknown state, 1 if the QML gives no root
// item, and otherwise the result of the window's run.
const kit::Gallery entry("onboarding_gallery", [](QGuiApplication& app,
                                                  const QStringList& arguments) {
    // A copy, since removeAll changes the list. "phone dark ar" becomes "phone ar", so args[2] is
    // the language wherever "dark" stood, and "phone dark" leaves no args[2] and falls back to
    // English.
    QStringList args = arguments;
    // "dark" anywhere after the state shows the dark theme.
    const bool dark = args.size() > 2 && args.removeAll(QStringLiteral("dark")) > 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: onboarding_gallery <state> [language] [dark]\n");
        return 2;
    }
    kit::useBuildFonts();
    registerThemeTypes();
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    registerL10nQml();
    registerOnboardingTypes();
    World world;
    // Walking before any QML is built makes the flow open on the wanted state, and an unknown name
    // ends the program before a window appears.
    if (!world.walk(args[1])) {
        std::fprintf(stderr, "unknown state\n");
        return 2;
    }
    // Declared before the engine, as world is, so both are destroyed after it and the QML can use
    // them until it is gone.
    LocaleScope scope(appDelegates());
    scope.setFixedLocale(Locale::parse(args.size() > 2 ? args[2] : QStringLiteral("en")));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, scope);
    kit::GalleryWindow gallery(QStringLiteral("Onboarding gallery"));
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/varnok/onboarding/OnboardingFlow.qml")));
    QQuickItem* root = gallery.fill(
        component, {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&world.c)}});
    if (!root)
        return 1;
    kit::announceFirstFrame(gallery.window());
    if (args[1] == QLatin1String("birth")) {
        // The 300 ms give the birth screen time to come up before its month list is opened for the
        // picture. With the window as context object, the timer does not fire once the window is
        // destroyed.
        QTimer::singleShot(300, &gallery.window(), [root] {
            for (QQuickItem* item : root->findChildren<QQuickItem*>())
                if (item->objectName() == QLatin1String("month") && item->isVisible()) {
                    // The popup is known only through QML, so it is read as a property and opened
                    // by method name. An item without one gives null and is passed over.
                    if (QObject* popup = item->property("popup").value<QObject*>())
                        QMetaObject::invokeMethod(popup, "open");
                }
        });
    }
    return gallery.run();
});

} // namespace onboarding_gallery
