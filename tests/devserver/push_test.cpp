// The push socket: auth, live delivery, acks, token renewal, revocation and socket faults.
#include "config.h"
#include "dev_server.h"
#include "smoke.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace smoke;

namespace {

// Two accounts with one messaging device each and the group they share. Alice created the group,
// so requests that need its creator or a sender use her session, while Bob is the recipient in
// most tests.
struct Room {
    Session alice, bob;
    QString group;
};

// Both accounts must exist before the group, since the request names Bob by his account id. Alice
// is not listed there: she belongs to the group as the caller whose access token creates it. A
// fresh group is at epoch 0, the epoch the posting helpers send.
Room room(Client& c) {
    Room r;
    r.alice = c.messagingDevice(c.account(QStringLiteral("+15552000001")));
    r.bob = c.messagingDevice(c.account(QStringLiteral("+15552000002")));
    Resp g = c.call("POST", "/v1/conversations",
                    Json{{"kind", "group"}, {"member_account_ids", {r.bob.account.toStdString()}}},
                    r.alice.access);
    r.group = QString::fromStdString(g.json()["id"].get<std::string>());
    return r;
}

// The client id doubles as the plaintext: the ciphertext sent is its base64, so a test that knows
// the id can work out the ciphertext to expect. Returns the server's message id, or an empty
// string if the answer has none.
std::string post(Client& c, const Session& from, const QString& group, const std::string& id) {
    Resp r = c.call("POST", "/v1/conversations/" + group + "/messages",
                    Json{{"client_message_id", id},
                         {"kind", "application"},
                         {"epoch", 0},
                         {"ciphertext", b64(QByteArray::fromStdString(id)).toStdString()}},
                    from.access);
    EXPECT_EQ(r.status, 201);
    return r.json().value("message_id", "");
}

// Opens a push socket and takes it through auth. The ready frame is consumed here, so the caller's
// first next() gives whatever follows it, but it stays in raw at index 0. The checks are EXPECTs
// because ASSERT cannot be used in a function that returns a value, so a socket comes back even
// after a failure.
std::unique_ptr<Socket> ready(InProcess& s, const Session& who) {
    auto ws = std::make_unique<Socket>(s.wsUrl());
    EXPECT_TRUE(ws->open());
    ws->sendJson({{"type", "auth"}, {"token", who.access.toStdString()}});
    auto f = ws->next();
    EXPECT_TRUE(f.has_value());
    if (f) {
        EXPECT_EQ(*f, Json({{"type", "ready"}}));
    }
    return ws;
}

// One request for together(). The id is a borrowed pointer and must outlive the call.
struct Post {
    char from; // 'a' alice or 'b' bob
    const char* id;
    const char* kind;
    qint64 epoch;
};

// Writes every post on a connection of its own before the loop runs again, so the server reads
// them together; the answers come back in the order given.
std::vector<Resp> together(const QString& base, const Room& r, const std::vector<Post>& posts) {
    // The base URL must name its port: QUrl::port() gives -1 when there is none, and the cast
    // would turn that into 65535.
    const QUrl url(base);
    std::vector<std::unique_ptr<QTcpSocket>> lanes;
    for (size_t i = 0; i < posts.size(); ++i) {
        lanes.push_back(std::make_unique<QTcpSocket>());
        lanes.back()->connectToHost(url.host(), static_cast<quint16>(url.port()));
    }
    // All connections stand before the first byte is written, so no post gets ahead merely because
    // its connection was made sooner.
    EXPECT_TRUE(spinUntil([&] {
        return std::all_of(lanes.begin(), lanes.end(), [](const auto& l) {
            return l->state() == QAbstractSocket::ConnectedState;
        });
    }));
    for (size_t i = 0; i < posts.size(); ++i) {
        const Post& p = posts[i];
        const Session& who = p.from == 'a' ? r.alice : r.bob;
        // The ciphertext depends on the client id alone, so two posts with the same id and kind
        // from one sender are identical bodies, as a client's retry would be.
        const QByteArray body = QByteArray::fromStdString(Json{
            {"client_message_id", p.id},
            {"kind", p.kind},
            {"epoch", p.epoch},
            {"ciphertext",
             b64(QByteArray("ct-") + p.id).toStdString()}}.dump());
        // The request is written by hand so that nothing but the socket's own buffer stands
        // between the posts. Content-Length counts the bytes of the UTF-8 body, not its
        // characters.
        lanes[i]->write(
            "POST /v1/conversations/" + r.group.toUtf8() +
            "/messages HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + who.access.toUtf8() +
            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    std::vector<QByteArray> in(posts.size());
    std::vector<Resp> out(posts.size());
    // Called again and again for a lane: each call appends what has arrived and reports false
    // until the headers and the whole body are there. Only then is out[i] filled, so a partial
    // answer never leaves a half-set result.
    const auto complete = [&](size_t i) {
        in[i] += lanes[i]->readAll();
        const qsizetype end = in[i].indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() removes before the number is read. "content-length:" is 15 characters long,
        // hence mid(15). Without that header the length stays 0 and the body counts as empty.
        for (const QByteArray& line : in[i].left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line's "\r\n\r\n", which indexOf found at its first byte.
        if (in[i].size() < end + 4 + length)
            return false;
        // "HTTP/1.1 " takes 9 characters, so in "HTTP/1.1 201 Created" the three digits from
        // offset 9 give 201.
        out[i].status = in[i].mid(9, 3).toInt();
        out[i].body = in[i].mid(end + 4, length);
        return true;
    };
    std::vector<bool> done(posts.size(), false);
    // A finished lane is not read again, because the short circuit skips complete() for it. The
    // loop does not stop at an unfinished lane, so a slow first answer does not hold up reading
    // the others.
    EXPECT_TRUE(spinUntil([&] {
        for (size_t i = 0; i < posts.size(); ++i)
            done[i] = done[i] || complete(i);
        return std::all_of(done.begin(), done.end(), [](bool d) { return d; });
    }));
    return out;
}

} // namespace

TEST(DevserverPush, ReadySocketGetsEachNewEntryWithEveryKeyAndAckRemovesIt) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    auto ws = ready(s, r.bob);
    const std::string id = post(c, r.alice, r.group, "live-1");
    auto frame = ws->next();
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["type"], "message");
    for (const char* k : {"cursor", "message_id", "conversation_id", "seq", "sender_account_id",
                          "sender_device_id", "kind", "ciphertext", "epoch", "created_at"})
        EXPECT_TRUE(frame->contains(k)) << k;
    EXPECT_EQ((*frame)["message_id"], id);
    EXPECT_EQ((*frame)["sender_device_id"], r.alice.device.toStdString());
    // post() sends the base64 of the client id, so the ciphertext for "live-1" is known without
    // keeping the request.
    EXPECT_EQ((*frame)["ciphertext"], b64("live-1").toStdString());
    EXPECT_TRUE(ws->quiet()); // one frame, and the sender's own device got none
    // Alice opened no socket, so Bob's is the only one in the list.
    Json dev = c.dev("GET", "/dev/sockets").json()["sockets"];
    ASSERT_EQ(dev.size(), 1u);
    EXPECT_EQ(dev[0]["device_id"], r.bob.device.toStdString());
    EXPECT_EQ(dev[0]["ready"], true);

    // The frame has already been delivered, yet the entry is still in sync: delivery alone does
    // not remove it, only the ack below does.
    const Json entries = c.call("GET", "/v1/sync", {}, r.bob.access).json()["messages"];
    ASSERT_EQ(entries.size(), 1u);
    Json live = *frame;
    // The type key exists only in the frame, so it has to go before the two can be equal.
    live.erase("type");
    EXPECT_EQ(live, entries[0]); // the entry sync gives, key for key and in the same order
    // No frame answers an ack, so the test polls sync until the entry has gone.
    ws->sendJson({{"type", "ack"}, {"message_ids", {id}}});
    EXPECT_TRUE(spinUntil(
        [&] { return c.call("GET", "/v1/sync", {}, r.bob.access).json()["messages"].empty(); }));
}

// The message is posted before Bob has a socket. Becoming ready does not replay the backlog, so a
// client has to call sync after it connects or it would miss what was queued meanwhile.
TEST(DevserverPush, EntriesQueuedWhileClosedWaitForSyncNotForTheNextSocket) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    const std::string id = post(c, r.alice, r.group, "offline-1");
    auto ws = ready(s, r.bob);
    EXPECT_TRUE(ws->quiet());
    Json page = c.call("GET", "/v1/sync", {}, r.bob.access).json();
    ASSERT_EQ(page["messages"].size(), 1u);
    EXPECT_EQ(page["messages"][0]["message_id"], id);
}

