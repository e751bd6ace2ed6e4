/*
 * Drives the identity, messaging and push clients against a local server process and looks at both
 * ends: the bytes that pass the recording proxy, and the route and status in the server's journal.
 * The base fixture starts the process, points the clients at the proxy and enrols desktop devices;
 * the push fixture adds two accounts, a conversation between them and a push client. Table tests
 * run their rows in order, and locals captured by reference carry ids, tokens and codes from one
 * row to the next, so rows cannot be moved freely. Fault rules shape single answers where a case
 * needs a particular reply.
 */
#include "api/api_error.h"
#include "api/api_path.h"
#include "api/http_messaging_api.h"
#include "api/identity_api.h"
#include "api/push_client.h"
#include "api/push_socket.h"
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "devserver/purpose_labels.h"
#include "kit/await.h"
#include "kit/co_assert.h"
#include "kit/devserver_process.h"
#include "kit/recording_proxy.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "soft_authenticator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::eventually;

// The token is copied into the closure and never renewed, so a client made from it goes on sending
// the same one after a logout or a revocation. Tests that need another session make another
// client.
TokenSource fixedToken(QString token) {
    return [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
}

// The server comes first and the clients last, so on destruction the clients go before the clock
// and timers they were given, and the proxy goes before the process behind it.
struct Server : ::testing::Test {
    kit::DevServerProcess server;
    std::unique_ptr<kit::RecordingProxy> proxy;
    SystemClock clock;
    SystemTimers timers;
    std::unique_ptr<IdentityApi> identity;

    void SetUp() override {
        // A fatal failure here keeps the test body from running; the process's own log goes into
        // the message.
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        // Clients are given the proxy's address, not the server's, so their requests can be
        // compared byte for byte. The test's own calls on the server object are kept apart from
        // that record.
        proxy = std::make_unique<kit::RecordingProxy>(server.port());
        identity = std::make_unique<IdentityApi>(proxy->url(), clock, timers);
    }

    // A desktop device of the account, enrolled through the link flow with a real device key.
    Session linkDesktop(const QString& accountId) {
        // The key is gone when this returns. A test that must sign with it again, as device login
        // does, passes its own key to the other overload.
        SoftwareDeviceKey key;
        return linkDesktop(accountId, key);
    }
    // Takes the whole road of a new desktop: announce the hash of the public key, have the link
    // approved, fetch the enrolment token, then prove possession of the key by signing that token.
    // Each step needs the result of the one before.
    Session linkDesktop(const QString& accountId, SoftwareDeviceKey& key) {
        const Bytes spki = key.publicKeyNow();
        // Link begin gets only this SHA-256 digest; the public key itself follows with the
        // enrolment.
        const Bytes digest = QCryptographicHash::hash(spki, QCryptographicHash::Sha256);
        const LinkStart link = kit::await(identity->linkBegin("Desktop", digest));
        // Takes the place of the account's phone. It has to come before the poll, because a link
        // that is still pending gives no token.
        EXPECT_TRUE(server.approveLink(link.linkId, accountId));
        const auto token = kit::await(identity->linkPoll(link.linkId, link.pollToken));
        EXPECT_TRUE(token.has_value());
        // The signature covers a label together with the token, not the bare token. Device login
        // signs its challenge under another constant, varnok::labels::kLoginProof, by the same
        // scheme.
        const Bytes signature =
            key.signNow(signedMessage(QStringLiteral("varnok-enrol-device"), token->toUtf8()));
        return kit::await(
            identity->enrollDevice("Desktop", *token, b64url(spki), b64url(signature)));
    }

    // Takes the access token as it is now; a session refreshed later needs a new client.
    std::unique_ptr<HttpMessagingApi> messaging(const Session& s) {
        return std::make_unique<HttpMessagingApi>(proxy->url(), fixedToken(s.accessToken), timers);
    }

    // A fresh proof of the number, verified with the code the server sent to it.
    QCoro::Task<QString> proofFor(QString phone) {
        const QString channel = QStringLiteral("sms");
        const StartResult started = co_await identity->startPhone(phone, channel);
        QString code;
        // The server may hold several codes for one number after repeated calls, so the code is
        // picked by the verification just started. With no match it stays empty and the
        // verification below is what fails.
        for (const Json& e : server.codesFor(phone))
            if (QString::fromStdString(e.value("verification_id", "")) == started.verificationId)
                code = QString::fromStdString(e.value("code", ""));
        const VerifyResult verified = co_await identity->verifyPhone(started.verificationId, code);
        co_return verified.phoneProof;
    }

    qint64 serverNowMs() {
        // Moving the server's clock by 0 seconds changes nothing and returns its present time.
        // Local time would not do, since some tests move the server's clock ahead.
        const Json body = {{"advance_s", 0}};
        const Json now = server.dev("POST", QStringLiteral("/dev/clock"), &body);
        return QDateTime::fromString(QString::fromStdString(now.value("now", "")),
                                     Qt::ISODateWithMs)
            .toMSecsSinceEpoch();
    }
    // The authenticator app's code now, and one the server refuses: it takes the steps either
    // side of now as well.
    QString totpNow(const QString& secret) { return smoke::totpCode(secret, serverNowMs()); }
    QString totpWrong(const QString& secret) {
        // Read once, so the three codes below belong to steps around the same instant.
        const qint64 now = serverNowMs();
        const QStringList taken{smoke::totpCode(secret, now - 30000), smoke::totpCode(secret, now),
                                smoke::totpCode(secret, now + 30000)};
        // Four candidates against at most three taken codes leave at least one free, so the loop
        // finds one before it runs out.
        for (const char* candidate : {"000000", "111111", "222222", "333333"})
            if (!taken.contains(QLatin1String(candidate)))
                return QString::fromLatin1(candidate);
        return {};
    }

    // The journal's last entry for a route name.
    std::optional<int> statusOf(const QString& route) {
        std::optional<int> status;
        // Walks from the oldest entry to the newest and keeps overwriting, so the last match wins.
        // A route that was never called gives no status at all, which is different from a failed
        // one.
        for (const Json& e : server.journal())
            if (QString::fromStdString(e.value("route", "")) == route)
                status = e["status"].get<int>();
        return status;
    }
};

// Wraps the real socket so the test sees every frame the client sends on it.
struct RecordingSocket final : PushSocket {
    std::unique_ptr<PushSocket> inner;
    // Shared with the test's own list, so the frames stay readable after the push client has
    // dropped this socket.
    std::shared_ptr<QStringList> sent;
    QCoro::Task<std::optional<QString>> nextFrame() override { return inner->nextFrame(); }
    // Noted before it is passed on, so a frame counts as sent even if the real socket never
    // delivers it.
    void send(const QString& t) override {
        sent->append(t);
        inner->send(t);
    }
    QCoro::Task<void> close(int c) override { return inner->close(c); }
    std::optional<int> closeCode() const override { return inner->closeCode(); }
    bool isOpen() const override { return inner->isOpen(); }
};

// One operation of a table: the call, the route the server files it under, and the exact request
// it must send.
struct OperationRow {
    const char* name;
    std::function<QCoro::Task<void>()> call;
    // The pattern as the journal writes it, with placeholders such as {id}, while the target below
    // holds the real path.
    const char* route;
    QByteArray method;
    // Functions, because they are evaluated after the call: a target or body can then contain ids
    // that an earlier row, or the call itself, has only just stored.
    std::function<QByteArray()> target;
    std::function<QByteArray()> body;
};

// One exchange of a table: what runs first (its requests are not the row's), then the one request
// the row is about, checked at the proxy and in the server's journal.
struct Exchange {
    const char* name;
    // Left empty when a row needs nothing beforehand.
    std::function<QCoro::Task<void>()> prepare;
    std::function<QCoro::Task<void>()> call;
    const char* route;
    QByteArray method;
    std::function<QByteArray()> target;
    std::function<QByteArray()> body;
};

// Runs each row alone (after its preparation, if it has one): the row's request carries exactly
// its bytes, and the server's newest journal entry is the row's route answered with a 2xx.
// `readsFirst`: the call may send requests of its own before the one the row is about.
template <typename Rows>
void runOperationRows(kit::DevServerProcess& server, kit::RecordingProxy& proxy, const Rows& rows,
                      bool readsFirst = false) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Decided at compile time for each row type: OperationRow has no such member, and the
        // block vanishes for it. That lets one runner serve both tables.
        if constexpr (requires { row.prepare; }) {
            if (row.prepare)
                kit::await(row.prepare());
        }
        // Cleared after the preparation and before the call, so what remains in the record belongs
        // to the row.
        proxy.clearRequests();
        // Remembered so that the check below can tell a new journal entry from one left by the
        // previous row.
        const size_t before = server.journal().size();
        kit::await(row.call());
        const QList<kit::RecordedRequest> seen = proxy.requests();
        // Normally the call must send exactly one request. With readsFirst there may be more, and
        // the last one is compared.
        if (readsFirst)
            ASSERT_GE(seen.size(), 1);
        else
            ASSERT_EQ(seen.size(), 1);
        // Refers into the local copy of the list, so it stays valid whatever the proxy records
        // meanwhile.
        const kit::RecordedRequest& r = seen.back();
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.target, row.target());
        EXPECT_EQ(r.body, row.body());
        const Json journal = server.journal();
        // Fatal, since without growth the newest entry would be an older row's. It ends this
        // helper and with it the remaining rows, which may depend on this one; the calling test
        // still goes on.
        ASSERT_GT(journal.size(), before);
        EXPECT_EQ(journal.back().value("route", ""), row.route);
        EXPECT_GE(journal.back()["status"].get<int>(), 200);
        EXPECT_LT(journal.back()["status"].get<int>(), 300);
    }
}

struct PushE2E : Server {
    QString accountA, accountB;
    Session a, b;
    std::unique_ptr<HttpMessagingApi> apiA, apiB;
    Conversation direct;
    // Gets one list for every connection the client asks for, added before the connect is awaited.
    // Its size therefore counts attempts, failed ones included, and shows whether the client came
    // back.
    QList<std::shared_ptr<QStringList>> sockets;
    QList<SyncEntry> received;
    QList<PushStop> stops;
    // When false, the callback returns no ids, as if nothing had been taken in, and the client has
    // nothing to acknowledge.
    bool yieldIds = true;
    std::unique_ptr<PushClient> client;

    // Both accounts get a desktop and a registered device before B opens the conversation. The
    // push client is built with A's token but not started, so each test chooses when the socket
    // opens.
    void SetUp() override {
        Server::SetUp();
        accountA = server.fixtureAccount("+15550100001");
        accountB = server.fixtureAccount("+15550100002");
        a = linkDesktop(accountA);
        b = linkDesktop(accountB);
        apiA = messaging(a);
        apiB = messaging(b);
        kit::await(apiA->registerDevice(Bytes(32, 'a')));
        kit::await(apiB->registerDevice(Bytes(32, 'b')));
        direct = kit::await(apiB->openDirect(accountA, std::nullopt)).conversation;
        client = std::make_unique<PushClient>(
            [this](QList<SyncEntry> entries) -> QCoro::Task<QStringList> {
                // Recorded first, whatever is returned: a test can then see an entry that arrived
                // and was deliberately not acknowledged.
                received.append(entries);
                QStringList ids;
                if (yieldIds)
                    for (const SyncEntry& e : entries)
                        ids.append(e.messageId);
                co_return ids;
            },
            [this](PushStop s) { stops.append(s); }, fixedToken(a.accessToken),
            pushAddressFor(proxy->url()), timers,
            [this](QString address,
                   std::chrono::milliseconds ping) -> QCoro::Task<std::unique_ptr<PushSocket>> {
                // The client believes it opens an ordinary socket. The wrapper gets its frame list
                // first, then makes the real connection with the address and ping interval the
                // client chose.
                auto socket = std::make_unique<RecordingSocket>();
                socket->sent = std::make_shared<QStringList>();
                sockets.append(socket->sent);
                socket->inner = co_await connectPushSocket(address, timers, ping);
                co_return socket;
            });
    }

