/*
 * Walks the onboarding QML offscreen against a local development server, from the splash to a
 * signed-in session, and checks the outcome in the client and on the server. The fixture builds
 * server, API, sessions and controller in dependency order; load() puts the QML over them, and the
 * helpers then find items by objectName, type, click and fetch codes from the server. Accounts and
 * clock changes that a scenario needs are set up before the QML is shown. RootStateWalk swaps the
 * bare flow for the whole app state, and the registered-passkey test builds its own controller
 * over a software authenticator.
 */
#include "accounts/device_passkeys.h"
#include "accounts/phone_accounts.h"
#include "api/identity_api.h"
#include "device/device_key.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/fake_secure_values.h"
#include "kit/qml_harness.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/l10n_qml_register.h"
#include "onboarding/onboarding_controller.h"
#include "onboarding/onboarding_types.h"
#include "passkeys/identity_passkeys.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "session/identity_device.h"
#include "session/session_manager.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "soft_authenticator.h"
#include "storage/local_store.h"
#include "storage/secure_session_store.h"
#include "storage/slot_names.h"
#include "theme/theme_types.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using Step = OnboardingController::Step;

// One account slot under the test harness against the local server, its onboarding flow shown
// offscreen and driven only through objectNames.
class OnboardingWalk : public ::testing::Test {
protected:
    OnboardingWalk() = default;
    // Replaces the default initialiser of the server member, so the process starts once, with
    // these options, before api asks for its URL.
    explicit OnboardingWalk(const QStringList& serverOptions)
        : server(false, serverOptions) {}

