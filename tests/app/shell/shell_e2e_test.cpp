#include "accounts/phone_accounts.h"
#include "api/http_messaging_api.h"
#include "api/identity_api.h"
#include "chat/chat_engine.h"
#include "device/device_key.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/devserver_process.h"
#include "kit/fake_notification_server.h"
#include "kit/fake_secure_values.h"
#include "kit/private_bus.h"
#include "kit/qml_harness.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/freedesktop_notice_service.h"
#include "notices/notice_action.h"
#include "notices/notice_service.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "platform/dbus_link_source.h"
#include "platform/json.h"
#include "settings/english_texts.h"
#include "shell/app_lifecycle.h"
#include "shell/chat_wiring.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "storage/local_store.h"
#include "storage/secure_session_store.h"
#include "storage/slot_names.h"

#include <QDBusMessage>
#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QStringList* debugLines = nullptr;

// The system's time, which the test can step forward for the root alone.
class SteppedClock final : public Clock {
public:
    Time now() const override { return system_.now() + step_; }
    void advance(std::chrono::microseconds by) { step_ += by; }

private:
    SystemClock system_;
    std::chrono::microseconds step_{0};
};

// A root state as the app makes it, against the local server in demo mode, with the in-memory
// secret store, a fresh app-data folder and the chat start-up of the real engine.
class ShellE2E : public ::testing::Test {
protected:
    // The chat start loads the tree's own native library build.
    kit::ScopedEnv nativeDir{"VARNOK_MLS_LIBRARY_DIR", qgetenv("VARNOK_TEST_MLS_DIR")};
    // A demo server, with the world's devices of further accounts beside the app.
    kit::ChatWorld world{true};
    kit::DevServerProcess& server = world.server;
    // The world marks the process as a test harness; the app here runs as it does for a user.
    kit::ScopedEnv notHarness{"VARNOK_TEST_HARNESS", kit::unset};
    kit::FakeSecureValues secure;
    kit::TempDir dir;
    SystemClock clock;
    SystemTimers timers;
    SteppedClock rootClock;
    std::unique_ptr<kit::QmlHarness> ui;
    std::unique_ptr<QuillmoorAppState> state;
    // Changes a case makes to the app's environment before the state is made.
    std::function<void(AppEnvironment&)> tweakEnv;

    QStringList lines;
    QtMessageHandler previous = nullptr;

    void SetUp() override {
        debugLines = &lines;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtDebugMsg && debugLines)
                    *debugLines << text;
            });
        ASSERT_TRUE(world.ready()) << world.skipReason().toStdString();
        registerShellTypes();
        // The window exists before the state, which starts its chats in it; the root comes in
        // once the state is there.
        dir.write("host.qml", R"(
            import QtQuick
            Item {
                id: host
                property QtObject appState: null
                Loader { id: loader; anchors.fill: parent }
                onAppStateChanged: loader.setSource("qrc:/varnok/shell/QuillmoorApp.qml",
                                                    {appState: host.appState})
            }
        )");
        ui = std::make_unique<kit::QmlHarness>(kit::QmlSource::file(dir.path("host.qml")));
    }
    void TearDown() override {
        ui.reset();
        state.reset();
        // The chat of the state stops on its own; give it the time before its world goes.
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        qInstallMessageHandler(previous);
        debugLines = nullptr;
    }

    void start(const std::function<void(AppEnvironment&)>& tweak = {}) {
        AppEnvironment env;
        env.secure = &secure;
        env.appData = dir.path("data");
        env.store = FileLocalStore::create(env.appData);
        for (QString* address : {&env.servers.identity, &env.servers.messaging, &env.servers.media,
                                 &env.servers.calls})
            *address = server.url();
        env.clock = &rootClock;
        env.timers = &timers;
        env.computerName = computerName();
        env.api = std::make_shared<IdentityApi>(server.url(), clock, timers);
        env.window = ui->window();
        env.keys = [this](const QString& slot) {
            return std::make_shared<StoredDeviceKey>(SlotNames::deviceKey(slot), secure);
        };
        if (tweakEnv)
            tweakEnv(env);
        wireChat(env, clock, timers, *ui->window(), nullptr);
        if (tweak)
            tweak(env);
        state = std::make_unique<QuillmoorAppState>(std::move(env));
        ui->root()->setProperty("appState", QVariant::fromValue<QObject*>(state.get()));
        state->start();
    }
    void waitFor(const QString& name) {
        ui->waitUntil([&] { return !ui->findAll(name).isEmpty() && ui->find(name)->isVisible(); },
                      30s);
    }
    // Alice on slot 0 with her chat running, then Bob added and switched to: Alice's slot is in
    // the background from then on.
    void aliceBehindBob() {
        start();
        waitFor("desktop-link-qr");
        ASSERT_TRUE(server.demoApprove("alice"));
        waitFor("shell-0");
        waitForSocketOf(server.demoAccount("alice"));
        auto adding = state->addAccount();
        waitFor("add-account-close");
        // The page's own linker asks for a code before it can be approved.
        ui->waitUntil([&] { return server.demoApprove("bob"); }, 30s);
        kit::await(std::move(adding), 60s);
        waitFor("shell-s1");
    }
    void waitForSocketOf(const QString& accountId) {
        ui->waitUntil(
            [&] {
                for (const Json& s : server.sockets())
                    if (s.contains("account_id") && s["account_id"] == accountId.toStdString() &&
                        s.contains("ready") && s["ready"] == true)
                        return true;
                return false;
            },
            30s);
    }
    // Carol's device, she and Alice (slot "0") contacts both ways, so her chat is no request.
    kit::ChatDevice& carolBesideAlice(const QString& alice) {
        kit::ChatDevice& c = world.device(world.account(), QStringLiteral("C1"));
        kit::await(messagingOf("0")->addContact(c.accountId));
        kit::await(c.api->addContact(alice));
        return c;
    }
    // A messaging client of the slot's stored session.
    std::unique_ptr<HttpMessagingApi> messagingOf(const QString& slot) {
        const QString token = accessTokenOf(slot);
        return std::make_unique<HttpMessagingApi>(
            server.url(),
            [token]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(token);
            },
            timers);
    }
    int journalCount(const std::string& route) const {
        int n = 0;
        for (const Json& r : server.journal())
            n += r.value("route", "") == route;
        return n;
    }
    QString accessTokenOf(const QString& slot) {
        SecureSessionStore store(SlotNames::session(slot), secure);
        const std::optional<Session> session = kit::await(store.load());
        return session ? session->accessToken : QString();
    }
};

} // namespace