    void connectA() {
        bool ready = false;
        // Ends with this function: the client goes on reporting after `ready` is gone.
        QObject scope;
        QObject::connect(client.get(), &PushClient::states, &scope,
                         [&ready](bool up) { ready = up; });
        // Started after the signal is connected, so the first change of state cannot be missed.
        client->start();
        ASSERT_TRUE(eventually([&] { return ready; }));
    }

    // The client message id is fixed, so this is good for one message per conversation; a second
    // call would be answered as a repeat of the first.
    SendResult postFromB(const Bytes& ciphertext) {
        return kit::await(
            apiB->send(direct.id, ciphertext, "cm-1", direct.currentEpoch, "application"));
    }
};

TEST_F(PushE2E, MessageArrivesLiveAndIsAckedOnTheSameSocket) {
    connectA();
    EXPECT_EQ(proxy->webSocketUpgrades(), 1);
    // Control bytes in front show that the content travels as bytes and not as text. The length is
    // 3 control bytes, a blank, "any", a blank and "bytes": 13.
    const Bytes ciphertext("\x01\x02\x03 any bytes", 13);
    const SendResult sent = postFromB(ciphertext);
    ASSERT_TRUE(eventually([&] { return !received.isEmpty(); }));
    // Exactly one, so the wait above has not hidden a message delivered twice.
    ASSERT_EQ(received.size(), 1);
    const SyncEntry& e = received[0];
    EXPECT_EQ(e.conversationId, direct.id);
    EXPECT_EQ(e.senderAccountId, accountB);
    EXPECT_EQ(e.senderDeviceId, b.deviceId);
    EXPECT_EQ(e.kind, "application");
    EXPECT_EQ(e.ciphertext, ciphertext);
    EXPECT_EQ(e.messageId, sent.messageId);
    // The expected frame in full, key order included. It is searched for in the list, because the
    // auth frame was sent on the same socket before it.
    const QString ack = QStringLiteral(R"({"type":"ack","message_ids":["%1"]})").arg(e.messageId);
    ASSERT_TRUE(eventually([&] { return sockets.size() == 1 && sockets[0]->contains(ack); }));
    // Asks again until it is empty, since the acknowledgement is handled on the socket and its
    // effect on sync may come a moment later.
    EXPECT_TRUE(eventually([&] { return kit::await(apiA->sync(0)).entries.isEmpty(); }));
    kit::await(client->stop());
}

TEST_F(PushE2E, EntryTheEngineDidNotTakeStaysOnTheServer) {
    // Set before connecting, so no delivery can slip through with ids.
    yieldIds = false;
    connectA();
    postFromB("x");
    ASSERT_TRUE(eventually([&] { return !received.isEmpty(); }));
    // Give a wrong ack the time to reach the server before looking.
    kit::await(timers.sleep(300ms));
    ASSERT_EQ(sockets.size(), 1);
    EXPECT_EQ(sockets[0]->size(), 1); // the auth frame only
    const SyncPage page = kit::await(apiA->sync(0));
    // The message must still be offered by sync under the same id: being delivered on the socket
    // does not remove it, only an acknowledgement does.
    ASSERT_EQ(page.entries.size(), 1);
    EXPECT_EQ(page.entries[0].messageId, received[0].messageId);
    kit::await(client->stop());
}

TEST_F(PushE2E, RevokedDeviceEndsThePushClientForGood) {
    connectA();
    const QString phone =
        QString::fromStdString(server.phoneSession(accountA)["access_token"].get<std::string>());
    // The account's phone revokes the desktop, as its owner would; the desktop's own token, used
    // by the push client, plays no part in the call.
    kit::await(identity->revokeDevice(phone, a.deviceId));
    ASSERT_TRUE(eventually([&] { return !stops.isEmpty(); }));
    EXPECT_EQ(stops, QList<PushStop>{PushStop::deviceRevoked});
    EXPECT_FALSE(client->running());
    // Time for a reconnect that must not happen. One socket and one stop report afterwards mean
    // the client gave up for good and said so once.
    kit::await(timers.sleep(2s));
    EXPECT_EQ(sockets.size(), 1);
    EXPECT_EQ(stops.size(), 1);
}

using ClientsE2E = Server;

TEST_F(ClientsE2E, OperationsReachTheirRoutesWithTheirBytes) {
    const QString account = server.fixtureAccount("+15550100003");
    // Given a username here, so that the lookup row has a name to find.
    const QString peer = server.fixtureAccount("+15550100004", "US", "1990-01", "peer_name");
    const Session s = linkDesktop(account);
    auto api = messaging(s);
    kit::await(api->registerDevice(Bytes(32, 'k')));
    // Target and body are plain values here, since everything they contain is known before the
    // first row runs.
    struct Row {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        const char* route;
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };
    const QString token = s.accessToken;
    IdentityApi& id = *identity;
    HttpMessagingApi& m = *api;
    // The rows keep to an order where it matters: contacts expects the peer that addContact has
    // just added. The sync row asks after cursor 1099511627776, which is 2 to the power of 40, so
    // the number must reach the query without being cut to 32 bits.
    const Row rows[] = {
        {"me", [&]() -> QCoro::Task<void> { co_await id.me(token); }, "GET /v1/me", "GET", "/v1/me",
         ""},
        {"setUsername",
         [&]() -> QCoro::Task<void> { EXPECT_EQ(co_await id.setUsername(token, "me_1"), "me_1"); },
         "PUT /v1/me/username", "PUT", "/v1/me/username", R"({"username":"me_1"})"},
        {"lookupUsername",
         [&]() -> QCoro::Task<void> {
             EXPECT_EQ(co_await id.lookupUsername(token, "peer_name"), peer);
         },
         "POST /v1/usernames/lookup", "POST", "/v1/usernames/lookup",
         R"({"username":"peer_name"})"},
        {"devices",
         [&]() -> QCoro::Task<void> { EXPECT_EQ((co_await id.devices(token)).size(), 1); },
         "GET /v1/me/devices", "GET", "/v1/me/devices", ""},
        {"protection", [&]() -> QCoro::Task<void> { co_await id.protection(token); },
         "GET /v1/me/protection", "GET", "/v1/me/protection", ""},
        {"setFindable",
         [&]() -> QCoro::Task<void> { EXPECT_TRUE(co_await id.setFindable(token, true)); },
         "PUT /v1/me/findable", "PUT", "/v1/me/findable", R"({"findable":true})"},
        {"reach", [&]() -> QCoro::Task<void> { co_await m.reach(); }, "GET /v1/privacy", "GET",
         "/v1/privacy", ""},
        {"addContact", [&]() -> QCoro::Task<void> { co_await m.addContact(peer); },
         "POST /v1/contacts", "POST", "/v1/contacts",
         QByteArray(R"({"account_id":")") + peer.toUtf8() + "\"}"},
        {"contacts",
         [&]() -> QCoro::Task<void> {
             const QStringList list = co_await m.contacts();
             EXPECT_EQ(list, QStringList{peer});
         },
         "GET /v1/contacts", "GET", "/v1/contacts", ""},
        {"conversations", [&]() -> QCoro::Task<void> { co_await m.conversations(); },
         "GET /v1/conversations", "GET", "/v1/conversations", ""},
        {"sync",
         [&]() -> QCoro::Task<void> { EXPECT_FALSE((co_await m.sync(1099511627776)).more); },
         "GET /v1/sync", "GET", "/v1/sync?after=1099511627776&limit=100", ""},
        {"accountDevices", [&]() -> QCoro::Task<void> { co_await m.accountDevices(account); },
         "GET /v1/accounts/{account}/devices", "GET",
         QByteArray("/v1/accounts/") + account.toUtf8() + "/devices", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        proxy->clearRequests();
        kit::await(row.call());
        ASSERT_EQ(proxy->requests().size(), 1);
        const QList<kit::RecordedRequest> seen = proxy->requests();
        const auto& r = seen[0];
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.target, row.target);
        EXPECT_EQ(r.body, row.body);
        // Looks the status up by route name, so a request filed under another route leaves no
        // value here instead of a misleading one.
        const auto status = statusOf(QString::fromUtf8(row.route));
        ASSERT_TRUE(status.has_value()) << row.route;
        EXPECT_GE(*status, 200);
        EXPECT_LT(*status, 300);
    }
}