TEST(DevserverPush, TokenRenewalKeepsTheSocketAndExpiryClosesIt) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    auto ws = ready(s, r.bob);
    // Access tokens last 900 seconds here and the warning is due 60 seconds before the end. At 839
    // seconds the socket is still quiet; the one further second makes it 840 and brings
    // token_expiring.
    c.advance(900 - 61);
    EXPECT_TRUE(ws->quiet());
    c.advance(1);
    auto warn = ws->next();
    ASSERT_TRUE(warn);
    EXPECT_EQ(*warn, Json({{"type", "token_expiring"}}));
    Resp fresh =
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", r.bob.refresh.toStdString()}});
    // A renewal on a ready socket gets no second ready frame: the next frame the test reads is the
    // message posted below.
    ws->sendJson({{"type", "auth"}, {"token", fresh.json()["access_token"]}});
    // The clock is now at 960 seconds, past 900 where the first token ended, while the one issued
    // at 840 lasts until 1740. If the renewal had not counted, the socket would be closed by now.
    c.advance(120); // past the old token's expiry
    // Alice's first access token is as old as Bob's and has expired too, so she needs a new one
    // before she can post.
    Session alice = r.alice;
    alice.access = QString::fromStdString(
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", r.alice.refresh.toStdString()}})
            .json()["access_token"]
            .get<std::string>());
    post(c, alice, r.group, "after-renewal");
    auto msg = ws->next();
    ASSERT_TRUE(msg);
    EXPECT_EQ((*msg)["type"], "message");

    // This moves the clock from 960 to 1860 seconds, past the renewed token's end at 1740, and no
    // further renewal was sent.
    c.advance(900);
    EXPECT_EQ(ws->waitClosed(), 1008);

    // A token of another device on a ready socket ends it.
    Session bob2 = c.messagingDevice(r.bob.account, QStringLiteral("Bob 2"));
    auto other = ready(s, bob2);
    // Uses the refresh token from the previous refresh answer, not the one Bob started with. The
    // resulting access token is valid, but it belongs to Bob's first device, while the socket was
    // authenticated as his second.
    Resp again =
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", fresh.json()["refresh_token"]}});
    other->sendJson({{"type", "auth"}, {"token", again.json()["access_token"]}});
    EXPECT_EQ(other->waitClosed(), 1008);
}