TEST_F(ShellE2E, ALinkApprovedAsAliceShowsHerShellStoresHerSlotAndNamesTheDevice) {
    start();
    waitFor("desktop-link-qr");
    ASSERT_TRUE(server.demoApprove("alice"));
    waitFor("shell-0");
    for (const char* key : {"tab-chats", "tab-calls", "tab-reels", "tab-profile"})
        EXPECT_TRUE(ui->find(key)->isVisible()) << key;

    const QString alice = server.demoAccount("alice");
    ASSERT_FALSE(alice.isEmpty());
    const std::optional<QString> stored = kit::await(secure.read(PhoneAccounts::kStoreKey));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("\"account_id\":\"" + alice + "\"")) << stored->toStdString();

    const auto reply = server.request("GET", "/v1/me/devices", {},
                                      {{"Authorization", "Bearer " + accessTokenOf("0").toUtf8()}});
    ASSERT_EQ(reply.status, 200);
    const Json devices = Json::parse(reply.body.toStdString())["devices"];
    QStringList names;
    for (const Json& d : devices)
        if (d.contains("name") && d["name"].is_string())
            names << QString::fromStdString(d["name"].get<std::string>());
    EXPECT_TRUE(names.contains(computerName())) << names.join(", ").toStdString();

    // The chat runs: this computer's push socket is ready at the server.
    waitForSocketOf(alice);
    EXPECT_TRUE(lines.filter("chat not started").isEmpty()) << lines.join("\n").toStdString();
}

TEST_F(ShellE2E, BobAddedBesideAliceIsSwitchedToAndSigningHimOutReturnsToAlice) {
    aliceBehindBob();
    EXPECT_TRUE(state->snack().startsWith("You are now in ")) << state->snack().toStdString();
    EXPECT_EQ(state->phones().all().size(), 2);

    kit::await(state->signOutSlot("s1"), 60s);
    waitFor("shell-0");
    EXPECT_EQ(state->phones().all().size(), 1);
}

TEST_F(ShellE2E, AliceInTheBackgroundIsFetchedAndCountsCarolsMessagesUnread) {
    aliceBehindBob();
    const QString alice = server.demoAccount("alice");
    kit::ChatDevice& c = carolBesideAlice(alice);
    const Conversation chat = world.direct(c, alice);
    kit::await(c.chat().sendText(chat.id, QStringLiteral("Are you there?")), 60s);
    kit::await(c.chat().sendText(chat.id, QStringLiteral("Call me")), 60s);

    kit::await(state->syncOthers(), 120s);
    EXPECT_EQ(state->phones().unread("0"), 2);
    EXPECT_EQ(state->phones().unread("s1"), 0);
    // The running slot is still Bob's, and Alice's folder is free again for her next sweep.
    EXPECT_TRUE(ui->find("shell-s1")->isVisible());
    EXPECT_TRUE(lines.filter("not fetched").isEmpty()) << lines.join("\n").toStdString();

    // A second sweep finds nothing new: the count stays.
    kit::await(state->syncOthers(), 120s);
    EXPECT_EQ(state->phones().unread("0"), 2);
}