TEST_F(ClientsE2E, ConversationAndAccountOperationsReachTheirRoutesWithTheirBytes) {
    // Rows run in order: later rows use the conversation, group and invite the earlier ones made.
    const QString account = server.fixtureAccount("+15550100005");
    const QString peer = server.fixtureAccount("+15550100006");
    const Session s = linkDesktop(account);
    auto api = messaging(s);
    HttpMessagingApi& m = *api;
    // Filled in by openDirect, createGroup and createInviteLink and read by the rows after them.
    // The targets are lambdas over these variables because they are still empty while the table is
    // being built.
    QString direct, group, invite;
    const auto u8 = [](const QString& t) { return t.toUtf8(); };
    // Turns a fixed text into the function form the table wants; the inner lambda keeps its own
    // copy.
    const auto fixed = [](QByteArray b) { return [b] { return b; }; };
    const Bytes signatureKey(32, 'k');
    const OperationRow rows[] = {
        {"registerDevice", [&]() -> QCoro::Task<void> { co_await m.registerDevice(signatureKey); },
         "POST /v1/devices", "POST", fixed("/v1/devices"),
         [&] { return R"({"signature_key":")" + signatureKey.toBase64() + "\"}"; }},
        {"openDirect",
         [&]() -> QCoro::Task<void> {
             // A named local lives in the coroutine's frame, so it lasts until the awaited call
             // has finished, however the task refers to its arguments. The same pattern recurs in
             // the rows below.
             const std::optional<QString> noProof;
             auto opened = m.openDirect(peer, noProof);
             const DirectOpened d = co_await std::move(opened);
             // The first conversation between the two accounts, so the server must report it as
             // new.
             EXPECT_TRUE(d.created);
             direct = d.conversation.id;
         },
         "POST /v1/conversations", "POST", fixed("/v1/conversations"),
         [&] { return R"({"kind":"direct","peer_account_id":")" + u8(peer) + "\"}"; }},
        {"conversation",
         [&]() -> QCoro::Task<void> {
             const Conversation c = co_await m.conversation(direct);
             EXPECT_EQ(c.kind, "direct");
             EXPECT_EQ(c.currentEpoch, 0);
         },
         "GET /v1/conversations/{id}", "GET", [&] { return "/v1/conversations/" + u8(direct); },
         fixed("")},
        {"canMessage",
         [&]() -> QCoro::Task<void> { EXPECT_TRUE((co_await m.canMessage(peer)).canMessage); },
         "GET /v1/reach/{account}", "GET", [&] { return "/v1/reach/" + u8(peer); }, fixed("")},
        {"send",
         [&]() -> QCoro::Task<void> {
             // Two letters whose base64 form, Y3Q=, can be recognised in the expected body.
             const Bytes ct("ct");
             const QString cm = QStringLiteral("cm-1");
             const QString kind = QStringLiteral("application");
             auto sent = m.send(direct, ct, cm, 0, kind);
             const SendResult r = co_await std::move(sent);
             EXPECT_EQ(r.seq, 1);
             EXPECT_EQ(r.epoch, 0);
             EXPECT_FALSE(r.duplicate);
         },
         "POST /v1/conversations/{id}/messages", "POST",
         [&] { return "/v1/conversations/" + u8(direct) + "/messages"; },
         fixed(
             R"({"client_message_id":"cm-1","kind":"application","epoch":0,"ciphertext":"Y3Q="})")},
        {"send again",
         [&]() -> QCoro::Task<void> {
             // The same client message id as in the row before, so the server must answer with the
             // first message's number instead of storing a second one. The bytes sent are
             // identical; the difference lies in the duplicate flag.
             const Bytes ct("ct");
             const QString cm = QStringLiteral("cm-1");
             const QString kind = QStringLiteral("application");
             auto sent = m.send(direct, ct, cm, 0, kind);
             const SendResult r = co_await std::move(sent);
             EXPECT_EQ(r.seq, 1);
             EXPECT_TRUE(r.duplicate);
         },
         "POST /v1/conversations/{id}/messages", "POST",
         [&] { return "/v1/conversations/" + u8(direct) + "/messages"; },
         fixed(
             R"({"client_message_id":"cm-1","kind":"application","epoch":0,"ciphertext":"Y3Q="})")},
        {"createGroup",
         [&]() -> QCoro::Task<void> {
             const QStringList members{peer};
             const Conversation g = co_await m.createGroup(members);
             EXPECT_EQ(g.kind, "group");
             // The creator counts as a member although only the peer was named in the request.
             EXPECT_EQ(g.members.size(), 2);
             group = g.id;
         },
         "POST /v1/conversations", "POST", fixed("/v1/conversations"),
         [&] { return R"({"kind":"group","member_account_ids":[")" + u8(peer) + "\"]}"; }},
        {"createInviteLink",
         [&]() -> QCoro::Task<void> {
             // With an expiry of 24 hours the answer must carry an end time. The token is kept for
             // the rows that list and revoke the link.
             const InviteLink l = co_await m.createInviteLink(group, 24);
             EXPECT_EQ(l.token.size(), 22);
             EXPECT_TRUE(l.expiresAt.has_value());
             invite = l.token;
         },
         "POST /v1/conversations/{id}/invite-links", "POST",
         [&] { return "/v1/conversations/" + u8(group) + "/invite-links"; },
         fixed(R"({"expires_in_hours":24})")},
        {"inviteLinks",
         [&]() -> QCoro::Task<void> {
             const QList<InviteLink> links = co_await m.inviteLinks(group);
             // The ordinary ASSERT macros use a plain return, which a coroutine may not contain,
             // hence the special form. It guards the index on the next line.
             CO_ASSERT_EQ(links.size(), 1);
             EXPECT_EQ(links[0].token, invite);
         },
         "GET /v1/conversations/{id}/invite-links", "GET",
         [&] { return "/v1/conversations/" + u8(group) + "/invite-links"; }, fixed("")},
        {"revokeInviteLink",
         [&]() -> QCoro::Task<void> { co_await m.revokeInviteLink(group, invite); },
         "DELETE /v1/conversations/{id}/invite-links/{token}", "DELETE",
         [&] { return "/v1/conversations/" + u8(group) + "/invite-links/" + u8(invite); },
         fixed("")},
        {"joinRequests",
         [&]() -> QCoro::Task<void> { EXPECT_TRUE((co_await m.joinRequests(group)).isEmpty()); },
         "GET /v1/conversations/{id}/join-requests", "GET",
         [&] { return "/v1/conversations/" + u8(group) + "/join-requests"; }, fixed("")},
        {"uploadKeyPackages",
         [&]() -> QCoro::Task<void> {
             const QList<Bytes> packages{"a", "b"};
             const Bytes lastResort("c");
             auto uploaded = m.uploadKeyPackages(packages, lastResort);
             // Two ordinary packages are counted; the last-resort one is sent along but not
             // included in the number.
             EXPECT_EQ(co_await std::move(uploaded), 2);
         },
         "POST /v1/key-packages", "POST", fixed("/v1/key-packages"),
         fixed(R"({"key_packages":["YQ==","Yg=="],"last_resort":"Yw=="})")},
        {"claimKeyPackages",
         [&]() -> QCoro::Task<void> {
             // The caller's own device is never claimed; the account has no other.
             EXPECT_TRUE((co_await m.claimKeyPackages(account)).isEmpty());
         },
         "POST /v1/key-packages/claim", "POST", fixed("/v1/key-packages/claim"),
         [&] { return R"({"account_id":")" + u8(account) + "\"}"; }},
        {"block", [&]() -> QCoro::Task<void> { co_await m.block(peer); }, "POST /v1/blocks", "POST",
         fixed("/v1/blocks"), [&] { return R"({"account_id":")" + u8(peer) + "\"}"; }},
        {"blocked",
         [&]() -> QCoro::Task<void> {
             // Comes between block and unblock, so the list holds exactly the peer.
             const QStringList list = co_await m.blocked();
             const QStringList expected{peer};
             EXPECT_EQ(list, expected);
         },
         "GET /v1/blocks", "GET", fixed("/v1/blocks"), fixed("")},
        {"unblock", [&]() -> QCoro::Task<void> { co_await m.unblock(peer); },
         "DELETE /v1/blocks/{account}", "DELETE", [&] { return "/v1/blocks/" + u8(peer); },
         fixed("")},
        {"report",
         [&]() -> QCoro::Task<void> {
             const QString reason = QStringLiteral("spam");
             // The 1 and the false are the message count and the blocked flag of the expected
             // body.
             auto reported = m.report(peer, direct, reason, 1, false);
             EXPECT_FALSE((co_await std::move(reported)).isEmpty());
         },
         "POST /v1/reports", "POST", fixed("/v1/reports"),
         [&] {
             return R"({"reported_account_id":")" + u8(peer) + R"(","conversation_id":")" +
                    u8(direct) + R"(","reason":"spam","message_count":1,"blocked":false})";
         }},
        {"setPushToken",
         [&]() -> QCoro::Task<void> {
             const QString platform = QStringLiteral("fcm");
             const QString pushToken = QStringLiteral("pt");
             co_await m.setPushToken(platform, pushToken);
         },
         "PUT /v1/push-token", "PUT", fixed("/v1/push-token"),
         fixed(R"({"platform":"fcm","token":"pt"})")},
        {"deletePushToken", [&]() -> QCoro::Task<void> { co_await m.deletePushToken(); },
         "DELETE /v1/push-token", "DELETE", fixed("/v1/push-token"), fixed("")},
        {"ack",
         [&]() -> QCoro::Task<void> {
             // An id the server does not know is no error: the call succeeds and reports that
             // nothing was acknowledged.
             const QStringList ids{"unknown"};
             EXPECT_EQ(co_await m.ack(ids), 0);
         },
         "POST /v1/ack", "POST", fixed("/v1/ack"), fixed(R"({"message_ids":["unknown"]})")},
    };
    runOperationRows(server, *proxy, rows);
}

TEST_F(ClientsE2E, GroupAdminJoinAndRequestOperationsReachTheirRoutesWithTheirBytes) {
    // Three accounts act in turn: the admin of a group, its member, and a stranger who finds the
    // group, joins it and opens a message request.
    const QString adminAccount = server.fixtureAccount("+15550100007");
    const QString memberAccount = server.fixtureAccount("+15550100008");
    const QString strangerAccount = server.fixtureAccount("+15550100009");
    // The session is a temporary; its access token is copied into the client, so nothing refers
    // back to it.
    auto adminApi = messaging(linkDesktop(adminAccount));
    auto memberApi = messaging(linkDesktop(memberAccount));
    auto strangerApi = messaging(linkDesktop(strangerAccount));
    HttpMessagingApi& admin = *adminApi;
    HttpMessagingApi& member = *memberApi;
    HttpMessagingApi& stranger = *strangerApi;
    const QStringList firstMembers{memberAccount};
    const QString group = kit::await(admin.createGroup(firstMembers)).id;
    QString invite, toAdmin, toStranger;
    const auto u8 = [](const QString& t) { return t.toUtf8(); };
    const auto fixed = [](QByteArray b) { return [b] { return b; }; };
    // The tail is captured by value because it is this lambda's own parameter and would be gone by
    // the time the table is read. The group id is captured by reference, which outlives the rows.
    const auto inGroup = [&](const char* tail) {
        return [&, tail] { return "/v1/conversations/" + u8(group) + tail; };
    };
    const OperationRow rows[] = {
        {"updateSettings",
         [&]() -> QCoro::Task<void> {
             // One field is set, and one field is all the body may contain: settings left alone
             // are not sent, so they cannot be overwritten by accident.
             SettingsChange change;
             change.reactions = false;
             const Conversation c = co_await admin.updateSettings(group, change);
             EXPECT_EQ(c.id, group);
         },
         "PATCH /v1/conversations/{id}/settings", "PATCH", inGroup("/settings"),
         fixed(R"({"reactions":false})")},
        {"setOpenness",
         [&]() -> QCoro::Task<void> {
             const std::optional<QString> name = QStringLiteral("Open G");
             // Unlike an untouched setting, the missing description is sent as an explicit null.
             const std::optional<QString> noAbout;
             auto opening = admin.setOpenness(group, true, name, noAbout, false);
             const GroupPreview g = co_await std::move(opening);
             EXPECT_TRUE(g.isPublic);
             EXPECT_EQ(g.members, 2);
         },
         "PATCH /v1/conversations/{id}/openness", "PATCH", inGroup("/openness"),
         fixed(R"({"visibility":"public","name":"Open G","about":null,"join_approval":false})")},
        {"searchPublicGroups",
         [&]() -> QCoro::Task<void> {
             // A name is found whatever its case. In the query the blank is written as "+",
             // whereas an id in a path gets %20.
             const QString query = QStringLiteral("open g");
             auto searching = stranger.searchPublicGroups(query);
             const QList<GroupPreview> found = co_await std::move(searching);
             CO_ASSERT_EQ(found.size(), 1);
             EXPECT_EQ(found[0].id, group);
         },
         "GET /v1/groups/public", "GET", fixed("/v1/groups/public?q=open+g"), fixed("")},
        {"joinPublic",
         [&]() -> QCoro::Task<void> {
             // The group was opened without approval, so the stranger is a member at once and no
             // request is left waiting.
             const Joined j = co_await stranger.joinPublic(group);
             EXPECT_EQ(j.conversationId, group);
             EXPECT_FALSE(j.requested);
         },
         "POST /v1/groups/{id}/join", "POST", [&] { return "/v1/groups/" + u8(group) + "/join"; },
         fixed("")},
        {"updateMembers remove",
         [&]() -> QCoro::Task<void> {
             // Removing the stranger lets the later row join again through a link. The empty list
             // of additions is left out of the body.
             const QStringList remove{strangerAccount};
             const QStringList none;
             co_await admin.updateMembers(group, none, remove);
         },
         "POST /v1/conversations/{id}/members", "POST", inGroup("/members"),
         [&] { return R"({"remove":[")" + u8(strangerAccount) + "\"]}"; }},
        {"createInviteLink",
         [&]() -> QCoro::Task<void> { invite = (co_await admin.createInviteLink(group, 0)).token; },
         "POST /v1/conversations/{id}/invite-links", "POST", inGroup("/invite-links"),
         fixed(R"({"expires_in_hours":0})")},
        {"invitePreview",
         [&]() -> QCoro::Task<void> {
             // Asked by the stranger, who is no longer a member: the token alone is enough to see
             // the name.
             EXPECT_EQ((co_await stranger.invitePreview(invite)).name, QStringLiteral("Open G"));
         },
         "GET /v1/invites/{token}", "GET", [&] { return "/v1/invites/" + u8(invite); }, fixed("")},
        {"joinByLink",
         [&]() -> QCoro::Task<void> {
             EXPECT_EQ((co_await stranger.joinByLink(invite)).conversationId, group);
         },
         "POST /v1/invites/{token}/join", "POST",
         [&] { return "/v1/invites/" + u8(invite) + "/join"; }, fixed("")},
        {"openDirect as a request",
         [&]() -> QCoro::Task<void> {
             const std::optional<QString> noProof;
             auto opened = stranger.openDirect(adminAccount, noProof);
             // Keeps the id of the stranger's conversation for the next row, in which the admin
             // accepts it.
             toAdmin = (co_await std::move(opened)).conversation.id;
         },
         "POST /v1/conversations", "POST", fixed("/v1/conversations"),
         [&] { return R"({"kind":"direct","peer_account_id":")" + u8(adminAccount) + "\"}"; }},
        {"acceptRequest", [&]() -> QCoro::Task<void> { co_await admin.acceptRequest(toAdmin); },
         "POST /v1/conversations/{id}/accept", "POST",
         [&] { return "/v1/conversations/" + u8(toAdmin) + "/accept"; }, fixed("")},
        {"openDirect to decline",
         [&]() -> QCoro::Task<void> {
             // A second request, this time from the member to the stranger, so there is one to
             // decline as well as one to accept.
             const std::optional<QString> noProof;
             auto opened = member.openDirect(strangerAccount, noProof);
             toStranger = (co_await std::move(opened)).conversation.id;
         },
         "POST /v1/conversations", "POST", fixed("/v1/conversations"),
         [&] { return R"({"kind":"direct","peer_account_id":")" + u8(strangerAccount) + "\"}"; }},
        {"declineRequest",
         [&]() -> QCoro::Task<void> { co_await stranger.declineRequest(toStranger); },
         "POST /v1/conversations/{id}/decline", "POST",
         [&] { return "/v1/conversations/" + u8(toStranger) + "/decline"; }, fixed("")},
        {"setReach",
         [&]() -> QCoro::Task<void> {
             // The current choice is read first and one field changed in it, so the PUT carries
             // all three fields. This makes two requests in one row.
             const Reach now = co_await admin.reach();
             const Reach changed = now.copyWith(QString("contacts"));
             const Reach answer = co_await admin.setReach(changed);
             EXPECT_EQ(answer.messages, "contacts");
         },
         "PUT /v1/privacy", "PUT", fixed("/v1/privacy"),
         fixed(R"({"messages":"contacts","calls":"everyone","groups":"everyone"})")},
        {"removeContact",
         [&]() -> QCoro::Task<void> { co_await admin.removeContact(memberAccount); },
         "DELETE /v1/contacts/{account}", "DELETE",
         [&] { return "/v1/contacts/" + u8(memberAccount); }, fixed("")},
    };
    // Allowed because of the setReach row, which does a GET before its PUT. The flag holds for the
    // whole table, so the other rows are checked by their last request too.
    runOperationRows(server, *proxy, rows, /*readsFirst=*/true);
}