TEST(DevserverPush, RevocationClosesWith4403AndTheOldTokenGets4403Again) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    // A second session of the same account does the revoking, so the request does not depend on
    // the token of the device being removed.
    Session phone = c.phoneSession(r.bob.account);
    auto one = ready(s, r.bob);
    auto two = ready(s, r.bob); // several sockets per device are allowed
    // Both sockets must receive this message, which proves that both were live before the
    // revocation closes them.
    post(c, r.alice, r.group, "both");
    EXPECT_TRUE(one->next());
    EXPECT_TRUE(two->next());
    ASSERT_EQ(c.call("DELETE", "/v1/me/devices/" + r.bob.device, {}, phone.access).status, 204);
    EXPECT_EQ(one->waitClosed(), 4403);
    EXPECT_EQ(two->waitClosed(), 4403);
    // A token of a revoked device is told apart from one the server does not know: it gets 4403,
    // whereas an unknown or logged-out token gets 1008.
    Socket late(s.wsUrl());
    ASSERT_TRUE(late.open());
    late.sendJson({{"type", "auth"}, {"token", r.bob.access.toStdString()}});
    EXPECT_EQ(late.waitClosed(), 4403);
}

TEST(DevserverPush, BadFirstFramesCloseWithPolicyViolation) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    const std::pair<const char*, QString> cases[] = {
        {"not json", QStringLiteral("hello")},
        {"json but no object", QStringLiteral("[1]")},
        {"ack before auth", QStringLiteral(R"({"type":"ack","message_ids":[]})")},
        {"unknown token", QStringLiteral(R"({"type":"auth","token":"nope"})")},
        {"auth without token", QStringLiteral(R"({"type":"auth"})")},
    };
    // Each bad frame ends its socket, so every case needs a new one.
    for (const auto& [label, text] : cases) {
        Socket ws(s.wsUrl());
        ASSERT_TRUE(ws.open()) << label;
        ws.send(text);
        EXPECT_EQ(ws.waitClosed(), 1008) << label;
    }
    // Logging out makes the token count as unknown, so the code is 1008 and not the 4403 of a
    // revoked device.
    Session gone = c.phoneSession(r.alice.account);
    c.call("POST", "/v1/auth/logout", {}, gone.access);
    Socket loggedOut(s.wsUrl());
    ASSERT_TRUE(loggedOut.open());
    loggedOut.sendJson({{"type", "auth"}, {"token", gone.access.toStdString()}});
    EXPECT_EQ(loggedOut.waitClosed(), 1008);

    // Only the scheme changes, from http to ws. The path is not a socket route, so the upgrade
    // fails and there is no close code to check.
    Socket wrongPath(s.server->baseUrl().replace(QStringLiteral("http"), QStringLiteral("ws")) +
                     QStringLiteral("/v1/other"));
    EXPECT_FALSE(wrongPath.open());
}