    // The member's constructor has already tried to start the server; a failed start ends the test
    // here with the server's log.
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.log().toStdString(); }

    // SetUp does not call this, so a test can first create accounts or move the server's clock. It
    // has to run before screen() and the other helpers, which use ui.
    virtual void load() {
        registerThemeTypes();
        registerL10nQml();
        registerOnboardingTypes();
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/onboarding/OnboardingFlow.qml")),
            QVariantMap{{"controller", QVariant::fromValue<QObject*>(&controller)}},
            QSize(480, 900), QStringList{QStringLiteral("qrc:/qt/qml")});
        done = std::make_unique<QSignalSpy>(ui->root(), SIGNAL(done()));
    }
    // The one screen left once the cross-fade has ended.
    QQuickItem* screen(const char* step) {
        // The key for phone is onboarding-phone. A match has to be visible, fully opaque and the
        // sole item found for the key, so a screen that is still fading is not handed out.
        const QString key = QStringLiteral("onboarding-") + QString::fromLatin1(step);
        QQuickItem* found = nullptr;
        ui->waitUntil(
            [&] {
                // Cleared on each poll, so a match from an earlier poll is not kept after its item
                // has faded or gone. If the wait runs out, the caller gets what the last poll
                // left, which can be null.
                found = nullptr;
                for (QQuickItem* item : ui->findAll(key))
                    if (item->objectName() == key && item->opacity() == 1.0 && item->isVisible())
                        found = item;
                return found != nullptr && ui->findAll(key).size() == 1;
            },
            std::chrono::seconds(10));
        return found;
    }
    // Searches the descendants of root, not root itself, and takes the first visible match. A miss
    // records a failure without ending the test and gives null.
    QQuickItem* shown(QQuickItem* root, const char* name) {
        for (QQuickItem* item : root->findChildren<QQuickItem*>())
            if (item->objectName() == QLatin1String(name) && item->isVisible())
                return item;
        ADD_FAILURE() << "no visible " << name;
        return nullptr;
    }
    // Passes the value straight to the box's chosen instead of clicking through options. It is
    // wrapped as QVariant because Qt uses that type for untyped QML parameters.
    void choose(QQuickItem* root, const char* name, const QVariant& value) {
        QQuickItem* box = shown(root, name);
        ASSERT_TRUE(box);
        QMetaObject::invokeMethod(box, "chosen", Q_ARG(QVariant, value));
    }
    void primary(QQuickItem* root) { ui->click(shown(root, "onboarding-primary")); }
    // Waits for a visible error line with text, and gives an empty string when none turns up in
    // time. It accepts whatever text is on show, so a test that expects a second error has to wait
    // for the new attempt to end first.
    QString errorLine(QQuickItem* root) {
        QString text;
        ui->waitUntil([&] {
            QQuickItem* line = nullptr;
            for (QQuickItem* item : root->findChildren<QQuickItem*>())
                if (item->objectName() == QLatin1String("onboarding-error") && item->isVisible())
                    line = item;
            text = line ? line->property("text").toString() : QString();
            return !text.isEmpty();
        });
        return text;
    }
    // The authenticator app's code of this moment at the server's clock (RFC 6238: HMAC-SHA-1,
    // 30-s steps, 6 digits), computed here apart from the server's own.
    QString totpNow(const QString& base32Secret) {
        // Advancing by zero seconds makes this a plain reading of the server's clock, so the code
        // stays right after advanceClock has moved it away from local time.
        const Json body{{"advance_s", 0}};
        const Json clockNow = server.dev("POST", QStringLiteral("/dev/clock"), &body);
        const qint64 ms = QDateTime::fromString(requireString(clockNow, "now"), Qt::ISODateWithMs)
                              .toMSecsSinceEpoch();
        QByteArray key;
        int buffer = 0, bits = 0;
        // Base32 carries five bits a character: A to Z are 0 to 25 and 2 to 7 are 26 to 31, so the
        // secret must be upper case and unpadded. A byte is cut off the top once eight bits are
        // waiting. For MZ, 12 and 25 make 409 in ten bits; 409 >> 2 is 102, the first byte, and
        // two bits wait for the next character.
        for (QChar ch : base32Secret) {
            const char c = ch.toLatin1();
            buffer = (buffer << 5) | (c >= 'A' && c <= 'Z' ? c - 'A' : c - '2' + 26);
            bits += 5;
            if (bits >= 8) {
                key += char((buffer >> (bits - 8)) & 0xff);
                bits -= 8;
            }
        }
        // The step number is hashed as eight big-endian bytes; 59000 ms falls in step 1 and 60000
        // ms in step 2.
        QByteArray counter(8, '\0');
        qToBigEndian<quint64>(quint64(ms / 30000), counter.data());
        const QByteArray mac =
            QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
        // The low four bits of the last digest byte pick an offset from 0 to 15, so the four bytes
        // read end at index 18 at most, inside the 20-byte SHA-1 digest. Masking the top bit keeps
        // the number below 2^31, and the quint8 casts stop a negative char from filling the higher
        // bits with ones.
        const int off = mac[19] & 0x0f;
        const quint32 v = (quint32(mac[off] & 0x7f) << 24) | (quint32(quint8(mac[off + 1])) << 16) |
                          (quint32(quint8(mac[off + 2])) << 8) | quint32(quint8(mac[off + 3]));
        // Leading zeros are part of the code: a remainder of 5924 becomes 005924.
        return QStringLiteral("%1").arg(v % 1000000, 6, 10, QLatin1Char('0'));
    }
    // Takes the last entry of the server's list for a number in international form. With no code
    // sent it gives an empty string.
    QString codeFor(const QString& to) {
        const Json codes = server.codesFor(to);
        return codes.empty() ? QString() : requireString(codes.back(), "code");
    }
    // Splash to the phone screen on the sign-up road, with a birth month and a ticked box.
    QQuickItem* toPhone() {
        ui->click(screen("splash"));
        primary(screen("welcome"));
        primary(screen("privacy"));
        QQuickItem* birth = screen("birth");
        choose(birth, "country", QStringLiteral("SE"));
        choose(birth, "month", 4);
        choose(birth, "year", 1990);
        primary(birth);
        QQuickItem* terms = screen("terms");
        ui->click(shown(terms, "agree"));
        primary(terms);
        return screen("phone");
    }

    // Members are built from top to bottom and destroyed in reverse, and later ones take
    // references to earlier ones, so their order matters. The environment comes first so that it
    // is set before the server process and the rest are created.
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", ""};
    kit::DevServerProcess server{false};
    SystemClock clock;
    SystemTimers timers;
    IdentityApi api{server.url(), clock, timers};
    // RootStateWalk gives this same object to the app state, then reads the stored session back
    // from it.
    kit::FakeSecureValues values;
    SessionManager sessions{api, SecureSessionStore(QStringLiteral("session-0"), values), clock};
    SoftwareDeviceKey key;
    IdentityDevice device{api, key, sessions};
    UnavailablePasskeys platform;
    IdentityPasskeys passkeys{api, platform, sessions};
    OnboardingController controller{api, device, passkeys, clock};
    // Declared after controller, so the QML is destroyed before the object it is bound to.
    std::unique_ptr<kit::QmlHarness> ui;
    std::unique_ptr<QSignalSpy> done;
};