TEST_F(ClientsE2E, OnboardingAndSessionOperationsReachTheirRoutesWithTheirBytes) {
    // The onboarding road of a new account, then its session calls, in order.
    const QString phone = QStringLiteral("+15550100021");
    // One key for the whole road: its public half is enrolled and its signature proves it.
    SoftwareDeviceKey key;
    QString verification, proof, enrolment;
    Session session;
    const auto u8 = [](const QString& t) { return t.toUtf8(); };
    const auto fixed = [](QByteArray b) { return [b] { return b; }; };
    // Filled inside a call when the body depends on something that is known only there, such as a
    // code or a signature, and compared after that call has returned.
    QByteArray expectedBody;
    IdentityApi& id = *identity;
    const QString email = QStringLiteral("beta@example.com");
    const OperationRow rows[] = {
        {"startBetaEmail",
         [&]() -> QCoro::Task<void> {
             EXPECT_FALSE((co_await id.startBetaEmail(email)).verificationId.isEmpty());
         },
         "POST /v1/auth/beta-email/start", "POST", fixed("/v1/auth/beta-email/start"),
         fixed(R"({"email":"beta@example.com"})")},
        {"startPhone",
         [&]() -> QCoro::Task<void> {
             const QString channel = QStringLiteral("sms");
             auto started = id.startPhone(phone, channel);
             const StartResult r = co_await std::move(started);
             // The server's 30 is read as seconds.
             EXPECT_EQ(r.resendAfter, 30s);
             verification = r.verificationId;
         },
         "POST /v1/auth/phone/start", "POST", fixed("/v1/auth/phone/start"),
         [&] { return R"({"phone":")" + u8(phone) + R"(","channel":"sms"})"; }},
        {"verifyPhone",
         [&]() -> QCoro::Task<void> {
             QString code;
             // Picks the code that belongs to this verification, in case the number has others.
             for (const Json& e : server.codesFor(phone))
                 if (QString::fromStdString(e.value("verification_id", "")) == verification)
                     code = QString::fromStdString(e.value("code", ""));
             const VerifyResult r = co_await id.verifyPhone(verification, code);
             // No account was created for this number beforehand, which is what sends the flow on
             // to createAccount.
             EXPECT_FALSE(r.accountExists);
             proof = r.phoneProof;
             expectedBody =
                 R"({"verification_id":")" + u8(verification) + R"(","code":")" + u8(code) + "\"}";
         },
         "POST /v1/auth/phone/verify", "POST", fixed("/v1/auth/phone/verify"),
         [&] { return expectedBody; }},
        {"createAccount",
         [&]() -> QCoro::Task<void> {
             const QString country = QStringLiteral("US");
             // Year and month go in as numbers and leave as one text with a two-digit month: 1990
             // and 3 become "1990-03".
             auto created = id.createAccount(proof, country, 1990, 3);
             const AccountResult r = co_await std::move(created);
             enrolment = r.enrollmentToken;
         },
         "POST /v1/accounts", "POST", fixed("/v1/accounts"),
         [&] {
             return R"({"phone_proof":")" + u8(proof) +
                    R"(","country":"US","birth_month":"1990-03"})";
         }},
        {"enrollDevice",
         [&]() -> QCoro::Task<void> {
             const QString spki = b64url(key.publicKeyNow());
             // Signs the enrolment token from the row before. The signature is put into the
             // expected body here and not computed again later, so the comparison does not rely on
             // signing twice giving the same bytes.
             const QString signature = b64url(key.signNow(
                 signedMessage(QStringLiteral("varnok-enrol-device"), enrolment.toUtf8())));
             expectedBody = R"({"enrollment_token":")" + u8(enrolment) +
                            R"(","device_name":"Desktop","public_key":")" + u8(spki) +
                            R"(","signature":")" + u8(signature) + "\"}";
             const QString name = QStringLiteral("Desktop");
             auto enrolled = id.enrollDevice(name, enrolment, spki, signature);
             session = co_await std::move(enrolled);
             EXPECT_FALSE(session.accessToken.isEmpty());
         },
         "POST /v1/devices/enroll", "POST", fixed("/v1/devices/enroll"),
         [&] { return expectedBody; }},
        {"deviceLoginBegin",
         [&]() -> QCoro::Task<void> {
             const DeviceChallenge c = co_await id.deviceLoginBegin(session.deviceId);
             EXPECT_EQ(c.challenge.size(), 32);
         },
         "POST /v1/auth/device/begin", "POST", fixed("/v1/auth/device/begin"),
         [&] { return R"({"device_id":")" + u8(session.deviceId) + "\"}"; }},
        {"refresh",
         [&]() -> QCoro::Task<void> {
             // Saved first, because the next step overwrites the session while the expected body
             // must show the token that was spent.
             const QString old = session.refreshToken;
             expectedBody = R"({"refresh_token":")" + u8(old) + "\"}";
             // The whole session is replaced, so the rows after this one use the renewed access
             // token.
             session = co_await id.refresh(old);
             EXPECT_NE(session.refreshToken, old);
         },
         "POST /v1/auth/refresh", "POST", fixed("/v1/auth/refresh"), [&] { return expectedBody; }},
        {"recoveries",
         [&]() -> QCoro::Task<void> {
             EXPECT_TRUE((co_await id.recoveries(session.accessToken)).isEmpty());
         },
         "GET /v1/me/recoveries", "GET", fixed("/v1/me/recoveries"), fixed("")},
        {"authenticatorSetup",
         [&]() -> QCoro::Task<void> {
             const AuthenticatorSetup a = co_await id.authenticatorSetup(session.accessToken);
             EXPECT_TRUE(a.uri.startsWith("otpauth://totp/"));
         },
         "POST /v1/me/authenticator/setup", "POST", fixed("/v1/me/authenticator/setup"),
         fixed("{}")},
        {"logout", [&]() -> QCoro::Task<void> { co_await id.logout(session.accessToken); },
         "POST /v1/auth/logout", "POST", fixed("/v1/auth/logout"), fixed("")},
    };
    runOperationRows(server, *proxy, rows);
    // Asked of the server directly with the old token, so the answer shows the server's own view
    // and not a client that has merely forgotten its session.
    EXPECT_EQ(server
                  .request("GET", "/v1/me", {},
                           {{"Authorization", "Bearer " + session.accessToken.toUtf8()}})
                  .status,
              401); // the logout ended the session
}