TEST(DevserverPush, DevDropAndSocketFaultsAct) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    auto ws = ready(s, r.bob);
    // The code in the request becomes the close code that the client sees.
    EXPECT_EQ(c.dev("POST", "/dev/push/drop",
                    Json{{"device_id", r.bob.device.toStdString()}, {"code", 1001}})
                  .status,
              204);
    EXPECT_EQ(ws->waitClosed(), 1001);

    ASSERT_EQ(
        c.dev("POST", "/dev/faults", Json{{"route", "WS /v1/ws"}, {"times", 1}, {"reject", true}})
            .status,
        201);
    Socket refused(s.wsUrl());
    EXPECT_FALSE(refused.open()); // the upgrade itself is refused
    // The refused attempt used up the fault: times went from 1 to 0, but the entry stays in the
    // list.
    EXPECT_EQ(c.dev("GET", "/dev/faults").json()["faults"][0]["times"], 0);

    c.dev("POST", "/dev/faults",
          Json{{"route", "WS /v1/ws"}, {"times", 1}, {"close_after_ready", 4000}});
    Socket closing(s.wsUrl());
    ASSERT_TRUE(closing.open());
    closing.sendJson({{"type", "auth"}, {"token", r.bob.access.toStdString()}});
    EXPECT_EQ(closing.waitClosed(), 4000);
    // The ready frame must come before the close, otherwise the fault would look like a failed
    // auth. value(0) gives an empty string if no frame came, so the check fails without reading
    // past the end.
    EXPECT_EQ(closing.raw.value(0), QStringLiteral(R"({"type":"ready"})"));

    // This socket is made ready before the fault is set, so that the frame suppressed is the
    // message and not the answer to auth.
    auto quiet = ready(s, r.bob);
    c.dev("POST", "/dev/faults", Json{{"route", "WS /v1/ws"}, {"times", 1}, {"silence", true}});
    post(c, r.alice, r.group, "unheard");
    EXPECT_TRUE(quiet->quiet());
    // Silence holds back only the live frame. The entry is stored as usual and waits in sync.
    EXPECT_EQ(c.call("GET", "/v1/sync", {}, r.bob.access).json()["messages"].size(), 1u);
}

