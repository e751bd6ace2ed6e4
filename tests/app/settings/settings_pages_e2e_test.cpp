// The account, protection and devices pages, and linking a computer, over a real account on the
// local server: what the pages send reaches the server and the server's refusals show.
#include "accounts/account_actions.h"
#include "api/api_path.h"
#include "api/identity_api.h"
#include "api/identity_records.h"
#include "api/push_client.h"
#include "contacts/my_qr_model.h"
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/fake_secure_values.h"
#include "l10n/number_format.h"
#include "l10n/shell/shell_l10n.h"
#include "linking/qr_code_item.h"
#include "platform/base64.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "platform/time.h"
#include "scanner/camera_scanner.h"
#include "scanner/frame_source.h"
#include "settings/account_page.h"
#include "settings/app_settings.h"
#include "settings/authenticator_setup_screen.h"
#include "settings/devices_page.h"
#include "settings/english_texts.h"
#include "settings/link_computer_screen.h"
#include "settings/linked_device_watch.h"
#include "settings/protection_page.h"
#include "settings/settings_account.h"
#include "settings/settings_home.h"
#include "settings/settings_wiring.h"
#include "settings/username_dialog.h"
#include "shell/app_navigator.h"
#include "soft_authenticator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using kit::spin;

class PagesE2e : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    QString alice;
    QStringList said;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        alice = world->account(QStringLiteral("alice_pg"));
        world->account(QStringLiteral("bob_pg"));
    }

    // Actions over a token; a passkey made by the software authenticator.
    std::unique_ptr<AccountActions> actionsWith(const QString& token) {
        return std::make_unique<AccountActions>(
            world->identity(),
            [token]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(token);
            },
            []() -> QCoro::Task<void> { co_return; }, std::nullopt, QStringLiteral("0"),
            [this](Json publicKey) -> QCoro::Task<Json> { co_return passkeys.create(publicKey); });
    }
    std::unique_ptr<AccountActions> phone() { return actionsWith(world->phoneToken(alice)); }

    SettingsSay sayer() {
        return [this](const QString& t) { said << t; };
    }
    void until(const std::function<bool()>& done) {
        ASSERT_TRUE(kit::eventually(done, std::chrono::seconds(20)));
    }
    // How often the journal holds a route ("DELETE /v1/me"), with any status.
    int journalCount(const std::string& route) const {
        int n = 0;
        for (const Json& r : world->server.journal())
            if (r.value("route", "") == route)
                ++n;
        return n;
    }
    qint64 serverNowMs() const {
        const Json body = {{"advance_s", 0}};
        const Json now = world->server.dev("POST", QStringLiteral("/dev/clock"), &body);
        return QDateTime::fromString(QString::fromStdString(now.value("now", "")),
                                     Qt::ISODateWithMs)
            .toMSecsSinceEpoch();
    }
    QString wrongCode(const QString& secret) const {
        const qint64 now = serverNowMs();
        const QStringList taken{smoke::totpCode(secret, now - 30000), smoke::totpCode(secret, now),
                                smoke::totpCode(secret, now + 30000)};
        for (const char* candidate : {"000000", "111111", "222222"})
            if (!taken.contains(QLatin1String(candidate)))
                return QString::fromLatin1(candidate);
        return {};
    }

    smoke::SoftAuthenticator passkeys;
};

// Saves through the account page's dialog and returns what the field ended with.
QString saveName(AccountPageModel& page, const QString& typed) {
    auto editing = page.edit();
    spin();
    auto* dialog =
        qobject_cast<UsernameDialog*>(page.usernameDialog()->property("dialog").value<QObject*>());
    if (!dialog)
        return QStringLiteral("<no dialog>");
    dialog->setField(typed);
    kit::await(dialog->saveName());
    const QString error = dialog->error();
    if (!dialog->finished())
        dialog->cancel();
    kit::await(std::move(editing));
    return error;
}

