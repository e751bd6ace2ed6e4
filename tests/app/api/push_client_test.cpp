/*
 * Tests the push connection in two layers. PushClient is run against a scripted FakeSocket, with
 * Harness supplying its callbacks, token, connector, jitter and a manual clock, so a retry wait
 * ends only when the test advances the time. The socket from connectPushSocket is then run against
 * real servers inside the process. Everything shares one thread: held coroutines park in Waiters
 * and continue from the event loop, so the client tests call spin() after a step before they check
 * its effect.
 */
#include "api/api_path.h"
#include "api/push_client.h"
#include "api/push_socket.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <coroutine>
#include <deque>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Resumes waiting coroutines through the event loop.
struct Waiters {
    std::vector<std::coroutine_handle<>> handles;
    auto wait() {
        struct A {
            Waiters* w;
            // Never ready, so a wait suspends even if a wake came just before it. Callers
            // therefore test their condition first and wait in a loop.
            bool await_ready() const { return false; }
            void await_suspend(std::coroutine_handle<> h) { w->handles.push_back(h); }
            void await_resume() const {}
        };
        return A{this};
    }
    void wake() {
        // The list is emptied before anything resumes, so a handle is resumed once and a coroutine
        // that waits again belongs to the next wake. The zero timer keeps the coroutine from
        // running inside the caller, for example in the middle of close().
        for (auto h : std::exchange(handles, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }
};

// One pass is not enough, because a resumed coroutine may post further events. The passes do not
// block, so tests over real connections use kit::eventually or kit::await instead.
void spin() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// A socket whose server side the test plays.
struct FakeSocket final : PushSocket {
    std::deque<QString> incoming;
    QStringList sent;
    std::optional<int> code;
    bool ended = false;
    bool closedByClient = false;
    int clientCloseCode = 0;
    Waiters waiters;

    QCoro::Task<std::optional<QString>> nextFrame() override {
        // The end counts only once the queue is empty: frames that arrived before a close are
        // still delivered. The loop checks again after a wake, since a wake does not promise a
        // frame.
        while (incoming.empty() && !ended)
            co_await waiters.wait();
        if (incoming.empty())
            co_return std::nullopt;
        QString f = incoming.front();
        incoming.pop_front();
        co_return f;
    }
    void send(const QString& text) override { sent.append(text); }
    // The requested code is kept in clientCloseCode for the test, while closeCode() reports 1000
    // whatever was asked. Waking the waiters lets a pending nextFrame() finish with no value.
    QCoro::Task<void> close(int c) override {
        closedByClient = true;
        clientCloseCode = c;
        ended = true;
        code = 1000;
        waiters.wake();
        co_return;
    }
    std::optional<int> closeCode() const override { return code; }
    bool isOpen() const override { return !ended; }

    void frame(const QString& f) {
        incoming.push_back(f);
        waiters.wake();
    }
    // Plays a close from the server. No value stands for a connection that dropped without a close
    // frame.
    void serverClose(std::optional<int> c) {
        ended = true;
        code = c;
        waiters.wake();
    }
};

struct Harness {
    kit::ManualClock clock;
    // Reset this to play a client that has no token to offer.
    std::optional<QString> token = QStringLiteral("tok");
    int tokenCalls = 0;
    int connects = 0;
    // Each connection attempt takes the next socket; none left means the attempt fails.
    std::deque<std::shared_ptr<FakeSocket>> sockets;
    // When set, connections wait for release before completing.
    bool holdConnect = false;
    Waiters connectGate;
    QList<PushStop> stops;
    QList<QList<SyncEntry>> received;
    // Decides which ids are acknowledged for an entry. By default that is its own message id.
    std::function<QStringList(const SyncEntry&)> ids = [](const SyncEntry& e) {
        return QStringList{e.messageId};
    };
    bool holdReceive = false;
    Waiters receiveGate;
    // Zero keeps the waits at their lower bound, so tests can expect exact delays such as 500ms.
    int64_t jitter = 0;
    // Declared last so that it is destroyed first. Its callbacks reach the other members through
    // this, which also means a Harness must not be moved.
    std::unique_ptr<PushClient> client;

    Harness() {
        client = std::make_unique<PushClient>(
            [this](QList<SyncEntry> entries) -> QCoro::Task<QStringList> {
                // Recorded before the hold, so a test can see what was handed over while the
                // callback is still suspended.
                received.append(entries);
                while (holdReceive)
                    co_await receiveGate.wait();
                co_return ids(entries[0]);
            },
            [this](PushStop s) { stops.append(s); },
            [this]() -> QCoro::Task<std::optional<QString>> {
                ++tokenCalls;
                co_return std::optional<QString>(token);
            },
            QStringLiteral("ws://127.0.0.1:1/v1/ws"), clock,
            [this](QString, std::chrono::milliseconds) -> QCoro::Task<std::unique_ptr<PushSocket>> {
                // Counted before the hold and before a failure, so attempts that never give a
                // socket are included.
                ++connects;
                while (holdConnect)
                    co_await connectGate.wait();
                if (sockets.empty())
                    throw std::runtime_error("refused");
                auto next = sockets.front();
                sockets.pop_front();
                co_return std::make_unique<Shared>(next);
            },
            [this](int64_t half) { return std::min(jitter, half); });
    }

    // Hands the client a view of a socket the test keeps.
    struct Shared final : PushSocket {
        // The client owns only the wrapper and may destroy it after a close. The test can still
        // read what was sent and the close code.
        std::shared_ptr<FakeSocket> s;
        explicit Shared(std::shared_ptr<FakeSocket> s)
            : s(std::move(s)) {}
        QCoro::Task<std::optional<QString>> nextFrame() override { return s->nextFrame(); }
        void send(const QString& t) override { s->send(t); }
        QCoro::Task<void> close(int c) override { return s->close(c); }
        std::optional<int> closeCode() const override { return s->closeCode(); }
        bool isOpen() const override { return s->isOpen(); }
    };

    std::shared_ptr<FakeSocket> offer() {
        auto s = std::make_shared<FakeSocket>();
        sockets.push_back(s);
        return s;
    }
};

// A complete message frame in which only the id varies. The ciphertext is base64 for the bytes 00
// 01.
QString messageFrame(const char* id) {
    Json f = Json::parse(
        R"({"type":"message","cursor":1,"conversation_id":"c1","seq":1,"sender_account_id":"b","sender_device_id":"bd","kind":"application","ciphertext":"AAE=","epoch":0,"created_at":"2026-01-01T00:00:00Z"})");
    f["message_id"] = id;
    return QString::fromUtf8(dumpCompact(f));
}

TEST(PushBackoffTest, WaitsDoubleUpToTheCeilingWithJitterWithinHalf) {
    // The wait starts at 500 ms and doubles: attempt 5 gives 8000, and attempt 6 would give 16000
    // but is held at 15000. The jitter source is passed this same value as its limit and its
    // result is added, so the longest wait is 30000.
    const int64_t lows[] = {500,   1000,  2000,  4000,  8000,  15000,
                            15000, 15000, 15000, 15000, 15000, 15000};
    for (int attempt = 1; attempt <= 12; ++attempt) {
        const int64_t low = lows[attempt - 1];
        EXPECT_EQ(PushClient::backoff(attempt, [](int64_t) { return 0; }).count(), low) << attempt;
        EXPECT_EQ(PushClient::backoff(attempt, [](int64_t half) { return half; }).count(), 2 * low)
            << attempt;
    }
}

TEST(PushClientTest, FailedAttemptsBackOffAndReadyStartsTheSequenceAgain) {
    Harness h;
    h.client->start();
    spin();
    // No socket on offer: every attempt fails at once and waits longer.
    for (int64_t expected : {500, 1000, 2000, 4000, 8000, 15000, 15000}) {
        // Exactly one pending delay shows that a single loop is asleep. It also protects the index
        // on the next line.
        ASSERT_EQ(h.clock.pendingDelays().size(), 1u);
        EXPECT_EQ(h.clock.pendingDelays()[0], std::chrono::milliseconds(expected));
        h.clock.advance(std::chrono::milliseconds(expected));
        spin();
    }
    // The wait after the last failure is already running. The socket only has to be on offer
    // before that wait ends.
    auto socket = h.offer();
    h.clock.advance(h.clock.pendingDelays()[0]);
    spin();
    ASSERT_EQ(socket->sent.size(), 1);
    EXPECT_EQ(socket->sent[0], R"({"type":"auth","token":"tok"})");
    socket->frame(R"({"type":"ready"})");
    spin();
    // Ready resets the count, not the mere opening of the socket. The close that follows therefore
    // waits 500ms again instead of staying at the ceiling.
    EXPECT_EQ(h.client->attempt(), 0);
    socket->serverClose(1001);
    spin();
    ASSERT_EQ(h.clock.pendingDelays().size(), 1u);
    EXPECT_EQ(h.clock.pendingDelays()[0], 500ms);
}

TEST(PushClientTest, StatesReportReadyAndTheEndOfAnAuthenticatedConnection) {
    Harness h;
    // The spy must exist before start(), as it records only signals emitted after it was made.
    QSignalSpy spy(h.client.get(), &PushClient::states);
    auto socket = h.offer();
    h.client->start();
    spin();
    socket->frame(R"({"type":"ready"})");
    spin();
    socket->serverClose(1001);
    spin();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
}

TEST(PushClientTest, RevokedDeviceStopsForGoodAndReportsOnce) {
    Harness h;
    auto socket = h.offer();
    // A second socket is on offer, so a single connect at the end shows that the client chose not
    // to retry.
    h.offer();
    h.client->start();
    spin();
    // This code ends the loop for good, unlike the 1001 in other tests, which leads to a retry.
    socket->serverClose(4403);
    spin();
    EXPECT_EQ(h.stops, QList<PushStop>{PushStop::deviceRevoked});
    EXPECT_FALSE(h.client->running());
    EXPECT_TRUE(h.clock.pendingDelays().empty());
    h.clock.advance(60s);
    spin();
    EXPECT_EQ(h.connects, 1);
}

TEST(PushClientTest, NoTokenOpensNoSocketAndBacksOff) {
    Harness h;
    h.token.reset();
    h.offer();
    h.client->start();
    spin();
    // The token is asked for first. Without one the waiting socket is left unused, and the attempt
    // counts as failed.
    EXPECT_EQ(h.connects, 0);
    ASSERT_EQ(h.clock.pendingDelays().size(), 1u);
    EXPECT_EQ(h.clock.pendingDelays()[0], 500ms);
}

TEST(PushClientTest, PauseDuringBackoffMakesNoConnectionWhenTheWaitEnds) {
    Harness h;
    h.client->start();
    spin();
    ASSERT_EQ(h.connects, 1);
    // Pausing does not remove the sleeping wait. When that wait ends, the loop has to notice the
    // pause and leave.
    kit::await(h.client->pause());
    h.offer();
    h.clock.advance(1s);
    spin();
    EXPECT_EQ(h.connects, 1);
}

TEST(PushClientTest, StartRightAfterPauseBeginsANewLoopAtOnce) {
    Harness h;
    h.client->start();
    spin();
    kit::await(h.client->pause());
    auto socket = h.offer();
    // The new loop connects straight away and does not wait out the old loop's 500ms.
    h.client->start();
    spin();
    EXPECT_EQ(h.connects, 2);
    EXPECT_EQ(socket->sent.size(), 1);
    // The old loop's wait ends without a further attempt.
    h.clock.advance(1s);
    spin();
    EXPECT_EQ(h.connects, 2);
}

TEST(PushClientTest, ConnectionCompletingAfterPauseIsClosedWithoutAuth) {
    Harness h;
    auto socket = h.offer();
    h.holdConnect = true;
    h.client->start();
    spin();
    // The pause has to complete although the connector is still held. The socket arrives
    // afterwards and must be closed without the token being sent on it.
    kit::await(h.client->pause());
    h.holdConnect = false;
    h.connectGate.wake();
    spin();
    EXPECT_TRUE(socket->closedByClient);
    EXPECT_EQ(socket->clientCloseCode, 1000);
    EXPECT_TRUE(socket->sent.isEmpty());
}

TEST(PushClientTest, EntriesReachTheEngineOneAtATimeAndAreAckedEach) {
    Harness h;
    auto socket = h.offer();
    h.holdReceive = true;
    h.client->start();
    spin();
    socket->frame(messageFrame("m1"));
    socket->frame(messageFrame("m2"));
    spin();
    // The second frame has arrived too, but it is held back until the callback for the first one
    // returns.
    ASSERT_EQ(h.received.size(), 1);
    EXPECT_EQ(h.received[0][0].messageId, "m1");
    h.holdReceive = false;
    h.receiveGate.wake();
    spin();
    ASSERT_EQ(h.received.size(), 2);
    EXPECT_EQ(h.received[1][0].messageId, "m2");
    EXPECT_EQ(socket->sent, QStringList({R"({"type":"auth","token":"tok"})",
                                         R"({"type":"ack","message_ids":["m1"]})",
                                         R"({"type":"ack","message_ids":["m2"]})"}));
}

TEST(PushClientTest, EntryWithoutIdsSendsNoAck) {
    Harness h;
    h.ids = [](const SyncEntry&) { return QStringList(); };
    auto socket = h.offer();
    h.client->start();
    spin();
    socket->frame(messageFrame("m1"));
    spin();
    EXPECT_EQ(h.received.size(), 1);
    // The one frame sent is the auth frame.
    EXPECT_EQ(socket->sent.size(), 1);
}

TEST(PushClientTest, AckOfAnEntryIsDroppedWhenItsConnectionEnded) {
    Harness h;
    auto first = h.offer();
    auto second = h.offer();
    h.holdReceive = true;
    h.client->start();
    spin();
    first->frame(messageFrame("m1"));
    spin();
    first->serverClose(1001);
    spin();
    // Covers the 500ms wait, so the second connection is open while m1 is still being handled.
    h.clock.advance(1s);
    spin();
    ASSERT_EQ(second->sent.size(), 1);
    h.holdReceive = false;
    h.receiveGate.wake();
    spin();
    EXPECT_EQ(first->sent.size(), 1);
    // Both sockets carry just their auth frame. The late ack goes neither to the ended connection
    // nor to the one that replaced it.
    EXPECT_EQ(second->sent.size(), 1);
}

TEST(PushClientTest, TokenExpiringRenewsTheProofOrKeepsTheConnection) {
    Harness h;
    auto socket = h.offer();
    h.client->start();
    spin();
    // Changed after the first auth, so the new value can only be sent if the client asks for the
    // token again.
    h.token = QStringLiteral("tok2");
    socket->frame(R"({"type":"token_expiring"})");
    spin();
    ASSERT_EQ(socket->sent.size(), 2);
    EXPECT_EQ(socket->sent[1], R"({"type":"auth","token":"tok2"})");
    h.token.reset();
    socket->frame(R"({"type":"token_expiring"})");
    socket->frame(messageFrame("m1"));
    spin();
    // Nothing for the expiry, but the connection still reads: the entry is acked.
    EXPECT_EQ(socket->sent.size(), 3);
    EXPECT_TRUE(socket->isOpen());
}

TEST(PushClientTest, MalformedFramesEndTheConnectionButNonJsonIsSkipped) {
    struct Case {
        const char* frame;
        bool ends;
    };
    // Text that is not JSON and unknown types are passed over. JSON that is not an object, or a
    // message without its required fields, ends the connection.
    const Case cases[] = {
        {"not json", false},
        {R"({"type":"other"})", false},
        {"[1]", true},
        {R"({"type":"message","message_id":"m"})", true},
    };
    for (const auto& c : cases) {
        // A new harness for each case, so that a delay left by one case is not counted in the
        // next.
        Harness h;
        auto socket = h.offer();
        h.client->start();
        spin();
        socket->frame(c.frame);
        spin();
        EXPECT_EQ(socket->isOpen(), !c.ends) << c.frame;
        // An ended connection leaves one retry wait pending, while a skipped frame leaves none.
        EXPECT_EQ(h.clock.pendingDelays().size(), c.ends ? 1u : 0u) << c.frame;
        if (c.ends) {
            EXPECT_EQ(socket->clientCloseCode, 1000) << c.frame;
        }
    }
}

TEST(PushClientTest, StopClosesTheSocketAndReportsStopped) {
    Harness h;
    auto socket = h.offer();
    h.client->start();
    spin();
    kit::await(h.client->stop());
    EXPECT_TRUE(socket->closedByClient);
    EXPECT_EQ(socket->clientCloseCode, 1000);
    EXPECT_EQ(h.stops, QList<PushStop>{PushStop::stopped});
    EXPECT_FALSE(h.client->running());
}

// The real socket against an in-process WebSocket server.
struct WsServer {
    QWebSocketServer server{"push", QWebSocketServer::NonSecureMode};
    QList<QWebSocket*> clients;
    QStringList received;
    WsServer() {
        // Port 0 lets the system pick a free port, so url() is useful only after this call.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* c = server.nextPendingConnection();
            clients.append(c);
            QObject::connect(c, &QWebSocket::textMessageReceived,
                             [this](const QString& t) { received.append(t); });
        });
    }
    // The server hands its connections over: they are ours to delete.
    ~WsServer() { qDeleteAll(clients); }
    // The signal handlers hold this, so a copy would leave them pointing at the original.
    WsServer(const WsServer&) = delete;
    WsServer& operator=(const WsServer&) = delete;
    QString url() const {
        return QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(server.serverPort());
    }
};