TEST_F(ClientsE2E, LinkingAndDeviceOperationsReachTheirRoutesWithTheirBytes) {
    // A desktop begins a link, the account's phone previews and approves it, the desktop polls
    // its token; then the phone revokes the desktop and deletes the account.
    const QString account = server.fixtureAccount("+15550100022");
    const Json phoneReply = server.phoneSession(account);
    const QString phone = QString::fromStdString(phoneReply.value("access_token", ""));
    const Session desktop = linkDesktop(account);
    SoftwareDeviceKey key;
    // This key never enrols here; its digest is enough to begin a link and have it approved.
    const Bytes digest = QCryptographicHash::hash(key.publicKeyNow(), QCryptographicHash::Sha256);
    // Set by the first row and used by every later row that names the link.
    LinkStart link;
    const auto u8 = [](const QString& t) { return t.toUtf8(); };
    const auto fixed = [](QByteArray b) { return [b] { return b; }; };
    IdentityApi& id = *identity;
    const OperationRow rows[] = {
        {"linkBegin",
         [&]() -> QCoro::Task<void> {
             const QString name = QStringLiteral("Second");
             auto begun = id.linkBegin(name, digest);
             link = co_await std::move(begun);
             EXPECT_EQ(link.linkId.size(), 36);
         },
         "POST /v1/devices/link/begin", "POST", fixed("/v1/devices/link/begin"),
         [&] {
             // The caller gave a name and a digest; the platform is added by the client.
             return R"({"device_name":"Second","platform":"windows","key_sha256":")" +
                    u8(b64url(digest)) + "\"}";
         }},
        {"linkPoll pending",
         [&]() -> QCoro::Task<void> {
             // Waiting is an ordinary answer, not a failure: the request succeeds and there is
             // simply no token yet.
             EXPECT_FALSE((co_await id.linkPoll(link.linkId, link.pollToken)).has_value());
         },
         "POST /v1/devices/link/poll", "POST", fixed("/v1/devices/link/poll"),
         [&] {
             return R"({"link_id":")" + u8(link.linkId) + R"(","poll_token":")" +
                    u8(link.pollToken) + "\"}";
         }},
        {"linkPreview",
         [&]() -> QCoro::Task<void> {
             // The phone sees the name and platform that the desktop announced, before it approves
             // anything.
             const LinkPreview p = co_await id.linkPreview(phone, link.linkId);
             EXPECT_EQ(p.deviceName, "Second");
             EXPECT_EQ(p.platform, "windows");
         },
         "GET /v1/me/devices/link/{id}", "GET",
         [&] { return "/v1/me/devices/link/" + u8(link.linkId); }, fixed("")},
        {"approveLink", [&]() -> QCoro::Task<void> { co_await id.approveLink(phone, link.linkId); },
         "POST /v1/me/devices/link/{id}/approve", "POST",
         [&] { return "/v1/me/devices/link/" + u8(link.linkId) + "/approve"; }, fixed("")},
        {"linkPoll approved",
         [&]() -> QCoro::Task<void> {
             // The same call and the same body as the pending poll; what changed is the approval
             // in between.
             EXPECT_TRUE((co_await id.linkPoll(link.linkId, link.pollToken)).has_value());
         },
         "POST /v1/devices/link/poll", "POST", fixed("/v1/devices/link/poll"),
         [&] {
             return R"({"link_id":")" + u8(link.linkId) + R"(","poll_token":")" +
                    u8(link.pollToken) + "\"}";
         }},
        {"revokeDevice",
         [&]() -> QCoro::Task<void> { co_await id.revokeDevice(phone, desktop.deviceId); },
         "DELETE /v1/me/devices/{id}", "DELETE",
         [&] { return "/v1/me/devices/" + u8(desktop.deviceId); }, fixed("")},
        {"deleteAccount",
         [&]() -> QCoro::Task<void> {
             // Last in the table, because it deletes the account whose phone token the rows above
             // use. The answer carries a value, in contrast to the edge case where the server
             // names no time.
             EXPECT_TRUE((co_await id.deleteAccount(phone)).has_value());
         },
         "DELETE /v1/me", "DELETE", fixed("/v1/me"), fixed("")},
    };
    runOperationRows(server, *proxy, rows);
}

TEST_F(ClientsE2E, ReloginProtectionRecoveryAndPasskeyOperationsReachTheirRoutesWithTheirBytes) {
    // One account in order: its desktop signs in again with its device key, finds a contact,
    // turns the authenticator on, recovers with it, turns it off, adds a passkey and signs in
    // with it.
    const QString phone = QStringLiteral("+15550100031");
    const QString account = server.fixtureAccount(phone);
    const QString peer = server.fixtureAccount(QStringLiteral("+15550100032"));
    SoftwareDeviceKey key;
    // Enrolled with a key this test keeps, since the first row has to sign with it again.
    const Session desktop = linkDesktop(account, key);
    const QString token = desktop.accessToken;
    IdentityApi& id = *identity;
    smoke::SoftAuthenticator passkey;
    DeviceChallenge challenge;
    QString signature, secret, code, recoveryId, recoveryToken, enrolment;
    QStringList proofs;
    Ceremony adding, login;
    Json credential;
    const auto u8 = [](const QString& t) { return t.toUtf8(); };
    const auto fixed = [](QByteArray b) { return [b] { return b; }; };
    const auto codeBody = [&] { return R"({"code":")" + u8(code) + "\"}"; };
    // Takes a pointer because the ceremonies are still empty while the table is built. A copy
    // would freeze an empty id; through the pointer the id and the credential are read after the
    // call.
    const auto credentialBody = [&](const Ceremony* c) {
        return [&, c] {
            return R"({"ceremony_id":")" + u8(c->ceremonyId) + R"(","credential":)" +
                   dumpCompact(credential) + "}";
        };
    };
    const std::vector<Exchange> rows = {
        {"deviceLoginFinish",
         [&]() -> QCoro::Task<void> {
             // Fetching the challenge is a request of its own, so it belongs to the preparation
             // and leaves the finish as the row's single request.
             challenge = co_await id.deviceLoginBegin(desktop.deviceId);
             signature = b64url(key.signNow(signedMessage(
                 QString::fromLatin1(varnok::labels::kLoginProof), challenge.challenge)));
         },
         [&]() -> QCoro::Task<void> {
             const Session s = co_await id.deviceLoginFinish(challenge.challengeId, signature);
             EXPECT_EQ(s.accountId, account);
             // Signing in again gives a new session for the same device: both tokens change and
             // the expiry moves later, while the device id stays.
             EXPECT_EQ(s.deviceId, desktop.deviceId);
             EXPECT_FALSE(s.accessToken.isEmpty());
             EXPECT_NE(s.accessToken, desktop.accessToken);
             EXPECT_NE(s.refreshToken, desktop.refreshToken);
             EXPECT_GT(s.accessExpiresAt.micros, desktop.accessExpiresAt.micros);
         },
         "POST /v1/auth/device/finish", "POST", fixed("/v1/auth/device/finish"),
         [&] {
             return R"({"challenge_id":")" + u8(challenge.challengeId) + R"(","signature":")" +
                    u8(signature) + "\"}";
         }},
        {"discoverContacts",
         {},
         [&]() -> QCoro::Task<void> {
             const QString region = QStringLiteral("US");
             // One known number in a loose format, one unknown, and the caller's own.
             const QStringList numbers{"+1 555 010 0032", "+15550100099", phone};
             auto discovering = id.discoverContacts(token, region, numbers);
             const QList<DiscoveredContact> found = co_await std::move(discovering);
             // The unknown number and the caller's own are not found.
             CO_ASSERT_EQ(found.size(), 1);
             EXPECT_EQ(found[0].accountId, peer);
             // The match is reported under the text the caller passed in, blanks included, so it
             // can be matched with the address book entry.
             EXPECT_EQ(found[0].numbers, QStringList{"+1 555 010 0032"});
             EXPECT_FALSE(found[0].proof.value_or(QString()).isEmpty());
         },
         "POST /v1/contacts/discover",
         "POST",
         fixed("/v1/contacts/discover"),
         [&] {
             return R"({"region":"US","numbers":["+1 555 010 0032","+15550100099",")" + u8(phone) +
                    "\"]}";
         }},
        {"authenticatorConfirm",
         [&]() -> QCoro::Task<void> {
             // The setup hands out the secret; nothing is protected until a code made from it has
             // been confirmed.
             secret = (co_await id.authenticatorSetup(token)).secret;
             code = totpNow(secret);
         },
         [&]() -> QCoro::Task<void> { co_await id.authenticatorConfirm(token, code); },
         "POST /v1/me/authenticator/confirm", "POST", fixed("/v1/me/authenticator/confirm"),
         codeBody},
        {"recover with the phone alone",
         [&]() -> QCoro::Task<void> {
             // Makes sure the confirmation has taken effect, because the expected answer of this
             // row depends on it.
             EXPECT_TRUE((co_await id.protection(token)).authenticator);
             auto proving = proofFor(phone);
             const QString proof = co_await std::move(proving);
             proofs = QStringList{proof};
         },
         [&]() -> QCoro::Task<void> {
             const RecoverResult r = co_await id.recover(proofs);
             // The authenticator protects the account: the phone alone only starts a wait.
             EXPECT_FALSE(r.ready);
             EXPECT_FALSE(r.enrollmentToken.has_value());
             EXPECT_FALSE(r.recoveryToken.value_or(QString()).isEmpty());
             CO_ASSERT_TRUE(r.readyAt.has_value());
             // Microseconds divided by 1000 give milliseconds, the unit of the server's time. The
             // wait must be longer than 6 days, or 518400000 ms.
             EXPECT_GT(r.readyAt->micros / 1000, serverNowMs() + 6LL * 24 * 3600 * 1000);
             EXPECT_EQ(r.factors, QStringList{"authenticator"});
         },
         "POST /v1/auth/recover", "POST", fixed("/v1/auth/recover"),
         [&] { return R"({"phone_proofs":[")" + u8(proofs[0]) + "\"]}"; }},
        {"cancelRecovery",
         [&]() -> QCoro::Task<void> {
             // The desktop, still signed in, sees the recovery started in the row before and takes
             // its id, which the cancelled path needs.
             const QList<PendingRecovery> pending = co_await id.recoveries(token);
             CO_ASSERT_EQ(pending.size(), 1);
             EXPECT_TRUE(pending[0].readyAt.has_value());
             recoveryId = pending[0].id;
         },
         [&]() -> QCoro::Task<void> { co_await id.cancelRecovery(token, recoveryId); },
         "POST /v1/me/recoveries/{id}/cancel", "POST",
         [&] { return "/v1/me/recoveries/" + u8(recoveryId) + "/cancel"; }, fixed("")},
        {"recoverWithAuthenticator",
         [&]() -> QCoro::Task<void> {
             // The cancelled recovery must be gone, otherwise the new one below would not stand
             // alone.
             EXPECT_TRUE((co_await id.recoveries(token)).isEmpty());
             // Past the resend wait, and past the code step the confirmation used.
             EXPECT_TRUE(server.advanceClock(31));
             auto proving = proofFor(phone);
             const QString proof = co_await std::move(proving);
             proofs = QStringList{proof};
             // Starts a second recovery, which waits like the first. Its token names it in the
             // next call.
             const RecoverResult pending = co_await id.recover(proofs);
             recoveryToken = pending.recoveryToken.value_or(QString());
             code = totpNow(secret);
         },
         [&]() -> QCoro::Task<void> {
             // The right code ends the wait at once. Ready now, the answer drops the recovery
             // token, the time and the list of factors and carries an enrolment token instead.
             const RecoverResult r = co_await id.recoverWithAuthenticator(recoveryToken, code);
             EXPECT_TRUE(r.ready);
             EXPECT_FALSE(r.recoveryToken.has_value());
             EXPECT_FALSE(r.readyAt.has_value());
             EXPECT_TRUE(r.factors.isEmpty());
             EXPECT_FALSE(r.enrollmentToken.value_or(QString()).isEmpty());
             enrolment = r.enrollmentToken.value_or(QString());
         },
         "POST /v1/auth/recover/authenticator", "POST", fixed("/v1/auth/recover/authenticator"),
         [&] {
             return R"({"recovery_token":")" + u8(recoveryToken) + R"(","code":")" + u8(code) +
                    "\"}";
         }},
        {"authenticatorDisable",
         [&]() -> QCoro::Task<void> {
             // The recovery's token enrols the account's new phone.
             SoftwareDeviceKey phoneKey;
             // The signature uses the new phone's own key, over the token that the recovery gave.
             const QString spki = b64url(phoneKey.publicKeyNow());
             const QString signed_ = b64url(phoneKey.signNow(
                 signedMessage(QStringLiteral("varnok-enrol-device"), enrolment.toUtf8())));
             const QString name = QStringLiteral("Phone");
             auto enrolling = id.enrollDevice(name, enrolment, spki, signed_);
             EXPECT_EQ((co_await std::move(enrolling)).accountId, account);
             // Moves to a later 30-second step, so the code below differs in step from the one
             // spent on the recovery.
             EXPECT_TRUE(server.advanceClock(31));
             code = totpNow(secret);
         },
         [&]() -> QCoro::Task<void> { co_await id.authenticatorDisable(token, code); },
         "POST /v1/me/authenticator/disable", "POST", fixed("/v1/me/authenticator/disable"),
         codeBody},
        {"addPasskeyBegin",
         [&]() -> QCoro::Task<void> {
             // Shows that the row before really turned the authenticator off, and gives the
             // starting count for the passkey rows.
             const Protection p = co_await id.protection(token);
             EXPECT_FALSE(p.authenticator);
             EXPECT_EQ(p.passkeys, 0);
         },
         [&]() -> QCoro::Task<void> {
             // Kept for the finish, which must name this ceremony and answer its challenge.
             adding = co_await id.addPasskeyBegin(token);
             EXPECT_FALSE(adding.ceremonyId.isEmpty());
             EXPECT_TRUE(adding.publicKey["challenge"].is_string());
             EXPECT_TRUE(adding.publicKey["rp"]["id"].is_string());
         },
         "POST /v1/me/passkeys/begin", "POST", fixed("/v1/me/passkeys/begin"), fixed("{}")},
        {"addPasskeyFinish",
         [&]() -> QCoro::Task<void> {
             credential = passkey.create(adding.publicKey);
             // Makes this lambda a coroutine. Nothing is awaited here, and without the keyword it
             // would have no task to return.
             co_return;
         },
         [&]() -> QCoro::Task<void> {
             co_await id.addPasskeyFinish(token, adding.ceremonyId, credential);
         },
         "POST /v1/me/passkeys/finish", "POST", fixed("/v1/me/passkeys/finish"),
         credentialBody(&adding)},
        {"loginBegin",
         [&]() -> QCoro::Task<void> { EXPECT_EQ((co_await id.protection(token)).passkeys, 1); },
         [&]() -> QCoro::Task<void> {
             login = co_await id.loginBegin();
             EXPECT_FALSE(login.ceremonyId.isEmpty());
             // Signing in gets a ceremony of its own; the one used for adding the passkey is not
             // reused. The options differ in shape as well: rpId here, rp.id when creating.
             EXPECT_NE(login.ceremonyId, adding.ceremonyId);
             EXPECT_TRUE(login.publicKey["challenge"].is_string());
             EXPECT_TRUE(login.publicKey["rpId"].is_string());
         },
         "POST /v1/auth/passkey/begin", "POST", fixed("/v1/auth/passkey/begin"), fixed("{}")},
        {"loginFinish",
         [&]() -> QCoro::Task<void> {
             // Signs the login challenge with the passkey created earlier. It replaces the
             // credential, so the body built after the call contains this answer and not the
             // registration.
             credential = passkey.get(login.publicKey);
             co_return;
         },
         [&]() -> QCoro::Task<void> {
             const Session s = co_await id.loginFinish(login.ceremonyId, credential);
             EXPECT_EQ(s.accountId, account);
             EXPECT_FALSE(s.deviceId.isEmpty());
             // A passkey sign-in leads to the same account but not to the desktop's session: it
             // gets a device id of its own.
             EXPECT_NE(s.deviceId, desktop.deviceId);
             EXPECT_FALSE(s.accessToken.isEmpty());
         },
         "POST /v1/auth/passkey/finish", "POST", fixed("/v1/auth/passkey/finish"),
         credentialBody(&login)},
    };
    runOperationRows(server, *proxy, rows);
}