// Posts that arrive together are stored together, yet each is answered as if it came alone and
// after the ones before it: the epoch rule, duplicates, a storage failure of one, and each
// device's frames in cursor order, equal to what sync gives.
TEST(DevserverPush, PostsArrivingTogetherAreStoredOneAfterAnother) {
    std::vector<Post> twelve;
    // The strings are static because each Post keeps only the c_str() pointer; they have to
    // outlive the cases built from it.
    static const std::string ids[] = {"m0", "m1", "m2", "m3", "m4",  "m5",
                                      "m6", "m7", "m8", "m9", "m10", "m11"};
    for (const std::string& id : ids)
        twelve.push_back({'a', id.c_str(), "application", 0});
    // The statuses are compared as a sorted list, so a case does not say which post won. With two
    // commits at epoch 0, the first stored gives 201 and moves the conversation to epoch 1; the
    // other still names epoch 0 and gets 409. That leaves one entry stored and the epoch at 1.
    struct Case {
        const char* name;
        std::vector<Post> posts;
        std::vector<int> statuses; // sorted
        size_t stored;             // entries bob finds in sync
        qint64 epochAfter;         // of the conversation
        bool failOne;              // the store of "boom" fails
    } cases[] = {
        {"twelve applications", twelve, std::vector<int>(12, 201), 12, 0, false},
        {"two first commits",
         {{'a', "c-a", "commit", 0}, {'b', "c-b", "commit", 0}},
         {201, 409},
         1,
         1,
         false},
        {"one client id twice",
         {{'a', "same", "application", 0}, {'a', "same", "application", 0}},
         {200, 201},
         1,
         0,
         false},
        {"one store fails",
         {{'a', "x1", "application", 0},
          {'a', "boom", "application", 0},
          {'a', "x2", "application", 0}},
         {201, 201, 500},
         2,
         0,
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Declared before the server, so it is destroyed after it: the database file is deleted
        // only once the server is gone.
        QTemporaryDir dir;
        devsrv::Config config;
        // The trigger below is added through a second connection, which needs a file that both can
        // open.
        if (k.failOne)
            config.db = dir.filePath(QStringLiteral("server.db"));
        InProcess s(config);
        Client& c = *s.client;
        Room r = room(c);
        auto ws = ready(s, r.bob);
        if (k.failOne) {
            // A storage failure of one message, from a second connection to the same file.
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
            db.setDatabaseName(config.db);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // The server must already be running, because a trigger can only be created on a table
            // that exists. It becomes part of the file's schema, so the server's own inserts meet
            // it. ABORT undoes just the failing statement and leaves earlier changes of the same
            // transaction in place.
            ASSERT_TRUE(q.exec(QStringLiteral(
                "CREATE TRIGGER refuse_boom BEFORE INSERT ON messages WHEN "
                "NEW.client_message_id = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END")))
                << q.lastError().text().toStdString();
            // Qt wants no query or database object to be using a connection when it is removed, so
            // the query is dropped first, then the connection is closed and its handle cleared.
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("side"));
        }

        const std::vector<Resp> answers = together(c.base, r, k.posts);
        std::vector<int> statuses;
        std::map<std::string, qint64> seqOf;
        for (size_t i = 0; i < answers.size(); ++i) {
            statuses.push_back(answers[i].status);
            const Json j = answers[i].json();
            if (answers[i].status == 409) {
                EXPECT_EQ(j, Json({{"error", "stale_epoch"}, {"current_epoch", 1}}));
            }
            if (answers[i].status == 500) {
                EXPECT_EQ(k.posts[i].id, std::string("boom"));
                EXPECT_EQ(j, Json({{"error", "internal"}}));
            }
            if (answers[i].status == 200) {
                EXPECT_EQ(j["duplicate"], true);
            }
            // Keyed by message id, so a duplicate's 200 falls on the same key as the 201 it
            // repeats: two answers for "same" leave one entry, which matches stored being 1.
            if (answers[i].status == 200 || answers[i].status == 201)
                seqOf[j["message_id"]] = j["seq"];
        }
        std::sort(statuses.begin(), statuses.end());
        EXPECT_EQ(statuses, k.statuses);

        // Sequence numbers run on without a gap, the failed store's included.
        std::set<qint64> seqs;
        for (const auto& [id, seq] : seqOf)
            seqs.insert(seq);
        // Distinct numbers, as many as stored, with smallest 1 and largest stored, can have no
        // gap. In the failing case x1 and x2 must hold 1 and 2, so "boom" used up no number. The
        // ASSERT also keeps begin() and rbegin() from being read on an empty set.
        ASSERT_EQ(seqs.size(), k.stored);
        EXPECT_EQ(*seqs.begin(), 1);
        EXPECT_EQ(*seqs.rbegin(), static_cast<qint64>(k.stored));

        const Json entries =
            c.call("GET", "/v1/sync?limit=100", {}, r.bob.access).json()["messages"];
        ASSERT_EQ(entries.size(), k.stored);
        std::vector<Json> frames;
        // The extra one is the ready frame, which raw still holds: twelve stored messages make
        // thirteen raw frames. The quiet check after it catches any frame too many.
        ASSERT_TRUE(spinUntil([&] { return ws->raw.size() >= qsizetype(k.stored + 1); }));
        EXPECT_TRUE(ws->quiet());
        // Starts at 1 to skip the ready frame.
        for (qsizetype i = 1; i < ws->raw.size(); ++i) {
            Json f = Json::parse(ws->raw[i].toStdString());
            f.erase("type");
            frames.push_back(f);
        }
        ASSERT_EQ(frames.size(), k.stored);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i], entries[i]) << i; // in cursor order, key for key
            // Ties the sender's answer to the recipient's frame: both must give the same sequence
            // number for the message.
            EXPECT_EQ(frames[i]["seq"], seqOf[frames[i]["message_id"]]);
        }
        // Application messages leave the epoch at 0; only the accepted commit raises it.
        EXPECT_EQ(c.call("GET", "/v1/conversations/" + r.group, {}, r.alice.access)
                      .json()["current_epoch"],
                  k.epochAfter);
    }
}