TEST_F(OnboardingWalk, SignUpEndsSignedInWithOnePrimaryDeviceNamedPhone) {
    load();
    QQuickItem* phone = toPhone();
    ui->type(shown(phone, "phone"), QStringLiteral("070 123 45 67"));
    primary(phone);
    QQuickItem* code = screen("code");
    // The walk types the national form 070 123 45 67, yet the code is looked up under
    // +46701234567, so this also checks how the number was normalised.
    const QString sent = codeFor(QStringLiteral("+46701234567"));
    ASSERT_EQ(sent.size(), 6) << server.log().toStdString();
    ui->type(shown(code, "code"), sent);
    primary(code);
    ui->waitUntil([&] { return done->size() == 1; }, std::chrono::seconds(10));
    EXPECT_EQ(controller.step(), Step::done);
    EXPECT_TRUE(controller.accountCreated());
    EXPECT_EQ(controller.provedWith(), QStringLiteral("+46701234567"));
    ASSERT_TRUE(sessions.current().has_value());
    // Asks the server with the new access token, so the check covers the device it recorded and
    // not just the controller's state.
    const QList<AccountDevice> devices = kit::await(api.devices(sessions.current()->accessToken));
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].name, QStringLiteral("Phone"));
    EXPECT_TRUE(devices[0].current);
    EXPECT_FALSE(devices[0].linked);
}

// The account and its signed-in phone exist on the server before the flow starts. The flow proves
// the same number, picks sms-only and has to end with the same account id, after which the old
// access token must be refused.
TEST_F(OnboardingWalk, SmsOnlyMovesAnExistingAccountHereAndSignsTheOldPhoneOut) {
    const QString account =
        server.fixtureAccount(QStringLiteral("+46701234599"), QStringLiteral("SE"));
    const Json old = server.phoneSession(account, QStringLiteral("Old phone"));
    const QString oldToken = requireString(old, "access_token");
    load();
    ui->click(screen("splash"));
    ui->click(shown(screen("welcome"), "onboarding-secondary"));
    primary(screen("signIn"));
    QQuickItem* phone = screen("phone");
    ui->type(shown(phone, "phone"), QStringLiteral("0701234599"));
    primary(phone);
    QQuickItem* code = screen("code");
    ui->type(shown(code, "code"), codeFor(QStringLiteral("+46701234599")));
    primary(code);
    ui->click(shown(screen("existingAccount"), "sms-only"));
    ui->waitUntil([&] { return done->size() == 1; }, std::chrono::seconds(10));
    EXPECT_FALSE(controller.accountCreated());
    ASSERT_TRUE(sessions.current().has_value());
    EXPECT_EQ(sessions.current()->accountId, account);
    // A token that still works reaches ADD_FAILURE. An ApiError passes only with status 401, so
    // another server or network error does not count as signed out.
    try {
        kit::await(api.devices(oldToken));
        ADD_FAILURE() << "the old phone is still signed in";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 401);
    }
}

// With an authenticator confirmed on the account, sms-only leads to recoveryPending instead of
// finishing, and the authenticator's code then completes the move.
TEST_F(OnboardingWalk, AnAuthenticatorCodeMovesAGuardedAccountHereAtOnce) {
    const QString account =
        server.fixtureAccount(QStringLiteral("+46701234588"), QStringLiteral("SE"));
    const QString token = requireString(server.phoneSession(account), "access_token");
    // The secret serves twice: for the code that confirms the setup and, in a later time step, for
    // the code typed in the walk.
    const AuthenticatorSetup setup = kit::await(api.authenticatorSetup(token));
    kit::await(api.authenticatorConfirm(token, totpNow(setup.secret)));
    // The confirming step is used up; the walk's code comes from a later one.
    ASSERT_TRUE(server.advanceClock(60));

    load();
    ui->click(screen("splash"));
    ui->click(shown(screen("welcome"), "onboarding-secondary"));
    primary(screen("signIn"));
    QQuickItem* phone = screen("phone");
    ui->type(shown(phone, "phone"), QStringLiteral("0701234588"));
    primary(phone);
    QQuickItem* code = screen("code");
    ui->type(shown(code, "code"), codeFor(QStringLiteral("+46701234588")));
    primary(code);
    ui->click(shown(screen("existingAccount"), "sms-only"));
    QQuickItem* pending = screen("recoveryPending");
    ASSERT_TRUE(shown(pending, "authenticator-section"));
    // The SMS proof alone must not have opened a session.
    EXPECT_FALSE(sessions.isSignedIn());
    ui->type(shown(pending, "authenticator-code"), totpNow(setup.secret));
    ui->click(shown(pending, "onboarding-authenticator"));
    ui->waitUntil([&] { return done->size() == 1; }, std::chrono::seconds(10));
    EXPECT_FALSE(controller.accountCreated());
    ASSERT_TRUE(sessions.current().has_value());
    EXPECT_EQ(sessions.current()->accountId, account);
    EXPECT_EQ(controller.provedWith(), QStringLiteral("+46701234588"));
}