QImage linkCodeGrab(const QString& text) {
    QrCodeItem item;
    item.setText(text);
    item.setSize(QSizeF(320, 320));
    QImage image(320, 320, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

} // namespace

TEST_F(PagesE2e, UsernameChangesReachTheServerAndEachRefusalShowsItsText) {
    const auto actions = phone();
    AccountPageModel page(AccountPageModel::depsOf(*actions), nullptr, sayer());
    until([&] { return page.state() == u"loaded"; });
    EXPECT_EQ(page.usernameValue(), "@alice_pg");
    EXPECT_TRUE(page.canDelete()) << "a phone may delete the account";

    EXPECT_EQ(saveName(page, QStringLiteral(" alice2 ")), "");
    EXPECT_EQ(page.usernameValue(), "@alice2");
    const Json me = kit::await(actions->me());
    EXPECT_EQ(me.value("username", ""), "alice2");

    struct Row {
        QString typed, error;
    } refusals[] = {
        {"bob_pg", "That username is taken."},
        {"Admin", "That username can't be used."},
        {"1abc", "3–20 letters, digits, _ or . — starting with a letter."},
    };
    for (const Row& row : refusals)
        EXPECT_EQ(saveName(page, row.typed), row.error) << row.typed.toStdString();

    // Qt sends a dropped request once more by itself.
    ASSERT_TRUE(
        world->server.fault(Json{{"route", "PUT /v1/me/username"}, {"times", 2}, {"drop", true}}));
    EXPECT_EQ(saveName(page, QStringLiteral("alice3")),
              "You're offline. Try again when you're connected.");

    // Four more changes fill the day; the sixth is refused.
    for (const char* name : {"alice3", "alice4", "alice5", "alice6"})
        EXPECT_EQ(saveName(page, QString::fromLatin1(name)), "") << name;
    EXPECT_EQ(saveName(page, QStringLiteral("alice7")), "Too many changes. Try again later.");
    EXPECT_EQ(page.usernameValue(), "@alice6");
}

TEST_F(PagesE2e, TheQrPageOfTheSettingsShowsTheInviteLinkOfANameChosenInItsOwnDialog) {
    const auto actions = phone();
    AppNavigator navigator;
    SettingsWiring::Context context;
    context.account = actions.get();
    context.navigator = &navigator;
    context.webBase = QStringLiteral("https://varnok.example");
    context.localeName = [] { return QStringLiteral("en"); };
    SettingsWiring wiring(context);
    QPointer<MyQrModel> qr;
    QObject::connect(&navigator, &AppNavigator::pushed, [&qr](const QString& kind, QObject* m) {
        if (kind == u"myQr")
            qr = qobject_cast<MyQrModel*>(m);
    });
    detach(nullptr, wiring.open(QStringLiteral("myQr")), QStringLiteral("qr page"));
    until([&] { return qr && qr->state() != MyQrModel::State::loading; });
    ASSERT_EQ(qr->state(), MyQrModel::State::code);
    EXPECT_EQ(qr->link(), QStringLiteral("https://varnok.example/u/alice_pg"));

    qr->chooseUsername();
    const auto dialogOf = [&qr] {
        return qobject_cast<UsernameDialog*>(
            qr->usernameDialog()->property("dialog").value<QObject*>());
    };
    until([&] { return dialogOf() != nullptr; });
    dialogOf()->setField(QStringLiteral("alice_qr"));
    dialogOf()->save();
    until([&] { return qr->link().endsWith(QStringLiteral("/u/alice_qr")); });
    EXPECT_EQ(kit::await(actions->me()).value("username", ""), "alice_qr");
    navigator.pop(qr);
    navigator.removed(qr);
}

TEST_F(PagesE2e, ALinkedComputerHasNoDeleteRowAndTheLockedDeletionAsksTheOwnerOnce) {
    const std::unique_ptr<kit::ChatDevice> desktop =
        world->enrol(alice, QStringLiteral("Desk"), false);
    const auto linked = actionsWith(desktop->session.accessToken);
    AccountPageModel onComputer(AccountPageModel::depsOf(*linked), nullptr, sayer());
    until([&] { return onComputer.state() == u"loaded"; });
    EXPECT_FALSE(onComputer.canDelete());

    const auto actions = phone();
    std::optional<bool> owner = false;
    int asked = 0;
    int popped = 0;
    AccountPageModel::Deps deps = AccountPageModel::depsOf(*actions);
    deps.appLockOn = [] { return true; };
    deps.deviceUnlock = [&](QString) -> QCoro::Task<bool> {
        ++asked;
        co_return owner.value_or(false);
    };
    deps.popToFirst = [&] { ++popped; };
    AccountPageModel page(deps, nullptr, sayer());
    until([&] { return page.state() == u"loaded"; });
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        owner = accept;
        asked = 0;
        auto flow = page.deleteFlow();
        spin();
        ASSERT_TRUE(page.deleteAsked());
        page.answerDelete(true);
        kit::await(std::move(flow));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(journalCount("DELETE /v1/me"), accept ? 1 : 0);
        EXPECT_EQ(popped, accept ? 1 : 0);
    }
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(PagesE2e, TheAuthenticatorTurnsOnAndOffWithCodesOfTheAppAndRefusalsShow) {
    const auto actions = phone();
    AppSettings settings;
    QString secret;
    QString typedOnSetup;
    ProtectionPageModel::Deps deps = ProtectionPageModel::depsOf(*actions);
    deps.openSetup = [&](AuthenticatorSetup setup) -> QCoro::Task<bool> {
        secret = setup.secret;
        std::optional<bool> closed;
        AuthenticatorSetupScreen::Deps sd = AuthenticatorSetupScreen::depsOf(*actions);
        sd.close = [&](bool on) { closed = on; };
        sd.say = sayer();
        AuthenticatorSetupScreen screen(setup, sd, nullptr);
        screen.setField(wrongCode(secret));
        auto first = screen.confirmCode();
        co_await std::move(first);
        typedOnSetup = screen.error();
        screen.setField(smoke::totpCode(secret, serverNowMs()));
        auto second = screen.confirmCode();
        co_await std::move(second);
        co_return closed.value_or(false);
    };
    ProtectionPageModel page(&settings, deps, nullptr, sayer());
    until([&] { return page.state() == u"loaded"; });
    EXPECT_FALSE(page.authenticatorOn());

    kit::await(page.authenticatorOnFlow());
    EXPECT_EQ(typedOnSetup,
              "That code is not right. Check the time on your phone and try the newest code.");
    EXPECT_EQ(said.value(0), "Authenticator app is on.");
    until([&] { return page.state() == u"loaded" && page.authenticatorOn(); });

    // Off: a wrong code, then a refusal for too many tries, then a fresh code.
    const auto offWith = [&](const QString& code) {
        said.clear();
        auto flow = page.authenticatorOffFlow();
        spin();
        ASSERT_NE(page.openCodeDialog(), nullptr);
        page.openCodeDialog()->setField(code);
        page.openCodeDialog()->confirm();
        kit::await(std::move(flow));
    };
    offWith(wrongCode(secret));
    EXPECT_EQ(said, QStringList{"That code is not right. Check the time on your phone and try "
                                "the newest code."});
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "POST /v1/me/authenticator/disable"}, {"times", 1}, {"status", 429}}));
    offWith(smoke::totpCode(secret, serverNowMs()));
    EXPECT_EQ(said, QStringList{"Too many tries. Wait a few minutes."});
    // The server takes each step's code once; the next step's code is fresh.
    ASSERT_TRUE(world->server.advanceClock(30));
    offWith(smoke::totpCode(secret, serverNowMs()));
    EXPECT_EQ(said, QStringList{"Authenticator app is off."});
    until([&] { return page.state() == u"loaded" && !page.authenticatorOn(); });
}