TEST(DevserverPush, EveryDeviceOfALargeGroupGetsItsOwnCursorLiveAndInSync) {
    // More recipients than one statement stores at a time: each device's frames must still carry
    // its own cursor, the one its sync gives.
    InProcess s;
    Client& c = *s.client;
    const Session alice = c.messagingDevice(c.account(QStringLiteral("+15552100000")));
    std::vector<Session> members;
    Json ids = Json::array();
    // The number is padded to five digits, so 1 gives +15552100001. Counting from 1 keeps clear of
    // Alice's number, which ends in 00000.
    for (int i = 1; i <= 33; ++i) {
        members.push_back(
            c.messagingDevice(c.account(QStringLiteral("+155521%1").arg(i, 5, 10, QChar('0')))));
        ids.push_back(members.back().account.toStdString());
    }
    const Resp g = c.call("POST", "/v1/conversations",
                          Json{{"kind", "group"}, {"member_account_ids", ids}}, alice.access);
    ASSERT_EQ(g.status, 201);
    const QString group = QString::fromStdString(g.json()["id"].get<std::string>());
    std::vector<std::unique_ptr<Socket>> sockets;
    // Every socket is ready before the first post, since entries queued without one would show up
    // in sync only.
    for (const Session& m : members)
        sockets.push_back(ready(s, m));
    post(c, alice, group, "big-1");
    post(c, alice, group, "big-2");

    std::set<qint64> cursors;
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        const Json entries = c.call("GET", "/v1/sync", {}, members[i].access).json()["messages"];
        ASSERT_EQ(entries.size(), 2u);
        for (const Json& e : entries) {
            // Frames are taken one for each sync entry, so this checks their order as well as
            // their content.
            auto frame = sockets[i]->next();
            ASSERT_TRUE(frame);
            frame->erase("type");
            EXPECT_EQ(*frame, e);
            cursors.insert(e["cursor"].get<qint64>());
        }
        EXPECT_LT(entries[0]["cursor"].get<qint64>(), entries[1]["cursor"].get<qint64>());
    }
    // The set spans all devices: 33 members with 2 entries each must give 66 different cursors, so
    // no two devices share one.
    EXPECT_EQ(cursors.size(), 2 * members.size());
}