// The server opened only to Finnish numbers.
class FinlandOnlyWalk : public OnboardingWalk {
protected:
    FinlandOnlyWalk()
        : OnboardingWalk({QStringLiteral("--countries"), QStringLiteral("FI")}) {}
};

TEST_F(FinlandOnlyWalk, ANumberFromAnotherCountryIsTurnedAwayAndAnOpenOneGetsItsCode) {
    load();
    QQuickItem* phone = toPhone();
    ui->type(shown(phone, "phone"), QStringLiteral("070 123 45 67"));
    primary(phone);
    EXPECT_EQ(errorLine(phone), QStringLiteral("Varnok isn't open to numbers from this country "
                                               "yet. During the beta it works with Swedish "
                                               "numbers."));
    // A refusal keeps the flow on the same screen, so the phone item found earlier can take the
    // second number.
    EXPECT_EQ(controller.step(), Step::phone);
    QQuickItem* field = shown(phone, "phone");
    // Emptied first so that the field ends up with the new number alone.
    field->setProperty("text", QString());
    ui->type(field, QStringLiteral("+358 40 123 4567"));
    primary(phone);
    // The item itself is not needed; the call waits for the code screen, so the server is not
    // asked for the code too early.
    screen("code");
    EXPECT_EQ(codeFor(QStringLiteral("+358401234567")).size(), 6);
}

// The whole app state on a fresh device: the window shows the flow, and its end is the home shell
// of slot "0".
class RootStateWalk : public OnboardingWalk {
protected:
    // The flow shown here does not use the fixture's controller or sessions, and done stays null,
    // so tests look at state and values instead. toPhone() still works because it goes through ui
    // alone.
    void load() override {
        registerShellTypes();
        AppEnvironment env;
        // The secure values, clock and timers are borrowed from the fixture; as base-class members
        // they outlive state.
        env.secure = &values;
        env.appData = dir.path("data");
        env.store = FileLocalStore::create(env.appData);
        env.servers.identity = server.url();
        env.servers.messaging = server.url();
        env.clock = &clock;
        env.timers = &timers;
        env.computerName = IdentityDevice::defaultName();
        env.api = std::make_shared<IdentityApi>(server.url(), clock, timers);
        state = std::make_unique<QuillmoorAppState>(std::move(env));
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/shell/QuillmoorApp.qml")),
            QVariantMap{{"appState", QVariant::fromValue<QObject*>(state.get())}}, QSize(480, 900),
            QStringList{QStringLiteral("qrc:/qt/qml")});
        state->start();
    }
    // Derived members are destroyed before base members, so without this order state would go
    // while the QML held by the base's ui is still bound to it.
    void TearDown() override {
        ui.reset();
        state.reset();
    }

    kit::TempDir dir;
    std::unique_ptr<QuillmoorAppState> state;
};

TEST_F(RootStateWalk, SignUpOnAFreshDeviceEndsInTheHomeShellWithThePhonesSlot) {
    load();
    QQuickItem* phone = toPhone();
    ui->type(shown(phone, "phone"), QStringLiteral("070 123 45 67"));
    primary(phone);
    QQuickItem* code = screen("code");
    ui->type(shown(code, "code"), codeFor(QStringLiteral("+46701234567")));
    primary(code);
    // There is no done spy in this walk; the shell of slot 0 appearing marks the end of the flow.
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("shell-0")).isEmpty(); },
                  std::chrono::seconds(10));
    EXPECT_TRUE(ui->find(QStringLiteral("shell-0"))->isVisible());
    const auto slot = state->phones().slot(QStringLiteral("0"));
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->phone, QStringLiteral("+46701234567"));
    EXPECT_FALSE(state->offerRestore());
    // A new store over the same values reads back the session saved for slot 0, and its token is
    // then used to ask the server for the devices.
    const std::optional<Session> stored =
        kit::await(SecureSessionStore(SlotNames::session(QStringLiteral("0")), values).load());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(slot->accountId, stored->accountId);
    const QList<AccountDevice> devices = kit::await(api.devices(stored->accessToken));
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].name, QStringLiteral("Phone"));
    EXPECT_FALSE(devices[0].linked);
}

