/*
 * Runs FreedesktopNoticeService over a private bus against a fake notification server and checks
 * both directions. startWith registers a server with the given capabilities and only then creates
 * and initialises the service, since initialise fails when no server is there. show turns a notice
 * into one request, which the server records for the tests to read. Clicks, replies and dismissals
 * travel back as bus signals, so they arrive some time later and are waited for with
 * kit::eventually; accepted clicks and replies end up in responses.
 */
#include "kit/await.h"
#include "kit/fake_notification_server.h"
#include "kit/private_bus.h"
#include "notices/freedesktop_notice_service.h"

#include <QDBusMessage>
#include <functional>
#include <gtest/gtest.h>

namespace {

using kit::FakeNotificationServer;

const QStringList kAllCaps{"actions", "inline-reply", "body-markup", "body"};

struct FreedesktopFixture : ::testing::Test {
    // Declared first so that it is destroyed last, after the server and the service that are
    // connected through it.
    kit::PrivateBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FreedesktopNoticeService> service;
    QList<NotificationResponse> responses;

    void SetUp() override {
        if (!bus.up())
            GTEST_SKIP() << "no dbus-daemon";
    }
    void startWith(const QStringList& caps) {
        server = std::make_unique<FakeNotificationServer>(bus.connect("server"), caps);
        ASSERT_TRUE(server->registered());
        service = std::make_unique<FreedesktopNoticeService>(bus.connect("app"));
        kit::await(service->initialise("Varnok", "Brellix.Varnok", "guid",
                                       [this](const NotificationResponse& r) { responses << r; }));
    }
    NoticeDetails messageDetails() {
        NoticeDetails d;
        d.category = QStringLiteral("im.received");
        d.buttons = {{"reply", "Reply", true, "Message"},
                     {"read", "Mark as read", false, {}},
                     {"mute", "Mute", false, {}}};
        return d;
    }
};

TEST_F(FreedesktopFixture, ButtonsFollowTheServersCapabilities) {
    struct Row {
        QStringList caps;
        QStringList actions;
        bool placeholder;
    };
    // The default action is sent even to a server without capabilities. Plain buttons need
    // actions. The typed reply needs inline-reply too and then travels under that name: with both
    // capabilities the list is four id and label pairs, eight strings, and the placeholder hint
    // comes along.
    const std::vector<Row> rows{
        {{}, {"default", ""}, false},
        {{"actions"}, {"default", "", "read", "Mark as read", "mute", "Mute"}, false},
        {{"actions", "inline-reply"},
         {"default", "", "inline-reply", "Reply", "read", "Mark as read", "mute", "Mute"},
         true},
    };
    for (const Row& r : rows) {
        // startWith builds the new server before its assignment frees the old one, so without this
        // reset the old one would still hold the service name when the new one registers.
        server.reset();
        startWith(r.caps);
        kit::await(
            service->show(1000, "Alice", QStringLiteral("Hi Bob"), "chat:0:c", messageDetails()));
        ASSERT_EQ(server->notified.size(), 1);
        const FakeNotificationServer::Notified& n = server->notified[0];
        EXPECT_EQ(n.appName, QStringLiteral("Varnok"));
        EXPECT_EQ(n.icon, QStringLiteral("varnok"));
        EXPECT_EQ(n.summary, QStringLiteral("Alice"));
        EXPECT_EQ(n.body, QStringLiteral("Hi Bob"));
        EXPECT_EQ(n.actions, r.actions) << r.caps.join(',').toStdString();
        EXPECT_EQ(n.hints.value("x-kde-reply-placeholder-text").toString(),
                  r.placeholder ? QStringLiteral("Message") : QString());
        EXPECT_EQ(n.hints.value("desktop-entry").toString(), QStringLiteral("varnok"));
        EXPECT_EQ(n.hints.value("category").toString(), QStringLiteral("im.received"));
        EXPECT_EQ(n.hints.value("urgency").value<uchar>(), 1);
        // -1 leaves the display time to the server, while the ring further down sends 0 to stay.
        EXPECT_EQ(n.timeout, -1);
        EXPECT_FALSE(n.hints.contains("resident"));
    }
}

TEST_F(FreedesktopFixture, BodiesAreEscapedOnlyForMarkupServers) {
    const QString peer = QStringLiteral("<b>x</b> & <a href=\"https://evil\">y</a>");
    startWith({"body-markup"});
    kit::await(service->show(1000, "<i>Alice</i>", peer, "chat:0:c", {}));
    // Angle brackets and the ampersand are replaced, while double quotes stay as they are. The
    // title goes out unchanged even here, because only the body is read as markup.
    EXPECT_EQ(server->notified[0].body, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &lt;a "
                                                       "href=\"https://evil\"&gt;y&lt;/a&gt;"));
    EXPECT_EQ(server->notified[0].summary, QStringLiteral("<i>Alice</i>"));