namespace {

QString pushServiceUrl(const InProcess& s) {
    QString url = s.wsUrl();
    url.replace(QStringLiteral("/v1/ws"), QStringLiteral("/v1/push-service"));
    return url;
}

// An install of the push service: its socket after the hello, and the token it holds.
struct Install {
    std::unique_ptr<Socket> ws;
    QString token;
};

// The answer's type decides the token. "token" means the server issued a new one, which is taken
// from the frame; "ready" means it knew the token offered, which is kept. Anything else leaves the
// token empty. A caller can thus compare the result with what it offered to learn which answer
// came.
Install helloInstall(const InProcess& s, const std::optional<QString>& token = std::nullopt) {
    Install i;
    i.ws = std::make_unique<Socket>(pushServiceUrl(s));
    EXPECT_TRUE(i.ws->open());
    Json hello{{"type", "hello"}};
    if (token)
        hello["token"] = token->toStdString();
    i.ws->sendJson(hello);
    const std::optional<Json> answer = i.ws->next();
    EXPECT_TRUE(answer.has_value());
    if (answer && answer->value("type", "") == "token")
        i.token = QString::fromStdString(answer->value("token", ""));
    else if (answer && answer->value("type", "") == "ready")
        i.token = token.value_or(QString());
    return i;
}

// Binds the install's token to the device behind the access token. It needs a finished hello, as
// the token comes from there.
void registerInstall(Client& c, const Session& who, const Install& i) {
    EXPECT_EQ(c.call("PUT", "/v1/push-token",
                     Json{{"platform", "fcm"}, {"token", i.token.toStdString()}}, who.access)
                  .status,
              204);
}

// Like post(), but with a choice of wake and kind and without a status check. Without a wake value
// the key is left out altogether, which is not the same as sending "none": the server then wakes
// as for a message.
std::string postWith(Client& c, const Session& from, const QString& group, const std::string& id,
                     std::optional<std::string> wake, const char* kind = "application") {
    Json body{{"client_message_id", id},
              {"kind", kind},
              {"epoch", 0},
              {"ciphertext", b64(QByteArray::fromStdString(id)).toStdString()}};
    if (wake)
        body["wake"] = *wake;
    return c.call("POST", "/v1/conversations/" + group + "/messages", body, from.access)
        .json()
        .value("message_id", "");
}

const Json kMessageWake{{"type", "push"}, {"data", {{"t", "m"}}}};
const Json kCallWake{{"type", "push"}, {"data", {{"t", "c"}}}};

} // namespace

TEST(DevserverPushService, HelloIssuesOrKnowsTheTokenAndDeleteForgetsIt) {
    InProcess s;
    Install first = helloInstall(s);
    // 32 bytes are 256 bits; at 6 bits a character that takes 42.7, so 43 characters without
    // padding.
    EXPECT_EQ(first.token.size(), 43); // 32 bytes, unpadded base64url
    Install again = helloInstall(s, first.token);
    EXPECT_EQ(again.token, first.token); // "ready"
    // A token the server does not know is no error: the install is simply given a new one.
    Install stranger = helloInstall(s, QStringLiteral("not-a-token"));
    EXPECT_NE(stranger.token, QStringLiteral("not-a-token"));
    EXPECT_EQ(stranger.token.size(), 43);

    again.ws->sendJson({{"type", "delete"}});
    EXPECT_EQ(again.ws->waitClosed(), 1000);
    Install after = helloInstall(s, first.token);
    EXPECT_NE(after.token, first.token); // forgotten: a new one

    const std::pair<const char*, QString> bad[] = {
        {"not json", QStringLiteral("hello")},
        {"no object", QStringLiteral("[1]")},
        {"not a hello first", QStringLiteral(R"({"type":"delete"})")},
        {"no type", QStringLiteral(R"({"token":"x"})")},
    };
    for (const auto& [label, text] : bad) {
        Socket ws(pushServiceUrl(s));
        ASSERT_TRUE(ws.open()) << label;
        ws.send(text);
        EXPECT_EQ(ws.waitClosed(), 1008) << label;
    }
    // The type is checked after the hello too: an unknown one closes an established socket.
    Install typed = helloInstall(s);
    typed.ws->sendJson({{"type", "subscribe"}});
    EXPECT_EQ(typed.ws->waitClosed(), 1008);
}