// Alice has hidden the window. Carol's message wakes her install through the push service; a
// worker hands the wake-up to the app's port, the root routes it to the chat, and the notice on
// the desktop's notification server opens the conversation when clicked. A typed reply on the
// next notice reaches Carol.
TEST_F(ShellE2E, AMessageToTheHiddenWindowWakesItAndItsNoticeOpensTheConversation) {
    kit::PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon";
    kit::FakeNotificationServer desktop(bus.connect("notification-server"),
                                        {"actions", "inline-reply", "body"});
    ASSERT_TRUE(desktop.registered());
    installNoticeService(std::make_shared<FreedesktopNoticeService>(bus.connect("alice-desktop")));
    auto lifecycle = std::make_shared<AppLifecycle>();
    tweakEnv = [&](AppEnvironment& env) {
        env.lifecycle = lifecycle;
        env.servers.push = server.url().replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    };
    start();
    waitFor("desktop-link-qr");
    ASSERT_TRUE(server.demoApprove("alice"));
    waitFor("shell-0");
    const QString alice = server.demoAccount("alice");
    waitForSocketOf(alice);
    const std::optional<Session> session =
        kit::await(SecureSessionStore(SlotNames::session("0"), secure).load());
    ASSERT_TRUE(session);
    const auto installed = [&] {
        const Json installs = server.dev("GET", "/dev/push-service")["installs"];
        for (const Json& i : installs)
            for (const Json& d : i["device_ids"])
                if (d.get<std::string>() == session->deviceId.toStdString())
                    return true;
        return false;
    };
    ui->waitUntil(installed, 30s);

    emit lifecycle->hide();
    ui->waitUntil(
        [&] {
            for (const Json& s : server.sockets())
                if (s.value("account_id", "") == alice.toStdString() && s.value("ready", false))
                    return false;
            return true;
        },
        30s);

    kit::ChatDevice& c = carolBesideAlice(alice);
    const Conversation chat = world.direct(c, alice);
    kit::await(c.chat().sendText(chat.id, QStringLiteral("Hi Alice")), 60s);
    ui->waitUntil([&] { return !desktop.notified.isEmpty(); }, 60s);
    const kit::FakeNotificationServer::Notified first = desktop.notified.last();
    EXPECT_EQ(first.body, QStringLiteral("Hi Alice"));
    EXPECT_FALSE(first.summary.isEmpty());
    EXPECT_TRUE(first.actions.contains(QStringLiteral("inline-reply")));

    desktop.invoke(first.id, QStringLiteral("default"));
    waitFor("conversation-title");
    EXPECT_EQ(ui->find("conversation-title")->property("text").toString(), first.summary);
    ui->waitUntil([&] { return desktop.closed.contains(first.id); }, 30s);

    // The server wakes a device for messages at most every 2 s.
    ASSERT_TRUE(server.advanceClock(3));
    kit::await(c.chat().sendText(chat.id, QStringLiteral("coming?")), 60s);
    ui->waitUntil(
        [&] { return desktop.notified.size() > 1 && desktop.notified.last().body == u"coming?"; },
        60s);
    desktop.reply(desktop.notified.last().id, QStringLiteral("On my way"));
    ui->waitUntil(
        [&] {
            world.sync({&c});
            for (const ChatMessage& m : c.chat().messages(chat.id))
                if (m.sender == alice && m.text == u"On my way")
                    return true;
            return false;
        },
        60s);
    installNoticeService({});
}