TEST_F(ClientsE2E, JoinRequestsAreApprovedAndDeclinedByTheAdmin) {
    // A public group that asks for approval; two strangers ask to join, the admin lets one in.
    const QString adminAccount = server.fixtureAccount(QStringLiteral("+15550100041"));
    const QString memberAccount = server.fixtureAccount(QStringLiteral("+15550100042"));
    const QString asker = server.fixtureAccount(QStringLiteral("+15550100043"));
    const QString other = server.fixtureAccount(QStringLiteral("+15550100044"));
    auto adminApi = messaging(linkDesktop(adminAccount));
    auto askerApi = messaging(linkDesktop(asker));
    auto otherApi = messaging(linkDesktop(other));
    HttpMessagingApi& admin = *adminApi;
    const QStringList firstMembers{memberAccount};
    const QString group = kit::await(admin.createGroup(firstMembers)).id;
    const std::optional<QString> name = QStringLiteral("Asked G");
    // The last argument asks for approval, which turns a join into a request.
    kit::await(admin.setOpenness(group, true, name, std::nullopt, true));
    // The asker goes first and the other second; the first row of the table expects the waiting
    // list in this order.
    EXPECT_TRUE(kit::await(askerApi->joinPublic(group)).requested);
    EXPECT_TRUE(kit::await(otherApi->joinPublic(group)).requested);
    const auto u8 = [](const QString& t) { return t.toUtf8(); };
    const auto fixed = [](QByteArray b) { return [b] { return b; }; };
    // Reads the list from the server each time. The lambda is a named local, so its captures
    // outlive every task it returns.
    const auto memberIds = [&]() -> QCoro::Task<QStringList> {
        const Conversation c = co_await admin.conversation(group);
        QStringList ids;
        for (const Member& m : c.members)
            ids.append(m.accountId);
        co_return ids;
    };
    const std::vector<Exchange> rows = {
        {"answerJoinRequest approve",
         [&]() -> QCoro::Task<void> {
             const QStringList waiting{asker, other};
             EXPECT_EQ(co_await admin.joinRequests(group), waiting);
         },
         [&]() -> QCoro::Task<void> { co_await admin.answerJoinRequest(group, asker, true); },
         "POST /v1/conversations/{id}/join-requests/{account}/approve", "POST",
         [&] {
             return "/v1/conversations/" + u8(group) + "/join-requests/" + u8(asker) + "/approve";
         },
         fixed("")},
        {"answerJoinRequest decline",
         [&]() -> QCoro::Task<void> {
             // After the approval one request is left and the asker has become a member, which is
             // checked before the second answer goes out.
             const QStringList waiting{other};
             EXPECT_EQ(co_await admin.joinRequests(group), waiting);
             auto listing = memberIds();
             EXPECT_TRUE((co_await std::move(listing)).contains(asker));
         },
         [&]() -> QCoro::Task<void> { co_await admin.answerJoinRequest(group, other, false); },
         "POST /v1/conversations/{id}/join-requests/{account}/decline", "POST",
         [&] {
             return "/v1/conversations/" + u8(group) + "/join-requests/" + u8(other) + "/decline";
         },
         fixed("")},
    };
    runOperationRows(server, *proxy, rows);
    EXPECT_TRUE(kit::await(admin.joinRequests(group)).isEmpty());
    // An empty waiting list alone would not tell a decline from an approval; the membership does.
    EXPECT_FALSE(kit::await(memberIds()).contains(other));
}

TEST_F(ClientsE2E, RefusalsOfTheLocalServerReadAsTheirStatusAndCode) {
    const QString phone = QStringLiteral("+15550100051");
    const QString account = server.fixtureAccount(phone);
    const QString strangerAccount = server.fixtureAccount(QStringLiteral("+15550100052"));
    SoftwareDeviceKey key;
    // Keeps the key, because two rows sign login challenges for this device.
    const Session desktop = linkDesktop(account, key);
    const QString token = desktop.accessToken;
    const QString stranger =
        QString::fromStdString(server.phoneSession(strangerAccount).value("access_token", ""));
    // A separate session of the same account, ended right away. The desktop's token stays valid,
    // so the rows can use a dead token and a live one side by side.
    const QString loggedOut =
        QString::fromStdString(server.phoneSession(account).value("access_token", ""));
    kit::await(identity->logout(loggedOut));
    IdentityApi& id = *identity;
    // The first is added to the account by a later row. The second makes credentials that no
    // finish ever accepts.
    smoke::SoftAuthenticator registered, unknown;
    QString secret, recoveryToken, recoveryId;
    // Takes the signing key as an argument so that a row can sign the right challenge with the
    // wrong key.
    const auto loginProof = [&](SoftwareDeviceKey& signer, const DeviceChallenge& c) {
        return b64url(signer.signNow(
            signedMessage(QString::fromLatin1(varnok::labels::kLoginProof), c.challenge)));
    };
    // The complete adding of a passkey. The duplicate row runs it twice with the same
    // authenticator.
    const auto addPasskey = [&](smoke::SoftAuthenticator& soft) -> QCoro::Task<void> {
        const Ceremony c = co_await id.addPasskeyBegin(token);
        const Json created = soft.create(c.publicKey);
        co_await id.addPasskeyFinish(token, c.ceremonyId, created);
    };
    // A call may make several requests; the refused one has to be the last, because the checks
    // look at the newest journal entry.
    struct Refusal {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        const char* route;
        int status;
        const char* code;
    };
    const Refusal rows[] = {
        {"deviceLoginFinish signed by another key",
         [&]() -> QCoro::Task<void> {
             const DeviceChallenge c = co_await id.deviceLoginBegin(desktop.deviceId);
             // A fresh key that the server has never seen: the challenge is genuine and the
             // signature well formed, yet it does not fit the device.
             SoftwareDeviceKey otherKey;
             const QString proof = loginProof(otherKey, c);
             co_await id.deviceLoginFinish(c.challengeId, proof);
         },
         "POST /v1/auth/device/finish", 401, "invalid_signature"},
        {"deviceLoginFinish with a challenge already used",
         [&]() -> QCoro::Task<void> {
             const DeviceChallenge c = co_await id.deviceLoginBegin(desktop.deviceId);
             const QString proof = loginProof(key, c);
             // Must succeed, as it uses up the challenge. The identical call below is then refused
             // for the challenge, although its signature is still right.
             co_await id.deviceLoginFinish(c.challengeId, proof);
             co_await id.deviceLoginFinish(c.challengeId, proof);
         },
         "POST /v1/auth/device/finish", 400, "invalid_challenge"},
        {"discoverContacts with a logged-out token",
         [&]() -> QCoro::Task<void> {
             const QString region = QStringLiteral("US");
             const QStringList numbers{phone};
             co_await id.discoverContacts(loggedOut, region, numbers);
         },
         "POST /v1/contacts/discover", 401, "unauthorized"},
        {"authenticatorConfirm with a wrong code",
         [&]() -> QCoro::Task<void> {
             // The secret stays set up but unconfirmed, and the following rows rely on it.
             secret = (co_await id.authenticatorSetup(token)).secret;
             const QString wrong = totpWrong(secret);
             co_await id.authenticatorConfirm(token, wrong);
         },
         "POST /v1/me/authenticator/confirm", 400, "invalid_code"},
        {"authenticatorDisable without an authenticator",
         [&]() -> QCoro::Task<void> {
             // The code itself is right. It is refused because the authenticator was never
             // confirmed, with the same answer as for a wrong code.
             const QString code = totpNow(secret);
             co_await id.authenticatorDisable(token, code);
         },
         "POST /v1/me/authenticator/disable", 400, "invalid_code"},
        {"recover with a proof the server never gave",
         [&]() -> QCoro::Task<void> {
             const QStringList proofs{QStringLiteral("not-a-proof")};
             co_await id.recover(proofs);
         },
         "POST /v1/auth/recover", 400, "invalid_proof"},
        {"recoverWithAuthenticator with a wrong code",
         [&]() -> QCoro::Task<void> {
             // Confirms the authenticator at last, since a recovery waits for a code only when the
             // account has one.
             const QString right = totpNow(secret);
             co_await id.authenticatorConfirm(token, right);
             auto proving = proofFor(phone);
             const QString proof = co_await std::move(proving);
             const QStringList proofs{proof};
             recoveryToken = (co_await id.recover(proofs)).recoveryToken.value_or(QString());
             EXPECT_TRUE(server.advanceClock(31));
             // Computed after the clock has moved, so it avoids the codes valid at the moment of
             // the call.
             const QString wrong = totpWrong(secret);
             co_await id.recoverWithAuthenticator(recoveryToken, wrong);
         },
         "POST /v1/auth/recover/authenticator", 400, "invalid_code"},
        {"recoverWithAuthenticator with an unknown recovery token",
         [&]() -> QCoro::Task<void> {
             // The code is valid here, so the refusal can only concern the token.
             const QString unknownToken = QStringLiteral("no-such-recovery");
             const QString code = totpNow(secret);
             co_await id.recoverWithAuthenticator(unknownToken, code);
         },
         "POST /v1/auth/recover/authenticator", 400, "invalid_recovery"},
        {"cancelRecovery of another account's recovery",
         [&]() -> QCoro::Task<void> {
             // The recovery begun two rows earlier is still pending. To another account the server
             // answers as if it did not exist, with 404.
             const QList<PendingRecovery> pending = co_await id.recoveries(token);
             CO_ASSERT_EQ(pending.size(), 1);
             recoveryId = pending[0].id;
             co_await id.cancelRecovery(stranger, recoveryId);
         },
         "POST /v1/me/recoveries/{id}/cancel", 404, "not_found"},
        {"addPasskeyFinish of another account's ceremony",
         [&]() -> QCoro::Task<void> {
             // The stranger begins and the desktop's account tries to finish. The ceremony is
             // real, but it belongs to somebody else.
             const Ceremony theirs = co_await id.addPasskeyBegin(stranger);
             const Json created = unknown.create(theirs.publicKey);
             co_await id.addPasskeyFinish(token, theirs.ceremonyId, created);
         },
         "POST /v1/me/passkeys/finish", 400, "invalid_credential"},
        {"addPasskeyFinish of a passkey the server holds",
         [&]() -> QCoro::Task<void> {
             // The first round registers the passkey and must pass; the second offers the same one
             // again and is refused at its finish.
             auto first = addPasskey(registered);
             co_await std::move(first);
             auto again = addPasskey(registered);
             co_await std::move(again);
         },
         "POST /v1/me/passkeys/finish", 409, "passkey_exists"},
        {"loginFinish with a passkey the server does not hold",
         [&]() -> QCoro::Task<void> {
             const Ceremony c = co_await id.loginBegin();
             const Json assertion = unknown.get(c.publicKey);
             co_await id.loginFinish(c.ceremonyId, assertion);
         },
         "POST /v1/auth/passkey/finish", 400, "invalid_credential"},
        {"loginFinish with a suspended passkey",
         [&]() -> QCoro::Task<void> {
             // Relies on the passkey registered two rows above. The suspension goes through the
             // server's dev route, which does not pass through the client.
             const Json body = {{"credential_id", b64url(registered.credentialId()).toStdString()}};
             int status = 0;
             server.dev("POST", QStringLiteral("/dev/passkeys/suspend"), &body, &status);
             EXPECT_EQ(status, 204);
             const Ceremony c = co_await id.loginBegin();
             const Json assertion = registered.get(c.publicKey);
             co_await id.loginFinish(c.ceremonyId, assertion);
         },
         "POST /v1/auth/passkey/finish", 403, "passkey_suspended"},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            kit::await(row.call());
            // Reached only when the call went through, so a missing refusal fails the test even
            // though nothing was thrown.
            ADD_FAILURE() << "accepted";
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), row.status);
            EXPECT_EQ(e.error(), row.code);
            // None of these answers asks for a pause, so no wait may be made up.
            EXPECT_FALSE(e.wait().has_value());
        }
        const Json journal = server.journal();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.back().value("route", ""), row.route);
        EXPECT_EQ(journal.back()["status"].get<int>(), row.status);
    }
    // The refused cancel left the recovery to its own account.
    ASSERT_EQ(kit::await(id.recoveries(token)).size(), 1);
    // The owner can still cancel it, with the id the stranger tried to use.
    kit::await(id.cancelRecovery(token, recoveryId));
}

