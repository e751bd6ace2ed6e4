// The push socket: auth, live delivery, acks, token renewal, revocation and socket faults.
#include "dev_server.h"
#include "smoke.h"

#include <gtest/gtest.h>

using namespace smoke;

namespace {

struct Room {
    Session alice, bob;
    QString group;
};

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
    EXPECT_EQ((*frame)["ciphertext"], b64("live-1").toStdString());
    EXPECT_TRUE(ws->quiet()); // one frame, and the sender's own device got none
    Json dev = c.dev("GET", "/dev/sockets").json()["sockets"];
    ASSERT_EQ(dev.size(), 1u);
    EXPECT_EQ(dev[0]["device_id"], r.bob.device.toStdString());
    EXPECT_EQ(dev[0]["ready"], true);

    const Json entries = c.call("GET", "/v1/sync", {}, r.bob.access).json()["messages"];
    ASSERT_EQ(entries.size(), 1u);
    Json live = *frame;
    live.erase("type");
    EXPECT_EQ(live, entries[0]); // the entry sync gives, key for key and in the same order
    ws->sendJson({{"type", "ack"}, {"message_ids", {id}}});
    EXPECT_TRUE(spinUntil(
        [&] { return c.call("GET", "/v1/sync", {}, r.bob.access).json()["messages"].empty(); }));
}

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
    c.advance(900 - 61);
    EXPECT_TRUE(ws->quiet());
    c.advance(1);
    auto warn = ws->next();
    ASSERT_TRUE(warn);
    EXPECT_EQ(*warn, Json({{"type", "token_expiring"}}));
    Resp fresh =
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", r.bob.refresh.toStdString()}});
    ws->sendJson({{"type", "auth"}, {"token", fresh.json()["access_token"]}});
    c.advance(120); // past the old token's expiry
    Session alice = r.alice;
    alice.access = QString::fromStdString(
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", r.alice.refresh.toStdString()}})
            .json()["access_token"]
            .get<std::string>());
    post(c, alice, r.group, "after-renewal");
    auto msg = ws->next();
    ASSERT_TRUE(msg);
    EXPECT_EQ((*msg)["type"], "message");

    c.advance(900);
    EXPECT_EQ(ws->waitClosed(), 1008);

    // A token of another device on a ready socket ends it.
    Session bob2 = c.messagingDevice(r.bob.account, QStringLiteral("Bob 2"));
    auto other = ready(s, bob2);
    Resp again =
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", fresh.json()["refresh_token"]}});
    other->sendJson({{"type", "auth"}, {"token", again.json()["access_token"]}});
    EXPECT_EQ(other->waitClosed(), 1008);
}

TEST(DevserverPush, RevocationClosesWith4403AndTheOldTokenGets4403Again) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    Session phone = c.phoneSession(r.bob.account);
    auto one = ready(s, r.bob);
    auto two = ready(s, r.bob); // several sockets per device are allowed
    post(c, r.alice, r.group, "both");
    EXPECT_TRUE(one->next());
    EXPECT_TRUE(two->next());
    ASSERT_EQ(c.call("DELETE", "/v1/me/devices/" + r.bob.device, {}, phone.access).status, 204);
    EXPECT_EQ(one->waitClosed(), 4403);
    EXPECT_EQ(two->waitClosed(), 4403);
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
    for (const auto& [label, text] : cases) {
        Socket ws(s.wsUrl());
        ASSERT_TRUE(ws.open()) << label;
        ws.send(text);
        EXPECT_EQ(ws.waitClosed(), 1008) << label;
    }
    Session gone = c.phoneSession(r.alice.account);
    c.call("POST", "/v1/auth/logout", {}, gone.access);
    Socket loggedOut(s.wsUrl());
    ASSERT_TRUE(loggedOut.open());
    loggedOut.sendJson({{"type", "auth"}, {"token", gone.access.toStdString()}});
    EXPECT_EQ(loggedOut.waitClosed(), 1008);

    Socket wrongPath(s.server->baseUrl().replace(QStringLiteral("http"), QStringLiteral("ws")) +
                     QStringLiteral("/v1/other"));
    EXPECT_FALSE(wrongPath.open());
}

TEST(DevserverPush, DevDropAndSocketFaultsAct) {
    InProcess s;
    Client& c = *s.client;
    Room r = room(c);
    auto ws = ready(s, r.bob);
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
    EXPECT_EQ(c.dev("GET", "/dev/faults").json()["faults"][0]["times"], 0);

    c.dev("POST", "/dev/faults",
          Json{{"route", "WS /v1/ws"}, {"times", 1}, {"close_after_ready", 4000}});
    Socket closing(s.wsUrl());
    ASSERT_TRUE(closing.open());
    closing.sendJson({{"type", "auth"}, {"token", r.bob.access.toStdString()}});
    EXPECT_EQ(closing.waitClosed(), 4000);
    EXPECT_EQ(closing.raw.value(0), QStringLiteral(R"({"type":"ready"})"));

    auto quiet = ready(s, r.bob);
    c.dev("POST", "/dev/faults", Json{{"route", "WS /v1/ws"}, {"times", 1}, {"silence", true}});
    post(c, r.alice, r.group, "unheard");
    EXPECT_TRUE(quiet->quiet());
    EXPECT_EQ(c.call("GET", "/v1/sync", {}, r.bob.access).json()["messages"].size(), 1u);
}