TEST_F(PagesE2e, APasskeyAddedThroughThePlatformCountsOnThePage) {
    const auto actions = phone();
    AppSettings settings;
    ProtectionPageModel page(&settings, ProtectionPageModel::depsOf(*actions), nullptr, sayer());
    until([&] { return page.state() == u"loaded"; });
    const QString before = page.passkeySubtitle();
    kit::await(page.passkey());
    EXPECT_EQ(said, QStringList{"Passkey added."});
    until([&] { return page.state() == u"loaded" && page.passkeySubtitle() != before; });
    EXPECT_TRUE(page.passkeySubtitle().endsWith(u"added")) << page.passkeySubtitle().toStdString();

    // Without a platform authenticator nothing is added.
    said.clear();
    auto none = std::make_unique<AccountActions>(
        world->identity(),
        [token = world->phoneToken(alice)]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(token);
        },
        []() -> QCoro::Task<void> { co_return; }, std::nullopt, QStringLiteral("0"),
        [](Json) -> QCoro::Task<Json> {
            throw std::runtime_error("no platform authenticator");
            co_return Json();
        });
    ProtectionPageModel bare(&settings, ProtectionPageModel::depsOf(*none), nullptr, sayer());
    kit::await(bare.passkey());
    EXPECT_EQ(said, QStringList{"No passkey was added."});
}