// One edge case against the local server: the fault rule that shapes the answer (none when the
// server gives it by itself), then the call with its checks.
struct Edge {
    const char* name;
    // Put in place just before the call. Without a rule the server's own behaviour is what the row
    // tests.
    std::optional<Json> fault;
    std::function<QCoro::Task<void>()> call;
};

void runEdges(kit::DevServerProcess& server, const std::vector<Edge>& rows) {
    for (const Edge& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.fault) {
            // Fatal, because without its rule the call would meet an ordinary answer and the
            // checks would mislead.
            ASSERT_TRUE(server.fault(*row.fault));
        }
        kit::await(row.call());
    }
}

// One rule for one request: after the next match on the route it is used up, and the server
// answers by itself again. The route is given in its journal form, with {id} in place of a real
// id.
Json answerOnce(const char* route, int status, Json body, Json headers = Json::object()) {
    return Json{{"route", route},
                {"times", 1},
                {"status", status},
                {"body", std::move(body)},
                {"headers", std::move(headers)}};
}

// The ApiError a call fails with; an unexpected outcome fails the test.
template <typename T> QCoro::Task<ApiError> refusalOf(QCoro::Task<T> task) {
    // Awaits the task inside a coroutine, where the blocking kit::await is not wanted. The task is
    // taken by value, so this frame owns it until it ends.
    try {
        co_await std::move(task);
    } catch (const ApiError& e) {
        co_return e;
    }
    ADD_FAILURE() << "no ApiError";
    // A status no server sends, so the caller's checks fail along with the failure above.
    co_return ApiError(-1, "none");
}

TEST_F(ClientsE2E, IdentityEdgeRepliesReadAsTheClientExpects) {
    const QString account = server.fixtureAccount(QStringLiteral("+15550100071"));
    server.fixtureAccount(QStringLiteral("+15550100072"), "US", "1990-01", "taken_name");
    const QString phone =
        QString::fromStdString(server.phoneSession(account).value("access_token", ""));
    const Session desktop = linkDesktop(account);
    IdentityApi& id = *identity;
    const QString name = QStringLiteral("PC");
    const Bytes digest(32, 'd');
    const std::vector<Edge> rows = {
        {"link without expires_in lasts 180 s",
         answerOnce("POST /v1/devices/link/begin", 200, {{"link_id", "l"}, {"poll_token", "p"}}),
         [&]() -> QCoro::Task<void> {
             // The answer lacks the duration, and the client puts its own 180 s in its place.
             EXPECT_EQ((co_await id.linkBegin(name, digest)).expiresIn, 180s);
         }},
        {"link expires_in 90.7 lasts 90 s",
         answerOnce("POST /v1/devices/link/begin", 200,
                    {{"link_id", "l"}, {"poll_token", "p"}, {"expires_in", 90.7}}),
         [&]() -> QCoro::Task<void> {
             // The fraction is cut off, not rounded: 90.7 gives 90 and not 91.
             EXPECT_EQ((co_await id.linkBegin(name, digest)).expiresIn, 90s);
         }},
        {"lookupUsername of a name nobody holds",
         {},
         [&]() -> QCoro::Task<void> {
             const QString nobody = QStringLiteral("nobody_here");
             // The server's own answer for an unknown name becomes an empty result, not an
             // exception. The next row shows that other refusals do throw.
             EXPECT_FALSE((co_await id.lookupUsername(phone, nobody)).has_value());
         }},
        {"lookupUsername refused with 429 and a wait",
         answerOnce("POST /v1/usernames/lookup", 429, {{"error", "retry_later"}},
                    {{"Retry-After", "7"}}),
         [&]() -> QCoro::Task<void> {
             // This name does exist, so the failure comes from the rule alone. Its Retry-After
             // header is read as 7 seconds.
             const QString someone = QStringLiteral("taken_name");
             auto refused = refusalOf(id.lookupUsername(phone, someone));
             const ApiError e = co_await std::move(refused);
             EXPECT_EQ(e.status(), 429);
             EXPECT_EQ(e.error(), "retry_later");
             EXPECT_EQ(e.wait(), 7s);
         }},
        {"a 409 is an ordinary refusal",
         {},
         [&]() -> QCoro::Task<void> {
             // Differs from the taken name in case only, so the conflict shows that names are
             // compared without regard to case.
             const QString taken = QStringLiteral("Taken_Name");
             auto refused = refusalOf(id.setUsername(phone, taken));
             const ApiError e = co_await std::move(refused);
             EXPECT_EQ(e.status(), 409);
             EXPECT_EQ(e.error(), "username_taken");
             EXPECT_FALSE(e.wait().has_value());
         }},
        {"devices tell the primary phone from the linked computer",
         {},
         [&]() -> QCoro::Task<void> {
             const QList<AccountDevice> list = co_await id.devices(phone);
             CO_ASSERT_EQ(list.size(), 2);
             EXPECT_EQ(list[0].name, "Phone");
             EXPECT_FALSE(list[0].linked);
             // Current refers to the device whose token made the call, here the phone's, so the
             // desktop is listed as not current.
             EXPECT_TRUE(list[0].current);
             EXPECT_EQ(list[1].id, desktop.deviceId);
             EXPECT_TRUE(list[1].linked);
             EXPECT_FALSE(list[1].current);
             EXPECT_EQ(list[1].platform, QStringLiteral("windows"));
             EXPECT_TRUE(list[1].createdAt.has_value());
         }},
        {"deleteAccount without delete_after", answerOnce("DELETE /v1/me", 202, Json::object()),
         [&]() -> QCoro::Task<void> {
             // Answered by the rule, so the account is not deleted and the rows below can go on
             // using its token.
             EXPECT_FALSE((co_await id.deleteAccount(phone)).has_value());
         }},
        {"me answered with an empty object", answerOnce("GET /v1/me", 200, Json::object()),
         [&]() -> QCoro::Task<void> { EXPECT_EQ(co_await id.me(phone), Json::object()); }},
        {"discoverContacts answered without found",
         answerOnce("POST /v1/contacts/discover", 200, Json::object()),
         [&]() -> QCoro::Task<void> {
             const QString region = QStringLiteral("US");
             const QStringList numbers{"+15550100072"};
             auto discovering = id.discoverContacts(phone, region, numbers);
             // A missing list reads as nobody found.
             EXPECT_TRUE((co_await std::move(discovering)).isEmpty());
         }},
        {"a required integer sent as 12.0",
         answerOnce("POST /v1/auth/phone/start", 202,
                    {{"verification_id", "v"}, {"resend_after", 12.0}}),
         [&]() -> QCoro::Task<void> {
             const QString number = QStringLiteral("+15550100073");
             const QString channel = QStringLiteral("sms");
             bool malformed = false;
             // resend_after must be written as an integer: 12.0 is refused although its value is
             // whole. That is stricter than the link's duration, where 90.7 is accepted.
             try {
                 co_await id.startPhone(number, channel);
             } catch (const JsonFormatError&) {
                 malformed = true;
             }
             EXPECT_TRUE(malformed);
         }},
    };
    runEdges(server, rows);
}