TEST(IoPushSocketTest, TextFramesOnlyAndTheServersCloseCode) {
    WsServer ws;
    SystemTimers timers;
    auto socket = kit::await(connectPushSocket(ws.url(), timers));
    // The client may finish opening before the server has announced the connection, and clients[0]
    // would not exist yet.
    ASSERT_TRUE(kit::eventually([&] { return ws.clients.size() == 1; }));
    // Sent first on purpose: if binary frames were delivered, the next read would not give "one".
    ws.clients[0]->sendBinaryMessage("bin");
    ws.clients[0]->sendTextMessage("one");
    socket->send("hello");
    EXPECT_EQ(kit::await(socket->nextFrame()), QStringLiteral("one"));
    ws.clients[0]->close(QWebSocketProtocol::CloseCode(4403));
    EXPECT_EQ(kit::await(socket->nextFrame()), std::nullopt);
    EXPECT_EQ(socket->closeCode(), 4403);
    EXPECT_EQ(ws.received, QStringList{"hello"});
}

TEST(IoPushSocketTest, DropWithoutACloseFrameHasNoCode) {
    WsServer ws;
    SystemTimers timers;
    auto socket = kit::await(connectPushSocket(ws.url(), timers));
    ASSERT_TRUE(kit::eventually([&] { return ws.clients.size() == 1; }));
    // Cuts the connection without a closing handshake, so there is no code to report.
    ws.clients[0]->abort();
    EXPECT_EQ(kit::await(socket->nextFrame()), std::nullopt);
    EXPECT_EQ(socket->closeCode(), std::nullopt);
    EXPECT_FALSE(socket->isOpen());
}