TEST_F(PagesE2e, AComputerLinkedByItsCodeShowsOnTheDevicesPageAndUnlinkingRemovesIt) {
    const auto actions = phone();
    LinkedDeviceWatch::forgetApprovals();
    kit::FakeSecureValues secrets;
    LinkedDeviceWatch watch([&] { return actions->devices(); },
                            SecureSeenStore(QStringLiteral("0"), &secrets), QStringLiteral("0"),
                            world->systemClock);
    EXPECT_TRUE(kit::await(watch.fresh()).isEmpty()) << "the first check after install";
    // The computer shows its code.
    SoftwareDeviceKey key;
    const Bytes spki = key.publicKeyNow();
    const LinkStart start = kit::await(world->identity().linkBegin(
        QStringLiteral("Work laptop"), QCryptographicHash::hash(spki, QCryptographicHash::Sha256)));
    std::optional<bool> closed;
    LinkComputerScreen::Deps deps = LinkComputerScreen::depsOf(*actions);
    deps.close = [&](bool linked) { closed = linked; };
    deps.slot = QStringLiteral("0");
    deps.clock = &world->systemClock;
    auto frames = std::make_unique<ImageFrameSource>();
    ImageFrameSource* camera = frames.get();
    LinkComputerScreen screen(deps, std::move(frames));
    screen.scanner().start();
    camera->feed(linkCodeGrab("varnok-link:1:" + start.linkId));
    until([&] { return screen.confirmShown(); });
    EXPECT_TRUE(screen.confirmBody().startsWith(u"Work laptop"))
        << screen.confirmBody().toStdString();
    screen.answerConfirm(true);
    until([&] { return closed.has_value(); });
    EXPECT_EQ(closed, true);
    // The computer enrols with the token its poll now gets.
    const std::optional<QString> enrolment =
        kit::await(world->identity().linkPoll(start.linkId, start.pollToken));
    ASSERT_TRUE(enrolment.has_value());
    const Bytes signature =
        key.signNow(signedMessage(QStringLiteral("varnok-enrol-device"), enrolment->toUtf8()));
    kit::await(world->identity().enrollDevice(QStringLiteral("Work laptop"), *enrolment,
                                              b64url(spki), b64url(signature)));

    // One linked behind this phone's back at the same time: only that one is reported.
    const std::unique_ptr<kit::ChatDevice> other =
        world->enrol(alice, QStringLiteral("Stranger"), false);
    const QList<AccountDevice> reported = kit::await(watch.fresh());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].name, "Stranger");
    LinkedDeviceWatch::forgetApprovals();

    DevicesPage page(DevicesPage::depsOf(*actions), nullptr, sayer());
    until([&] { return page.state() == u"loaded"; });
    QList<DeviceRow> computers = page.computers();
    ASSERT_EQ(computers.size(), 2);
    EXPECT_EQ(computers[0].title, "Work laptop");
    EXPECT_EQ(computers[1].title, "Stranger");
    EXPECT_EQ(page.phones().value(0).subtitle.left(10), "This phone");
    EXPECT_TRUE(page.showLink());

    // A failed revoke says so and still reads the list again.
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "DELETE /v1/me/devices/{id}"}, {"times", 1}, {"status", 500}}));
    const auto unlink = [&] {
        auto flow = page.signOutFlow(computers[0].id);
        spin();
        page.answer(true);
        kit::await(std::move(flow));
        until([&] { return page.state() == u"loaded"; });
    };
    unlink();
    EXPECT_EQ(said.last(), "Something went wrong. Try again.");
    EXPECT_EQ(page.computers().size(), 2);
    unlink();
    EXPECT_EQ(said.last(), "Computer unlinked");
    ASSERT_EQ(page.computers().size(), 1);
    EXPECT_EQ(page.computers()[0].title, "Stranger");

    // The stranger's push socket is open; unlinking it closes the socket as revoked.
    std::optional<PushStop> stopped;
    bool ready = false;
    const QString strangerToken = other->session.accessToken;
    PushClient push([](QList<SyncEntry>) -> QCoro::Task<QStringList> { co_return QStringList(); },
                    [&](PushStop why) { stopped = why; },
                    [strangerToken]() -> QCoro::Task<std::optional<QString>> {
                        co_return std::optional<QString>(strangerToken);
                    },
                    pushAddressFor(world->server.url()), world->systemTimers);
    QObject::connect(&push, &PushClient::states, [&](bool up) { ready = up; });
    push.start();
    until([&] { return ready; });
    computers = page.computers();
    unlink();
    EXPECT_TRUE(page.computers().isEmpty());
    until([&] { return stopped.has_value(); });
    EXPECT_EQ(stopped, PushStop::deviceRevoked);
    EXPECT_FALSE(push.running());
}