TEST_F(ClientsE2E, MessagingEdgeRepliesReadAsTheClientExpects) {
    const QString account = server.fixtureAccount(QStringLiteral("+15550100081"));
    const QString peer = server.fixtureAccount(QStringLiteral("+15550100082"));
    auto api = messaging(linkDesktop(account));
    HttpMessagingApi& m = *api;
    kit::await(m.registerDevice(Bytes(32, 'k')));
    const std::optional<QString> noProof;
    const QString direct = kit::await(m.openDirect(peer, noProof)).conversation.id;
    const Bytes ct("ct");
    const QString kind = QStringLiteral("application");
    // Gives the epoch the server reports when it refuses a send as stale, and nothing when the
    // send succeeds; any other error goes on to the caller. Sending at 5 to a new conversation
    // gives 0, the server's epoch, and a stale answer that names no epoch gives -1.
    const auto sendAt = [&](int64_t epoch) -> QCoro::Task<std::optional<int64_t>> {
        // One id per epoch, so a second try is not taken for a repeat of the first message.
        const QString cm = QStringLiteral("cm-%1").arg(epoch);
        try {
            co_await m.send(direct, ct, cm, epoch, kind);
        } catch (const StaleEpoch& e) {
            co_return e.currentEpoch();
        }
        co_return std::nullopt;
    };
    // A complete, valid entry. Two rows use it, one as it stands and one beside the copy whose
    // time is broken.
    const Json entry = {{"cursor", 1099511627776},
                        {"message_id", "m1"},
                        {"conversation_id", direct.toStdString()},
                        {"seq", 1},
                        {"sender_account_id", peer.toStdString()},
                        {"sender_device_id", "d"},
                        {"kind", "application"},
                        {"ciphertext", "AAE="},
                        {"epoch", 0},
                        {"created_at", "2026-01-01T00:00:00Z"}};
    Json badTime = entry;
    badTime["created_at"] = "yesterday";
    // Tells a reply of the wrong shape from all other outcomes: success gives false, and an
    // ApiError is not caught here.
    const auto malformed = [](auto task) -> QCoro::Task<bool> {
        try {
            co_await std::move(task);
        } catch (const JsonFormatError&) {
            co_return true;
        }
        co_return false;
    };
    const std::vector<Edge> rows = {
        {"503 with a wait of 7 s",
         answerOnce("GET /v1/privacy", 503, Json::object(), {{"Retry-After", "7"}}),
         [&]() -> QCoro::Task<void> {
             auto refused = refusalOf(m.reach());
             const ApiError e = co_await std::move(refused);
             EXPECT_EQ(e.status(), 503);
             // The reply is an empty object and names no code, so the general one is used while
             // the wait is still taken from the header.
             EXPECT_EQ(e.error(), "unexpected");
             EXPECT_EQ(e.wait(), 7s);
         }},
        {"503 with a date gives no wait",
         answerOnce("GET /v1/privacy", 503, Json::object(),
                    {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
         [&]() -> QCoro::Task<void> {
             // The header holds a date instead of a number of seconds. It is passed over without
             // an error, and the refusal simply has no wait.
             auto refused = refusalOf(m.reach());
             EXPECT_FALSE((co_await std::move(refused)).wait().has_value());
         }},
        {"send at an epoch the server has left",
         {},
         [&]() -> QCoro::Task<void> { EXPECT_EQ(co_await sendAt(5), 0); }},
        {"stale epoch without current_epoch",
         answerOnce("POST /v1/conversations/{id}/messages", 409, {{"error", "stale_epoch"}}),
         [&]() -> QCoro::Task<void> { EXPECT_EQ(co_await sendAt(0), -1); }},
        {"another conflict of send",
         answerOnce("POST /v1/conversations/{id}/messages", 409, {{"error", "conflict"}}),
         [&]() -> QCoro::Task<void> {
             // A 409 alone does not mean a stale epoch; the code in the body decides, and this one
             // stays an ordinary refusal.
             const QString cm = QStringLiteral("cm-x");
             auto refused = refusalOf(m.send(direct, ct, cm, 0, kind));
             const ApiError e = co_await std::move(refused);
             EXPECT_EQ(e.status(), 409);
             EXPECT_EQ(e.error(), "conflict");
         }},
        {"stale epoch from openDirect is a refusal",
         answerOnce("POST /v1/conversations", 409,
                    {{"error", "stale_epoch"}, {"current_epoch", 3}}),
         [&]() -> QCoro::Task<void> {
             // The same code that is special for a send is not special here: opening a
             // conversation reports it as a plain ApiError, even with the epoch present.
             auto refused = refusalOf(m.openDirect(peer, noProof));
             const ApiError e = co_await std::move(refused);
             EXPECT_EQ(e.status(), 409);
             EXPECT_EQ(e.error(), "stale_epoch");
         }},
        {"ack answered with an empty object", answerOnce("POST /v1/ack", 200, Json::object()),
         [&]() -> QCoro::Task<void> {
             const QStringList ids{"m1"};
             EXPECT_EQ(co_await m.ack(ids), 0);
         }},
        {"sync answered with an empty object", answerOnce("GET /v1/sync", 200, Json::object()),
         [&]() -> QCoro::Task<void> {
             const SyncPage p = co_await m.sync(42);
             EXPECT_TRUE(p.entries.isEmpty());
             // Without a new cursor the page keeps the one that was asked for, so the next sync
             // neither starts again from 0 nor skips ahead.
             EXPECT_EQ(p.nextCursor, 42);
             EXPECT_FALSE(p.more);
         }},
        {"a cursor of 2^40",
         answerOnce(
             "GET /v1/sync", 200,
             {{"messages", Json::array({entry})}, {"next_cursor", 1099511627776}, {"more", false}}),
         [&]() -> QCoro::Task<void> {
             const SyncPage p = co_await m.sync(0);
             // Guards the index below. The cursor 1099511627776 is 2 to the power of 40, and it
             // must come through whole both in the entry and as the next cursor.
             CO_ASSERT_EQ(p.entries.size(), 1);
             EXPECT_EQ(p.entries[0].cursor, 1099511627776);
             EXPECT_EQ(p.nextCursor, 1099511627776);
         }},
        {"an entry whose created_at does not parse fails the page",
         answerOnce("GET /v1/sync", 200,
                    {{"messages", Json::array({entry, badTime})}, {"next_cursor", 2}}),
         [&]() -> QCoro::Task<void> {
             // The first entry of the page is fine. Reading still fails as a whole, so the caller
             // does not get half a page and move past the broken entry.
             auto reading = malformed(m.sync(0));
             EXPECT_TRUE(co_await std::move(reading));
         }},
        {"a required integer sent as 12.0",
         answerOnce("POST /v1/key-packages", 200, {{"stored", 12.0}}),
         [&]() -> QCoro::Task<void> {
             const QList<Bytes> packages{"a"};
             auto reading = malformed(m.uploadKeyPackages(packages, std::nullopt));
             EXPECT_TRUE(co_await std::move(reading));
         }},
    };
    runEdges(server, rows);

    // Without a token nothing leaves the device.
    HttpMessagingApi signedOut(
        proxy->url(), []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        timers);
    // Forgets the rows' requests, so the empty list at the end speaks for this call alone.
    proxy->clearRequests();
    const ApiError e = kit::await(refusalOf(signedOut.reach()));
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.error(), "unauthorized");
    EXPECT_TRUE(proxy->requests().isEmpty());
}

TEST_F(ClientsE2E, IdsWithSlashesAndSpacesStayOneSegment) {
    const QString account = server.fixtureAccount("+15550100005");
    auto api = messaging(linkDesktop(account));
    proxy->clearRequests();
    try {
        // The slash and the blank would change the path if sent as they are. Encoded, they stay
        // inside one segment, as "a%2Fb%20c".
        kit::await(api->conversation("a/b c"));
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 404);
    }
    try {
        // The token looks like a path that climbs up and then starts a query and a fragment.
        // Whatever the server makes of it, the target below is what counts.
        kit::await(api->revokeInviteLink("a/b c", "a/../b?c#d"));
    } catch (const ApiError&) {
    }
    ASSERT_EQ(proxy->requests().size(), 2);
    EXPECT_EQ(proxy->requests()[0].target, "/v1/conversations/a%2Fb%20c");
    EXPECT_EQ(proxy->requests()[1].target,
              "/v1/conversations/a%2Fb%20c/invite-links/a%2F..%2Fb%3Fc%23d");
    // The server has split the path the same way: both requests landed on the routes meant for
    // them, not on others that the raw characters would have formed.
    EXPECT_TRUE(statusOf("GET /v1/conversations/{id}").has_value());
    EXPECT_TRUE(statusOf("DELETE /v1/conversations/{id}/invite-links/{token}").has_value());
}

// A bare listener that records every connection made to it.
struct CountingListener {
    QTcpServer server;
    int connections = 0;
    CountingListener() {
        // Port 0 lets the system choose a free one; url() reads it back afterwards.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Several connections can be waiting behind one signal, so the queue is emptied each
            // time. Nothing is answered; being reached at all is what gets counted.
            while (server.nextPendingConnection())
                ++connections;
        });
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/elsewhere";
    }
};

TEST_F(ClientsE2E, RedirectsToAnotherOriginCarryNoTokenNorBody) {
    const QString account = server.fixtureAccount("+15550100006");
    const Session s = linkDesktop(account);
    auto api = messaging(s);
    // Another port is another origin, although the host is the same machine.
    CountingListener other;
    ASSERT_TRUE(server.fault(Json{{"route", "GET /v1/privacy"},
                                  {"times", 1},
                                  {"status", 307},
                                  {"headers", {{"Location", other.url()}}}}));
    try {
        kit::await(api->reach());
        ADD_FAILURE() << "followed";
    } catch (const ApiError& e) {
        // The redirect is handed to the caller as a refusal with its own status, not followed and
        // not turned into a network failure.
        EXPECT_EQ(e.status(), 307);
        EXPECT_EQ(e.error(), "unexpected");
    }
    // A 307 asks for the same method and body at the new place, so following it would hand the
    // refresh token to the other listener.
    ASSERT_TRUE(server.fault(Json{{"route", "POST /v1/auth/refresh"},
                                  {"times", 1},
                                  {"status", 307},
                                  {"headers", {{"Location", other.url()}}}}));
    EXPECT_THROW(kit::await(identity->refresh(s.refreshToken)), ApiError);
    // Keeps the event loop running for a moment, so a connection opened late would still be
    // counted.
    kit::await(timers.sleep(200ms));
    EXPECT_EQ(other.connections, 0);
    // Without the fault the same calls go through.
    kit::await(api->reach());
    // Also shows that the refused refresh did not spend the token: the rule answered before the
    // server used it, and the same token still works.
    EXPECT_EQ(kit::await(identity->refresh(s.refreshToken)).accountId, account);
}

TEST_F(ClientsE2E, RedirectToTheSameOriginIsFollowedWithTheToken) {
    const QString account = server.fixtureAccount("+15550100061");
    auto api = messaging(linkDesktop(account));
    // Built from the proxy's own address, so scheme, host and port all match the first request.
    const std::string here = proxy->url().toStdString() + "/v1/privacy";
    ASSERT_TRUE(server.fault(Json{{"route", "GET /v1/privacy"},
                                  {"times", 1},
                                  {"status", 307},
                                  {"headers", {{"Location", here}}}}));
    proxy->clearRequests();
    // The journal already holds the entries of the linking, so the checks start at this position.
    const qint64 before = server.journal().size();
    EXPECT_EQ(kit::await(api->reach()).messages, "everyone");
    // Qt may send the followed GET again on a fresh connection; every try carries the token.
    const QList<kit::RecordedRequest> seen = proxy->requests();
    // The first request and at least one that followed the redirect.
    ASSERT_GE(seen.size(), 2);
    for (const auto& r : seen) {
        EXPECT_EQ(r.target, "/v1/privacy");
        // The token must be present on the followed request as well, not only on the first;
        // without it the server would refuse the call.
        EXPECT_TRUE(r.header("authorization").has_value());
    }
    const Json journal = server.journal();
    ASSERT_GE(static_cast<qint64>(journal.size()), before + 2);
    // The rule is spent by the first request, so that entry alone shows 307 and everything after
    // it is answered normally.
    EXPECT_EQ(journal[before]["status"].get<int>(), 307);
    for (qint64 i = before + 1; i < static_cast<qint64>(journal.size()); ++i)
        EXPECT_EQ(journal[i]["status"].get<int>(), 200);
}

} // namespace