TEST(DevserverPushService, MessagesWakeTheInstallsOfDevicesWithoutAReadySocket) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    EXPECT_EQ(
        c.call("PUT", "/v1/push-token", Json{{"platform", "apns"}, {"token", "t"}}, r.bob.access)
            .status,
        400);
    Install bob = helloInstall(s);
    registerInstall(c, r.bob, bob);
    // Alice gets an install as well, so that her silence below shows the sender being skipped and
    // not merely the lack of an install.
    Install alice = helloInstall(s);
    registerInstall(c, r.alice, alice);

    // Only the digest is kept.
    const Json installs = c.dev("GET", "/dev/push-service").json()["installs"];
    ASSERT_EQ(installs.size(), 2u);
    for (const Json& i : installs)
        EXPECT_EQ(i["digest"].get<std::string>().size(), 12u);

    postWith(c, r.alice, r.group, "m1", std::nullopt);
    EXPECT_EQ(bob.ws->next(), kMessageWake);
    EXPECT_TRUE(alice.ws->quiet()); // never the sender
    // The clock has not moved since m1, so m2 falls within the 2 seconds in which a further
    // message wake-up is held back.
    postWith(c, r.alice, r.group, "m2", std::nullopt);
    postWith(c, r.alice, r.group, "m3", std::string("none"));
    EXPECT_TRUE(bob.ws->quiet()); // within 2 s, and "none" wakes nobody
    postWith(c, r.alice, r.group, "c1", std::string("call"));
    EXPECT_EQ(bob.ws->next(), kCallWake); // calls are never held back
    // Three seconds take the clock past the 2-second window, so the next message wakes again.
    c.advance(3);
    postWith(c, r.alice, r.group, "m4", std::nullopt);
    EXPECT_EQ(bob.ws->next(), kMessageWake);

    // A ready push socket receives the entry itself: no wake-up.
    c.advance(3);
    // The clock was moved on first, so the window after m4 is over and cannot be the reason for
    // the quiet install: only the ready socket can.
    auto live = ready(s, r.bob);
    postWith(c, r.alice, r.group, "m5", std::nullopt);
    EXPECT_TRUE(live->next().has_value());
    EXPECT_TRUE(bob.ws->quiet());
}

TEST(DevserverPushService, DevRoutesAndSocketFaults) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    Install bob = helloInstall(s);
    registerInstall(c, r.bob, bob);

    EXPECT_EQ(c.dev("POST", "/dev/push-service/send",
                    Json{{"account_id", r.bob.account.toStdString()}, {"data", {{"t", "d"}}}})
                  .status,
              204);
    // The data object arrives just as it was sent. The extra parentheses are for the macro, which
    // would otherwise split the braces at their commas.
    EXPECT_EQ(bob.ws->next(), (Json{{"type", "push"}, {"data", {{"t", "d"}}}}));

    EXPECT_EQ(
        c.dev("POST", "/dev/push-service/rotate", Json{{"device_id", r.bob.device.toStdString()}})
            .status,
        204);
    // Rotation reaches the open socket unasked, as the same kind of token frame that answers a
    // hello.
    const std::optional<Json> rotated = bob.ws->next();
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->value("type", ""), "token");
    EXPECT_NE(rotated->value("token", ""), bob.token.toStdString());
    // Alice never registered an install, so there is nothing to rotate for her device.
    EXPECT_EQ(
        c.dev("POST", "/dev/push-service/rotate", Json{{"device_id", r.alice.device.toStdString()}})
            .status,
        404);

    // Faults are matched by route, so the push service takes the same kinds as the message socket
    // under its own path.
    c.dev("POST", "/dev/faults",
          Json{{"route", "WS /v1/push-service"}, {"times", 1}, {"reject", true}});
    Socket refused(pushServiceUrl(s));
    EXPECT_FALSE(refused.open());
    c.dev("POST", "/dev/faults",
          Json{{"route", "WS /v1/push-service"}, {"times", 1}, {"close_after_ready", 4000}});
    Socket closing(pushServiceUrl(s));
    ASSERT_TRUE(closing.open());
    closing.sendJson({{"type", "hello"}});
    EXPECT_EQ(closing.waitClosed(), 4000);
    c.dev("POST", "/dev/faults",
          Json{{"route", "WS /v1/push-service"}, {"times", 1}, {"silence", true}});
    postWith(c, r.alice, r.group, "quiet", std::nullopt);
    EXPECT_TRUE(bob.ws->quiet());
}