TEST_F(PagesE2e, LinkRefusalsOfTheServerShowUnderTheCamera) {
    const auto actions = phone();
    struct Row {
        const char* route;
        int status;
        const char* code;
        QString text;
    } rows[] = {
        {"GET /v1/me/devices/link/{id}", 404, "not_found",
         "The code has expired or was already used. Show a new code on the computer."},
        {"POST /v1/me/devices/link/{id}/approve", 409, "too_many_devices",
         "You already have 4 computers linked. Unlink one first."},
        {"POST /v1/me/devices/link/{id}/approve", 429, "retry_later",
         "Too many tries. Try again later."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const LinkStart start = kit::await(world->identity().linkBegin(
            QStringLiteral("Box"), QCryptographicHash::hash("k", QCryptographicHash::Sha256)));
        ASSERT_TRUE(world->server.fault(Json{{"route", row.route},
                                             {"times", 1},
                                             {"status", row.status},
                                             {"body", Json{{"error", row.code}}}}));
        LinkComputerScreen::Deps deps = LinkComputerScreen::depsOf(*actions);
        auto frames = std::make_unique<ImageFrameSource>();
        ImageFrameSource* camera = frames.get();
        LinkComputerScreen screen(deps, std::move(frames));
        screen.scanner().start();
        camera->feed(linkCodeGrab("varnok-link:1:" + start.linkId));
        until([&] { return screen.confirmShown() || !screen.error().isEmpty(); });
        if (screen.confirmShown())
            screen.answerConfirm(true);
        until([&] { return !screen.error().isEmpty(); });
        EXPECT_EQ(screen.error(), row.text);
    }
}

// A move of the account started from a new phone waits while a passkey protects it: the settings
// home warns with the ready date, and stopping it cancels it on the server.
TEST_F(PagesE2e, AWaitingMoveOfTheAccountIsShownOnTheHomeAndStoppedThere) {
    const QString phoneNumber = QStringLiteral("+15550309101");
    const QString account = world->server.fixtureAccount(phoneNumber);
    const auto actions = actionsWith(world->phoneToken(account));
    AppSettings settings;
    ProtectionPageModel protection(&settings, ProtectionPageModel::depsOf(*actions), nullptr,
                                   sayer());
    until([&] { return protection.state() == u"loaded"; });
    kit::await(protection.passkey());
    ASSERT_EQ(said, QStringList{"Passkey added."});
    said.clear();

    // The new phone proves the number and asks for the account.
    IdentityApi& id = world->identity();
    const auto moveStarted = [&] {
        const StartResult started = kit::await(id.startPhone(phoneNumber, QStringLiteral("sms")));
        QString code;
        for (const Json& e : world->server.codesFor(phoneNumber))
            if (QString::fromStdString(e.value("verification_id", "")) == started.verificationId)
                code = QString::fromStdString(e.value("code", ""));
        const VerifyResult verified = kit::await(id.verifyPhone(started.verificationId, code));
        return kit::await(id.recover({verified.phoneProof}));
    };
    const RecoverResult move = moveStarted();
    ASSERT_FALSE(move.ready);
    ASSERT_TRUE(move.readyAt.has_value());

    const std::unique_ptr<SettingsAccount> settingsAccount = settingsAccountOf(*actions);
    SettingsHomeModel::Inputs inputs;
    inputs.settings = &settings;
    inputs.account = settingsAccount.get();
    inputs.say = sayer();
    SettingsHomeModel home(inputs);
    home.show();
    until([&] { return home.recoveries().size() == 1; });
    const QVariantMap warning = home.recoveries()[0].toMap();
    const QString date =
        l10n::formatMediumDate(QStringLiteral("en"), toLocalDateTime(*move.readyAt).date());
    EXPECT_TRUE(warning.value("text").toString().contains(date))
        << warning.value("text").toString().toStdString();
    const QString recovery = warning.value("id").toString();
    EXPECT_EQ(warning.value("key"), "recovery-stop-" + recovery);

    // A refused stop says so and reads the list again; the warning stays.
    ASSERT_TRUE(world->server.fault(
        Json{{"route", "POST /v1/me/recoveries/{id}/cancel"}, {"times", 1}, {"status", 500}}));
    const int loads = journalCount("GET /v1/me/recoveries");
    home.stopRecovery(recovery);
    until([&] { return !said.isEmpty(); });
    EXPECT_EQ(said, QStringList{"Something went wrong. Try again."});
    until([&] { return journalCount("GET /v1/me/recoveries") > loads; });
    spin();
    EXPECT_EQ(home.recoveries().size(), 1);

    said.clear();
    home.stopRecovery(recovery);
    until([&] { return !said.isEmpty() && home.recoveries().isEmpty(); });
    EXPECT_EQ(said, QStringList{englishShellTexts().recoveryStopped()});
    EXPECT_TRUE(kit::await(id.recoveries(world->phoneToken(account))).isEmpty());
}