TEST(IoPushSocketTest, OwnCloseIsNormalAndEndsTheFrames) {
    WsServer ws;
    SystemTimers timers;
    auto socket = kit::await(connectPushSocket(ws.url(), timers));
    ASSERT_TRUE(kit::eventually([&] { return ws.clients.size() == 1; }));
    QSignalSpy closed(ws.clients[0], &QWebSocket::disconnected);
    // The argument is 4000, yet the server must see the normal code in the last check.
    kit::await(socket->close(4000));
    ws.clients[0]->sendTextMessage("late");
    EXPECT_EQ(kit::await(socket->nextFrame()), std::nullopt);
    // The result is ignored: if the signal came earlier, this merely waits out its limit. The
    // check below decides.
    closed.wait(2000);
    EXPECT_EQ(ws.clients[0]->closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

TEST(IoPushSocketTest, OpeningRefusesPlainTextToOtherHostsAndTimesOut) {
    SystemTimers timers;
    // Plain ws is refused for a remote host, though the tests above use it on the loopback
    // address. The http address is refused for its scheme even on loopback.
    EXPECT_THROW(kit::await(connectPushSocket("ws://example.com/v1/ws", timers)),
                 InsecureAddressError);
    EXPECT_THROW(kit::await(connectPushSocket("http://127.0.0.1/v1/ws", timers)),
                 InsecureAddressError);
    // A listener that never completes the handshake: the manual clock ends the wait.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    kit::ManualClock clock;
    bool failed = false;
    // Named: the coroutine reads its captures through the lambda, which must outlive it.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await connectPushSocket(
                QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(silent.serverPort()), clock);
        } catch (const std::exception&) {
            failed = true;
        }
    };
    // Kept and driven by spin() instead of kit::await, because the test has to move the clock
    // while the attempt is still open.
    auto task = body();
    spin();
    // Shows that the attempt is still waiting, so the failure after 15s comes from the clock and
    // not from the connection.
    EXPECT_FALSE(failed);
    clock.advance(15s);
    spin();
    EXPECT_TRUE(failed);
}

} // namespace