    server.reset();
    startWith({});
    kit::await(service->show(1000, "Alice", peer, "chat:0:c", {}));
    // This server shows the body as plain text, so escaping would put the entities on screen.
    EXPECT_EQ(server->notified[0].body, peer);
}

TEST_F(FreedesktopFixture, TheRingIsCriticalAndResidentAndStaysUntilRemoved) {
    startWith(kAllCaps);
    NoticeDetails ring;
    ring.urgency = NoticeUrgency::critical;
    ring.insistent = true;
    ring.buttons = {{"decline", "Decline", false, {}}, {"answer", "Answer", false, {}}};
    kit::await(service->show(1, "Alice", QStringLiteral("Incoming voice call"), "call::c:k", ring));
    const FakeNotificationServer::Notified& n = server->notified[0];
    EXPECT_EQ(n.hints.value("urgency").value<uchar>(), 2);
    EXPECT_TRUE(n.hints.value("resident").toBool());
    EXPECT_EQ(n.timeout, 0);
    EXPECT_FALSE(n.hints.contains("category"));
    EXPECT_EQ(n.actions, (QStringList{"default", "", "decline", "Decline", "answer", "Answer"}));
}

TEST_F(FreedesktopFixture, AnIdShownAgainReplacesAndCancelClosesAndForgetsIt) {
    startWith(kAllCaps);
    kit::await(service->show(1000, "Alice", QStringLiteral("one"), "chat:0:c", {}));
    kit::await(service->show(1000, "Alice", QStringLiteral("two"), "chat:0:c", {}));
    kit::await(service->show(2000, "Bob", QStringLiteral("x"), "chat:0:d", {}));
    ASSERT_EQ(server->notified.size(), 3);
    // Two kinds of id meet here: 1000 and 2000 are ours, while the server hands out its own. A
    // second show of 1000 passes the server's id as replacesId; 0 asks for a new notice.
    const uint first = server->notified[0].id;
    EXPECT_EQ(server->notified[0].replacesId, 0u);
    EXPECT_EQ(server->notified[1].replacesId, first);
    EXPECT_EQ(server->notified[1].id, first);
    EXPECT_EQ(server->notified[2].replacesId, 0u);
    EXPECT_EQ(kit::await(service->active()),
              (QList<ActiveNotice>{{1000, QString()}, {2000, QString()}}));

    kit::await(service->cancel(1000));
    EXPECT_EQ(server->closed, QList<uint>{first});
    kit::await(service->cancel(1000)); // not shown: nothing asked
    EXPECT_EQ(server->closed.size(), 1);

    // The user dismisses the other one: it is forgotten, so showing it again is a new notice.
    server->dismiss(server->notified[2].id);
    EXPECT_TRUE(kit::eventually([&] { return kit::await(service->active()).isEmpty(); }));
    kit::await(service->show(2000, "Bob", QStringLiteral("y"), "chat:0:d", {}));
    EXPECT_EQ(server->notified.last().replacesId, 0u);
}