// Runs on the fixture's UnavailablePasskeys, so the attempt fails on the device and the text
// appears on the signIn screen.
TEST_F(OnboardingWalk, PasskeySignInOnLinuxSaysThePhoneCannotUsePasskeys) {
    load();
    ui->click(screen("splash"));
    QQuickItem* welcome = screen("welcome");
    ui->click(shown(welcome, "onboarding-secondary"));
    QQuickItem* signIn = screen("signIn");
    ui->click(shown(signIn, "onboarding-secondary"));
    EXPECT_EQ(errorLine(signIn), QStringLiteral("This phone can't use passkeys. Update it, or turn "
                                                "on a screen lock, and try again."));
    EXPECT_FALSE(sessions.isSignedIn());
}

TEST_F(OnboardingWalk, ServerFailuresShowTheirTextsUnderThePhoneScreen) {
    load();
    QQuickItem* phone = toPhone();
    ui->type(shown(phone, "phone"), QStringLiteral("070 123 45 67"));
    // Set after toPhone() and just before the press, so the fault meets this attempt. The 7 in the
    // expected text comes from the Retry-After header, as the body carries no number.
    ASSERT_TRUE(server.fault(Json{{"route", "POST /v1/auth/phone/start"},
                                  {"times", 1},
                                  {"status", 429},
                                  {"body", {{"error", "retry_later"}}},
                                  {"headers", {{"Retry-After", "7"}}}}));
    primary(phone);
    EXPECT_EQ(errorLine(phone), QStringLiteral("Too many tries. Wait 7 seconds and try again."));
    // Twice: Qt sends a request again once when a kept-alive connection closes under it.
    ASSERT_TRUE(
        server.fault(Json{{"route", "POST /v1/auth/phone/start"}, {"times", 2}, {"drop", true}}));
    primary(phone);
    // The text of the 429 may still be on show, and errorLine would accept it. Waiting until the
    // controller is idle and checking its error code first ties the next text to the dropped
    // connection.
    ui->waitUntil([&] { return !controller.busy(); }, std::chrono::seconds(30));
    EXPECT_EQ(controller.step(), Step::phone);
    EXPECT_EQ(controller.errorCode(), QStringLiteral("network"));
    EXPECT_EQ(errorLine(phone),
              QStringLiteral("Can't reach Varnok. Check your connection and try again."));
}

// The software authenticator plugged in as this device's passkey platform.
class SoftPasskeys final : public DevicePasskeys {
public:
    smoke::SoftAuthenticator soft;
    // The options are taken by value and so live in the coroutine's frame; the answer is computed
    // without suspending.
    QCoro::Task<Json> create(Json options) override { co_return soft.create(options); }
    QCoro::Task<Json> get(Json options) override { co_return soft.get(options); }
};

TEST_F(OnboardingWalk, PasskeySignInWithARegisteredPasskeyEndsSignedIn) {
    const QString account =
        server.fixtureAccount(QStringLiteral("+46701234577"), QStringLiteral("SE"));
    const QString token = requireString(server.phoneSession(account), "access_token");
    // One authenticator has to serve both registration and sign-in, because a passkey's private
    // key stays with the authenticator that made it.
    SoftPasskeys soft;
    const Ceremony adding = kit::await(api.addPasskeyBegin(token));
    Json created = kit::await(soft.create(adding.publicKey));
    kit::await(api.addPasskeyFinish(token, adding.ceremonyId, std::move(created)));

    IdentityPasskeys withSoft{api, soft, sessions};
    // This controller is local and dies with the test body, while ui is a fixture member that
    // would outlive it; hence the explicit resets at the end.
    OnboardingController signingIn{api, device, withSoft, clock};
    registerThemeTypes();
    registerL10nQml();
    registerOnboardingTypes();
    // Built here and not through load(), which would bind the fixture's controller and its
    // unavailable passkeys.
    ui = std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/onboarding/OnboardingFlow.qml")),
        QVariantMap{{"controller", QVariant::fromValue<QObject*>(&signingIn)}}, QSize(480, 900),
        QStringList{QStringLiteral("qrc:/qt/qml")});
    QSignalSpy finished(ui->root(), SIGNAL(done()));
    ui->click(screen("splash"));
    ui->click(shown(screen("welcome"), "onboarding-secondary"));
    ui->click(shown(screen("signIn"), "onboarding-secondary"));
    ui->waitUntil([&] { return finished.size() == 1; }, std::chrono::seconds(10));
    ASSERT_TRUE(sessions.current().has_value());
    EXPECT_EQ(sessions.current()->accountId, account);
    // The flow goes before the controller it shows.
    done.reset();
    ui.reset();
}

} // namespace