// Notice actions for the slot in the background: a failed fetch says so and the shown chat goes
// on; a reply is sent from the background account and clears its unread count; an open switches
// to it with the conversation shown.
TEST_F(ShellE2E, ActionsForTheBackgroundSlotReplyOpenOrSayTheFetchFailed) {
    aliceBehindBob();
    const QString alice = server.demoAccount("alice");
    const QString carol = world.account();
    kit::ChatDevice& c = world.device(carol, QStringLiteral("C1"));
    kit::await(messagingOf("0")->addContact(carol));
    kit::await(c.api->addContact(alice));
    const Conversation chat = world.direct(c, alice);
    kit::await(c.chat().sendText(chat.id, QStringLiteral("Where are you?")), 60s);

    ASSERT_TRUE(server.fault(Json{{"route", "GET /v1/sync"}, {"times", 1}, {"status", 500}}));
    kit::await(state->syncOthers(), 120s);
    EXPECT_FALSE(lines.filter("account 0: not fetched (ApiError)").isEmpty())
        << lines.join("\n").toStdString();
    EXPECT_TRUE(ui->find("shell-s1")->isVisible());
    kit::await(state->syncOthers(), 120s);
    EXPECT_EQ(state->phones().unread("0"), 1);

    NoticeAction reply;
    reply.job = QStringLiteral("reply");
    reply.conversationId = chat.id;
    reply.input = QStringLiteral("On my way");
    reply.slot = QStringLiteral("0");
    appNoticeActions().add(reply);
    ui->waitUntil([&] { return state->phones().unread("0") == 0; }, 60s);
    EXPECT_TRUE(ui->find("shell-s1")->isVisible()) << "the reply leaves the shown slot";
    ui->waitUntil(
        [&] {
            world.sync({&c});
            for (const ChatMessage& m : c.chat().messages(chat.id))
                if (m.text == u"On my way")
                    return true;
            return false;
        },
        60s);

    NoticeAction open;
    open.job = QStringLiteral("open");
    open.conversationId = chat.id;
    open.slot = QStringLiteral("0");
    appNoticeActions().add(open);
    waitFor("shell-0");
    waitFor("conversation-title");
}

// Links handed over on the session bus: an invite opens the chat with its holder, the same one
// within 3 s is looked up once, and the ones that open nothing say why. A link that comes while
// the computer is still being linked opens once the chat runs.
TEST_F(ShellE2E, InviteLinksOpenedOnTheSessionBusOpenTheChatOrSayWhyNot) {
    kit::PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon";
    // Bob's computer, whose key packages let a chat with him be made.
    kit::ChatDevice& bobComputer = world.device(server.demoAccount("bob"), QStringLiteral("B1"));
    start([&](AppEnvironment& env) {
        env.servers.web = QStringLiteral("https://web.varnok.invalid");
        env.linkSource = DBusLinkSource::create([] {}, bus.connect(QStringLiteral("app")));
    });
    QDBusConnection caller = bus.connect(QStringLiteral("caller"));
    const auto openPath = [&](const QString& path) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(DBusLinkSource::kService),
            QString::fromLatin1(DBusLinkSource::kPath),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        call << QStringList{"https://web.varnok.invalid/" + path} << QVariantMap();
        const QDBusMessage reply = caller.call(call, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        kit::spinBus();
    };
    const auto open = [&](const QString& username) { openPath("u/" + username); };
    const std::string lookup = "POST /v1/usernames/lookup";
    waitFor("desktop-link-qr");
    open(QStringLiteral("bob"));
    ASSERT_TRUE(server.demoApprove("alice"));
    waitFor("shell-0");
    ui->waitUntil([&] { return journalCount(lookup) == 1; }, 30s);
    waitFor("conversation-title");
    // Bob has shared no profile with Alice yet: the title names his account.
    const QString title = ui->find("conversation-title")->property("text").toString();
    EXPECT_TRUE(title.contains(server.demoAccount("bob").left(8))) << title.toStdString();
    EXPECT_EQ(journalCount(lookup), 1);

    rootClock.advance(std::chrono::seconds(10));
    open(QStringLiteral("bob"));
    open(QStringLiteral("bob"));
    ui->waitUntil([&] { return journalCount(lookup) == 2; }, 30s);
    kit::spinBus();
    EXPECT_EQ(journalCount(lookup), 2) << "the same link within 3 s is looked up once";
    rootClock.advance(std::chrono::seconds(3));
    open(QStringLiteral("bob"));
    ui->waitUntil([&] { return journalCount(lookup) == 3; }, 30s);
    EXPECT_EQ(journalCount(lookup), 3);

    const ShellL10n& t = englishShellTexts();
    struct Refusal {
        const char* username;
        bool fails;
        QString said;
    } refusals[] = {
        {"alice", false, t.inviteSelf()},
        {"nobody", false, t.inviteNotFound()},
        {"bob", true, t.inviteFailed()},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.username);
        if (r.fails)
            ASSERT_TRUE(server.fault(Json{{"route", lookup}, {"times", 1}, {"status", 500}}));
        open(QString::fromLatin1(r.username));
        ui->waitUntil([&] { return state->snack() == r.said; }, 30s);
        EXPECT_EQ(state->snack(), r.said);
    }

    // A group link the server made opens the join sheet.
    const QString dora = world.account();
    world.device(dora, QStringLiteral("D1"));
    const Conversation team = world.group(bobComputer, {dora});
    const InviteLink link = kit::await(bobComputer.api->createInviteLink(team.id, 24));
    openPath("g/" + link.token);
    waitFor("join-group-title");
    EXPECT_TRUE(ui->find("join-group-title")->isVisible());
}