TEST_F(FreedesktopFixture, ClicksButtonsAndRepliesCarryOurPayloadAndForeignSignalsAreIgnored) {
    startWith(kAllCaps);
    NoticeDetails grouped = messageDetails();
    grouped.groupKey = QStringLiteral("varnok.account.s1");
    kit::await(service->show(1000, "Alice", QStringLiteral("hi"), "chat:s1:c", grouped));
    EXPECT_EQ(kit::await(service->active()),
              (QList<ActiveNotice>{{1000, QStringLiteral("varnok.account.s1")}}));
    const uint id = server->notified[0].id;
    // A click on the notice itself comes back without an action id, a plain button with its id,
    // and a typed answer under our own id reply instead of inline-reply, together with its text.
    server->invoke(id, "default");
    server->invoke(id, "read");
    server->reply(id, "On my way");
    server->invoke(id + 40, "read"); // another app's notice
    ASSERT_TRUE(kit::eventually([&] { return responses.size() >= 3; }));
    // Three responses are already in, so this pause gives the foreign signal time to show up as a
    // fourth.
    kit::eventually([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(responses, (QList<NotificationResponse>{
                             {"chat:s1:c", std::nullopt, std::nullopt},
                             {"chat:s1:c", QStringLiteral("read"), std::nullopt},
                             {"chat:s1:c", QStringLiteral("reply"), QStringLiteral("On my way")},
                         }));

    // The same signal from a bus name that does not own the service.
    QDBusConnection other = bus.connect("impostor");
    QDBusMessage forged = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    // Id and button are ones the service would accept, so the sender is the only thing that can
    // get this signal refused.
    forged << id << QStringLiteral("mute");
    other.send(forged);
    // A genuine signal sent after the forged one arrives after it too.
    server->invoke(id, "read");
    ASSERT_TRUE(kit::eventually([&] { return responses.size() >= 4; }));
    EXPECT_EQ(responses.size(), 4);
    EXPECT_EQ(responses.last().actionId, QStringLiteral("read"));
}

TEST_F(FreedesktopFixture, SignalsThatOvertakeTheNotifyAnswerAreKeptUntilItComes) {
    startWith(kAllCaps);
    // Runs before the server answers the show request, when the service cannot yet tell which
    // notice the id belongs to. The reply has to be held back and matched afterwards; dropping it
    // would lose what the user typed.
    server->beforeAnswer = [this](uint id) {
        server->reply(id, "On my way");
        server->invoke(id + 40, "read"); // another app's, dropped once the answer is in
    };
    kit::await(service->show(1000, "Alice", QStringLiteral("hi"), "chat:0:c", messageDetails()));
    ASSERT_TRUE(kit::eventually([&] { return !responses.isEmpty(); }));
    EXPECT_EQ(responses, (QList<NotificationResponse>{
                             {"chat:0:c", QStringLiteral("reply"), QStringLiteral("On my way")}}));

    // Closed before we learnt the id: the entry does not linger in the table.
    server->beforeAnswer = [this](uint id) { server->dismiss(id); };
    kit::await(service->show(1001, "Bob", QStringLiteral("yo"), "chat:0:d", messageDetails()));
    // 1000 stays listed because a reply does not close a notice. 1001 must disappear, or a later
    // show would try to replace a notice that is gone.
    EXPECT_TRUE(kit::eventually([&] {
        return kit::await(service->active()) == QList<ActiveNotice>{{1000, QString()}};
    }));
    server->beforeAnswer = {};
    kit::eventually([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(responses.size(), 1);
}

TEST_F(FreedesktopFixture, ACallWhoseServiceGoesBeforeTheBusAnswersFailsWithoutTouchingIt) {
    startWith(kAllCaps);
    const struct Row {
        const char* what;
        std::function<QCoro::Task<void>(FreedesktopNoticeService&)> call;
        bool unavailable; // else a plain service error
    } rows[] = {
        {"initialise",
         [](FreedesktopNoticeService& s) { return s.initialise("Varnok", "id", "guid", {}); },
         true},
        {"show",
         [](FreedesktopNoticeService& s) {
             return s.show(1000, "Alice", QStringLiteral("hi"), "chat:0:c", {});
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto doomed = std::make_unique<FreedesktopNoticeService>(bus.connect(row.what));
        // show needs an initialised service and would otherwise fail with the same
        // NoticeServiceError, hiding what this row is about.
        if (!row.unavailable)
            kit::await(doomed->initialise("Varnok", "id", "guid", {}));
        // The task starts at once and runs until it waits for the bus, so the reset below destroys
        // the service in the middle of the call. The resumed coroutine has to notice that and
        // throw without reading the destroyed object.
        QCoro::Task<void> waiting = row.call(*doomed);
        doomed.reset();
        if (row.unavailable)
            EXPECT_THROW(kit::await(std::move(waiting)), NoticeServiceUnavailable);
        else
            EXPECT_THROW(kit::await(std::move(waiting)), NoticeServiceError);
    }
}

TEST_F(FreedesktopFixture, WithoutAServerInitialiseFailsAndASecondStartDoesNothing) {
    // No startWith has run yet, so nothing owns the notification name on this bus.
    FreedesktopNoticeService lonely(bus.connect("lonely"));
    EXPECT_THROW(kit::await(lonely.initialise("Varnok", "id", "guid", {})),
                 NoticeServiceUnavailable);
    EXPECT_THROW(kit::await(lonely.show(1000, "t", std::nullopt, std::nullopt, {})),
                 NoticeServiceError);

    // The socket path does not exist, so this connection was never up, which is a different case
    // from a bus without a server.
    FreedesktopNoticeService noBus(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent"), QStringLiteral("nowhere")));
    EXPECT_THROW(kit::await(noBus.initialise("Varnok", "id", "guid", {})),
                 NoticeServiceUnavailable);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));

    startWith({"actions"});
    server.reset();
    startWith(kAllCaps); // a fresh service: reads the new capabilities
    // Called on a service that startWith has already initialised. The empty callback must not take
    // the place of the first, or the click below would never reach responses.
    kit::await(service->initialise("Varnok", "id", "guid", {}));
    // True because the second server lists inline-reply; the one before it had only actions.
    EXPECT_TRUE(service->capabilities().typedReply);
    kit::await(service->show(1000, "t", std::nullopt, "chat:0:c", {}));
    server->invoke(server->notified[0].id, "default");
    // The first callback stays.
    EXPECT_TRUE(kit::eventually([&] { return responses.size() == 1; }));
}

} // namespace
