// Messaging server: every route, ownership, epochs, key packages, the queue and reach.
#include "config.h"
#include "db.h"
#include "smoke.h"

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace smoke;

namespace {

// The ciphertext is built from the id, so two calls with the same id, kind and epoch post
// identical bodies, which is how the tests imitate a client's retry: id "m1" carries the base64 of
// "ct-m1". The parsed body comes back for refusals too, so callers can read the error code from
// it.
Json send(Client& c, const Session& s, const QString& conv, const std::string& id,
          const std::string& kind, qint64 epoch, int* status = nullptr,
          const std::optional<Json>& recipients = {}) {
    Json body = {{"client_message_id", id},
                 {"kind", kind},
                 {"epoch", epoch},
                 {"ciphertext", b64(QByteArray::fromStdString("ct-" + id)).toStdString()}};
    // Leaving recipients out and passing an empty array are different requests: the first sends no
    // such field at all, the second sends an empty list, which the welcome case relies on.
    if (recipients)
        body["recipient_device_ids"] = *recipients;
    Resp r =
        c.call("POST", QStringLiteral("/v1/conversations/%1/messages").arg(conv), body, s.access);
    if (status)
        *status = r.status;
    return r.json();
}

// Alice creates the group, so her token is the one the admin routes accept; bob is a plain member.
// Both sessions belong to devices registered for messaging, so either can post.
struct Pair {
    Session alice, bob;
    QString group;
};

// The two phone numbers are fixed, so tests that need further people give them other numbers. The
// new group stands at epoch 0, which is why the first post in each test names epoch 0.
Pair twoInAGroup(Client& c) {
    Pair p;
    p.alice = c.messagingDevice(c.account(QStringLiteral("+15551000001")));
    p.bob = c.messagingDevice(c.account(QStringLiteral("+15551000002")));
    Resp g = c.call("POST", "/v1/conversations",
                    Json{{"kind", "group"}, {"member_account_ids", {p.bob.account.toStdString()}}},
                    p.alice.access);
    // This has to be EXPECT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns something. After a failure the next line still tries to
    // read the id.
    EXPECT_EQ(g.status, 201);
    p.group = QString::fromStdString(g.json()["id"].get<std::string>());
    return p;
}

// Suits a response that carries a conversation, whether just created (201) or found again (200),
// since both hold the id at the top level.
QString conv(const Resp& r) {
    return QString::fromStdString(r.json()["id"].get<std::string>());
}

} // namespace

// One server takes the whole table from top to bottom, and later rows build on what earlier ones
// stored. Moving or removing a row can therefore change the status that another one should expect.
TEST(DevserverMessaging, EveryRouteAnswersWithItsStatusAndKeys) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    // Carol is an account without a session: the rows name her as peer, new member, and blocked or
    // reported person, but none of them calls with her token.
    const QString carol = c.account(QStringLiteral("+15551000003"), QStringLiteral("carol"));
    const std::string bobId = p.bob.account.toStdString();
    const std::string carolId = carol.toStdString();
    const QString g = p.group;
    // Filled by the loop and captured by reference in the rows that need it, so it has to be
    // declared before the table and outlive it.
    QString token; // of the invite link made below

    // The path is a function because some paths contain a token that does not exist while the
    // table is being built. An empty keys list means the body is not checked, as in the 204 rows.
    struct Row {
        const char* method;
        std::function<QString()> path;
        std::optional<Json> body;
        const Session* who;
        int status;
        std::vector<std::pair<const char*, char>> keys;
    };
    // Wraps a path that is already known, holding its own copy of the string. Rows that depend on
    // the token write their own lambda instead, because a copy taken here would keep the token
    // empty.
    auto at = [](QString s) { return [s] { return s; }; };
    const Session* A = &p.alice;
    const Session* B = &p.bob;
    // Order matters in several places: packages are uploaded before they are claimed, the same
    // direct chat answers 201 and then 200, and the invite link is made before it is read, tried
    // and deleted. The last row gets 403 because this group is no request that alice was asked to
    // answer.
    const std::vector<Row> rows = {
        {"POST", at("/v1/devices"), Json{{"signature_key", "c2lnLWE="}}, A, 204, {}},
        {"POST",
         at("/v1/key-packages"),
         Json{{"key_packages", {"a3AtMQ==", "a3AtMg=="}}, {"last_resort", "bGFzdA=="}},
         B,
         200,
         {{"stored", 'i'}}},
        {"POST",
         at("/v1/key-packages/claim"),
         Json{{"account_id", bobId}},
         A,
         200,
         {{"key_packages", 'a'}}},
        {"GET", at("/v1/accounts/" + p.bob.account + "/devices"), {}, A, 200, {{"devices", 'a'}}},
        {"POST",
         at("/v1/conversations"),
         Json{{"kind", "direct"}, {"peer_account_id", carolId}},
         A,
         201,
         {{"id", 's'},
          {"kind", 's'},
          {"current_epoch", 'i'},
          {"members", 'a'},
          {"request_to", 's'},
          {"from_request", 'b'},
          {"created_by", 's'},
          {"settings", 'o'}}},
        {"POST",
         at("/v1/conversations"),
         Json{{"kind", "direct"}, {"peer_account_id", carolId}},
         A,
         200,
         {{"id", 's'}}},
        {"POST",
         at("/v1/conversations"),
         Json{{"kind", "group"}, {"member_account_ids", {bobId}}},
         A,
         201,
         {{"id", 's'}, {"kind", 's'}, {"current_epoch", 'i'}, {"members", 'a'}, {"settings", 'o'}}},
        {"GET", at("/v1/conversations"), {}, A, 200, {{"conversations", 'a'}}},
        {"GET", at("/v1/conversations/" + g), {}, B, 200, {{"id", 's'}, {"members", 'a'}}},
        {"POST",
         at("/v1/conversations/" + g + "/messages"),
         Json{{"client_message_id", "m1"},
              {"kind", "application"},
              {"epoch", 0},
              {"ciphertext", "aGk="},
              {"wake", "none"}},
         A,
         201,
         {{"message_id", 's'}, {"seq", 'i'}, {"epoch", 'i'}}},
        {"GET",
         at("/v1/sync?after=0&limit=100"),
         {},
         B,
         200,
         {{"messages", 'a'}, {"next_cursor", 'i'}, {"more", 'b'}}},
        {"POST", at("/v1/ack"), Json{{"message_ids", {"x"}}}, B, 200, {{"acked", 'i'}}},
        {"POST", at("/v1/conversations/" + g + "/members"), Json{{"add", {carolId}}}, A, 204, {}},
        {"PATCH",
         at("/v1/conversations/" + g + "/settings"),
         Json{{"protected", true}, {"group_calls", "admins"}},
         A,
         200,
         {{"settings", 'o'}}},
        {"PATCH",
         at("/v1/conversations/" + g + "/openness"),
         Json{{"visibility", "public"},
              {"name", "Hikers"},
              {"about", nullptr},
              {"join_approval", false}},
         A,
         200,
         {{"id", 's'},
          {"visibility", 's'},
          {"members", 'i'},
          {"name", 's'},
          {"about", 'n'},
          {"join_approval", 'b'}}},
        {"POST",
         at("/v1/conversations/" + g + "/invite-links"),
         Json{{"expires_in_hours", 24}},
         A,
         201,
         {{"token", 's'}, {"url", 's'}, {"expires_at", 's'}, {"uses", 'i'}}},
        {"GET", at("/v1/conversations/" + g + "/invite-links"), {}, A, 200, {{"links", 'a'}}},
        {"GET",
         at("/v1/conversations/" + g + "/join-requests"),
         {},
         A,
         200,
         {{"account_ids", 'a'}}},
        {"GET", at("/v1/groups/public?q=hik"), {}, B, 200, {{"groups", 'a'}}},
        // B is a member already; the joins that succeed are covered by the open-group cases.
        {"POST", at("/v1/groups/" + g + "/join"), {}, B, 409, {{"error", 's'}}},
        {"GET",
         [&] { return "/v1/invites/" + token; },
         {},
         B,
         200,
         {{"id", 's'}, {"visibility", 's'}, {"members", 'i'}}},
        {"POST", [&] { return "/v1/invites/" + token + "/join"; }, {}, B, 409, {{"error", 's'}}},
        {"DELETE",
         [&] { return "/v1/conversations/" + g + "/invite-links/" + token; },
         {},
         A,
         204,
         {}},
        {"GET", at("/v1/reach/" + carol), {}, A, 200, {{"can_message", 'b'}, {"request", 'b'}}},
        {"GET",
         at("/v1/privacy"),
         {},
         A,
         200,
         {{"messages", 's'}, {"calls", 's'}, {"groups", 's'}, {"minor", 'b'}}},
        {"PUT",
         at("/v1/privacy"),
         Json{{"messages", "contacts"}, {"calls", "everyone"}, {"groups", "everyone"}},
         A,
         200,
         {{"messages", 's'}, {"minor", 'b'}}},
        {"POST", at("/v1/contacts"), Json{{"account_id", bobId}}, A, 204, {}},
        {"GET", at("/v1/contacts"), {}, A, 200, {{"contact_account_ids", 'a'}}},
        {"DELETE", at("/v1/contacts/" + p.bob.account), {}, A, 204, {}},
        {"POST", at("/v1/blocks"), Json{{"account_id", carolId}}, A, 204, {}},
        {"GET", at("/v1/blocks"), {}, A, 200, {{"blocked_account_ids", 'a'}}},
        {"DELETE", at("/v1/blocks/" + carol), {}, A, 204, {}},
        {"POST",
         at("/v1/reports"),
         Json{{"reported_account_id", carolId},
              {"conversation_id", g.toStdString()},
              {"reason", "spam"},
              {"message_count", 3},
              {"blocked", true}},
         A,
         202,
         {{"report_id", 's'}}},
        {"PUT", at("/v1/push-token"), Json{{"platform", "fcm"}, {"token", "t"}}, A, 204, {}},
        {"DELETE", at("/v1/push-token"), {}, A, 204, {}},
        {"GET", at("/v1/me/device-removals"), {}, A, 200, {{"removed_devices", 'a'}}},
        {"POST", at("/v1/conversations/" + g + "/accept"), {}, A, 403, {{"error", 's'}}},
    };
    // The checks inside use EXPECT, so one failing route is reported with its method and path and
    // the remaining rows still run.
    for (const Row& row : rows) {
        // Evaluated here and not earlier, so that a path with the token sees the value stored by a
        // previous turn of the loop.
        const QString path = row.path();
        Resp r = c.call(row.method, path, row.body, row.who->access);
        const std::string where = std::string(row.method) + " " + path.toStdString();
        EXPECT_EQ(r.status, row.status) << where << ": " << r.body.constData();
        if (!row.keys.empty())
            expectKeys(r.json(), row.keys, where);
        // Keeps the first token any response carries, which comes from the row that creates the
        // invite link. The isEmpty check stops a later response from replacing it while the rows
        // below still use it.
        if (r.json().is_object() && r.json().contains("token") && token.isEmpty())
            token = QString::fromStdString(r.json()["token"].get<std::string>());
    }
    // Also catches a link that was never made: the token would then still be empty, with size 0.
    EXPECT_EQ(token.size(), 22);
}

// Three sessions of one account give three states: owner stays live to do the revoking, revoked
// loses its device before the loop, and expired is left alone until the clock has moved past its
// life.
TEST(DevserverMessaging, BearerRoutesRefuseMissingGarbageExpiredAndRevokedTokens) {
    InProcess s;
    Client& c = *s.client;
    const QString acc = c.account(QStringLiteral("+15551000010"));
    Session owner = c.phoneSession(acc);
    Session revoked = c.messagingDevice(acc);
    Session expired = c.messagingDevice(acc);
    // With a failure here the token called revoked would still be live, and the refusals below
    // would prove nothing, so the test stops.
    ASSERT_EQ(c.call("DELETE", "/v1/me/devices/" + revoked.device, {}, owner.access).status, 204);
    // Several of these would fail for other reasons with a good token: x names no conversation or
    // media, and the body sent is an empty object. Getting 401 for all of them shows that the
    // token is judged before path and body.
    const std::pair<const char*, const char*> routes[] = {
        {"GET", "/v1/me"},
        {"GET", "/v1/me/devices"},
        {"POST", "/v1/auth/logout"},
        {"GET", "/v1/sync"},
        {"POST", "/v1/ack"},
        {"GET", "/v1/conversations"},
        {"POST", "/v1/conversations"},
        {"POST", "/v1/conversations/x/messages"},
        {"POST", "/v1/key-packages"},
        {"POST", "/v1/key-packages/claim"},
        {"GET", "/v1/privacy"},
        {"GET", "/v1/contacts"},
        {"PUT", "/v1/push-token"},
        {"GET", "/v1/me/device-removals"},
        {"POST", "/v1/media/uploads"},
        {"GET", "/v1/media/x"},
    };
    // Expiry last: the clock moves for everyone.
    std::vector<std::pair<const char*, QString>> tokens = {
        {"none", {}}, {"garbage", QStringLiteral("garbage")}, {"revoked", revoked.access}};
    // The first round tries three bad tokens on 16 routes, 48 calls; the second tries the expired
    // one on the same 16. The clock may move only after the first round, since expiry would
    // otherwise be a second reason to refuse the revoked token.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [label, token] : tokens)
            for (const auto& [method, path] : routes) {
                // The empty object goes along with GET as well, so one call form serves the whole
                // list.
                Resp r = c.call(method, QString::fromLatin1(path), Json::object(), token);
                EXPECT_EQ(r.status, 401) << label << ' ' << method << ' ' << path;
                EXPECT_EQ(r.error(), "unauthorized") << label << ' ' << path;
            }
        c.advance(901);
        // Replacing the vector is possible only here, after the loop over it has ended; doing it
        // inside would leave that loop with dangling iterators.
        tokens = {{"expired", expired.access}};
    }
}

// Two kinds of outsider get two answers. Eve shares nothing with the group and is told 404, as if
// it did not exist; bob can see the group, so for him the refusal is 403 with not_admin.
TEST(DevserverMessaging, OtherAccountsSeeNeitherConversationsNorDevicesAndCannotAdminister) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    Session eve = c.messagingDevice(c.account(QStringLiteral("+15551000020")));
    const QString g = p.group;
    const std::pair<const char*, QString> foreign[] = {
        {"GET", "/v1/conversations/" + g},
        {"POST", "/v1/conversations/" + g + "/messages"},
        {"POST", "/v1/conversations/" + g + "/members"},
        {"PATCH", "/v1/conversations/" + g + "/settings"},
        {"GET", "/v1/conversations/" + g + "/invite-links"},
        {"POST", "/v1/conversations/" + g + "/invite-links"},
        {"GET", "/v1/conversations/" + g + "/join-requests"},
        {"GET", "/v1/accounts/" + p.alice.account + "/devices"},
        {"DELETE", "/v1/me/devices/" + p.alice.device},
    };
    // The empty body would be incomplete for the POST and PATCH routes, so a 404 here also shows
    // that membership is decided before the body is examined.
    for (const auto& [method, path] : foreign) {
        Resp r = c.call(method, path, Json::object(), eve.access);
        EXPECT_EQ(r.status, 404) << method << ' ' << path.toStdString();
        EXPECT_EQ(r.error(), "not_found") << path.toStdString();
    }
    // Kept out of the table because this route names its target in the body and not in the path.
    // In the claims test alice may claim from bob, with whom she shares a group; eve shares none
    // with alice.
    EXPECT_EQ(c.call("POST", "/v1/key-packages/claim",
                     Json{{"account_id", p.alice.account.toStdString()}}, eve.access)
                  .status,
              404);
    EXPECT_EQ(c.call("GET", "/v1/conversations", {}, eve.access).json()["conversations"],
              Json::array());

    // Each body is well formed, so the missing admin role is the one thing left to refuse. The
    // last entry has bob trying to remove alice, in contrast to the removal of himself further
    // down.
    const std::tuple<const char*, QString, Json> adminOnly[] = {
        {"PATCH", "/v1/conversations/" + g + "/settings", Json{{"calls", false}}},
        {"PATCH", "/v1/conversations/" + g + "/openness",
         Json{{"visibility", "public"},
              {"name", "x"},
              {"about", nullptr},
              {"join_approval", false}}},
        {"POST", "/v1/conversations/" + g + "/members", Json{{"add", {eve.account.toStdString()}}}},
        {"POST", "/v1/conversations/" + g + "/members",
         Json{{"remove", {p.alice.account.toStdString()}}}},
    };
    for (const auto& [method, path, body] : adminOnly) {
        Resp r = c.call(method, path, body, p.bob.access);
        EXPECT_EQ(r.status, 403) << method << ' ' << path.toStdString();
        EXPECT_EQ(r.error(), "not_admin") << path.toStdString();
    }
    // Leaving needs no admin.
    EXPECT_EQ(c.call("POST", "/v1/conversations/" + g + "/members",
                     Json{{"remove", {p.bob.account.toStdString()}}}, p.bob.access)
                  .status,
              204);
    // Having left, bob gets the same 404 that eve got, so no read access remains from his former
    // membership.
    EXPECT_EQ(c.call("GET", "/v1/conversations/" + g, {}, p.bob.access).status, 404);
}

// An accepted commit raises the conversation's epoch by one, and a post must name the epoch that
// is current when it arrives. The test walks from epoch 0 to 2 and mixes in retries, which are
// answered from the stored message instead.
TEST(DevserverMessaging, FirstCommitWinsAndStaleEpochsAreRefused) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    int first = 0, second = 0;
    send(c, p.alice, p.group, "c-a", "commit", 0, &first);
    // Both commits name epoch 0. Alice's arrived first and moved the group to 1, so bob's is stale
    // although it was correct when he made it.
    Json lost = send(c, p.bob, p.group, "c-b", "commit", 0, &second);
    EXPECT_EQ(first, 201);
    EXPECT_EQ(second, 409);
    // The whole object is compared, so an extra field would fail too. The current epoch is part of
    // the refusal, which lets a client catch up without asking again.
    EXPECT_EQ(lost, Json({{"error", "stale_epoch"}, {"current_epoch", 1}}));

    int status = 0;
    Json stale = send(c, p.bob, p.group, "app-1", "application", 0, &status);
    EXPECT_EQ(status, 409);
    EXPECT_EQ(stale["current_epoch"], 1);
    // The id app-1 was refused a moment ago and is accepted now with 201, so a refused post must
    // not reserve its client message id. Otherwise a client could never resend after a stale
    // epoch.
    Json ok = send(c, p.bob, p.group, "app-1", "application", 1, &status);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(ok["epoch"], 1);

    // The status tells a retry from a new message, 200 against 201, while message_id and seq
    // repeat the first answer, so a client that lost the response ends up with the same data.
    Json dup = send(c, p.bob, p.group, "app-1", "application", 1, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(dup["duplicate"], true);
    EXPECT_EQ(dup["message_id"], ok["message_id"]);
    EXPECT_EQ(dup["seq"], ok["seq"]);
    // Even after the epoch moved on, a retry is still the first answer.
    send(c, p.alice, p.group, "c-a2", "commit", 1, &status);
    EXPECT_EQ(status, 201);
    // The group is at epoch 2 now and this retry names 1. It gets 200 only if the duplicate check
    // comes before the epoch check; the other way round it would be 409.
    send(c, p.bob, p.group, "app-1", "application", 1, &status);
    EXPECT_EQ(status, 200);

    // app-1 was sent four times: refused once, accepted once and repeated twice. The recipient's
    // queue must hold it once.
    Json page = c.call("GET", "/v1/sync?after=0&limit=100", {}, p.alice.access).json();
    int copies = 0;
    for (const Json& e : page["messages"])
        copies += e["message_id"] == ok["message_id"];
    EXPECT_EQ(copies, 1);
    // Two commits were accepted, 0 to 1 and 1 to 2. Application messages and the refused commit
    // left the epoch alone.
    EXPECT_EQ(
        c.call("GET", "/v1/conversations/" + p.group, {}, p.alice.access).json()["current_epoch"],
        2);
}

TEST(DevserverMessaging, SendRefusesUnknownKindsOversizeAndForeignRecipients) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    // A phone session belongs to a member of the group but is not registered for messaging. It
    // shows that membership of the account is not enough to post.
    Session alicePhone = c.phoneSession(p.alice.account);
    Session eve = c.messagingDevice(c.account(QStringLiteral("+15551000030")));
    int status = 0;
    EXPECT_EQ(send(c, p.alice, p.group, "k", "shout", 0, &status)["error"], "bad_request");
    // Built by hand because send makes its own short ciphertext. The payload is 262145 bytes
    // before base64, one above 256 KiB.
    Json big = {{"client_message_id", "big"},
                {"kind", "application"},
                {"epoch", 0},
                {"ciphertext", b64(QByteArray(256 * 1024 + 1, 'x')).toStdString()}};
    Resp tooLarge =
        c.call("POST", "/v1/conversations/" + p.group + "/messages", big, p.alice.access);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.error(), "too_large");
    // The error names the device and not the conversation, and the status is 403 where a stranger
    // would get 404: alice's account is a member, so nothing needs hiding from her.
    EXPECT_EQ(send(c, alicePhone, p.group, "np", "application", 0, &status)["error"],
              "device_not_registered");
    EXPECT_EQ(status, 403);

    // Welcomes go only to named devices of members.
    EXPECT_EQ(send(c, p.alice, p.group, "w0", "welcome", 0, &status, Json::array())["error"],
              "invalid_recipients");
    // Eve's device is real and registered, but its account is not in the group. The braces make a
    // JSON array with one element, not a plain string.
    EXPECT_EQ(send(c, p.alice, p.group, "w1", "welcome", 0, &status,
                   Json{eve.device.toStdString()})["error"],
              "invalid_recipients");
    // Bob's device would be a valid recipient for a welcome. It is refused because an application
    // message goes to the whole group and may not carry a list.
    EXPECT_EQ(send(c, p.alice, p.group, "a1", "application", 0, &status,
                   Json{p.bob.device.toStdString()})["error"],
              "invalid_recipients");
    // Registered only now, so that bob has two devices and a welcome to one of them can be told
    // apart from a delivery to the account.
    Session bob2 = c.messagingDevice(p.bob.account, QStringLiteral("Bob PC 2"));
    send(c, p.alice, p.group, "w2", "welcome", 0, &status, Json{bob2.device.toStdString()});
    EXPECT_EQ(status, 201);
    EXPECT_EQ(c.call("GET", "/v1/sync", {}, bob2.access).json()["messages"].size(), 1u);
    // Zero here covers two things: the welcome stayed with the named device, and none of the
    // refused posts above left anything in bob's queue.
    EXPECT_EQ(c.call("GET", "/v1/sync", {}, p.bob.access).json()["messages"].size(), 0u);
    EXPECT_EQ(c.call("GET", "/v1/sync", {}, alicePhone.access).json()["messages"].size(), 0u);
}

// Regular packages are used up one claim at a time in the order of upload; the last resort is
// handed out when none are left, and it is not used up.
TEST(DevserverMessaging, ClaimsHandOutRegularPackagesThenTheLastResortForever) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    Resp up = c.call("POST", "/v1/key-packages",
                     Json{{"key_packages", {b64("kp1").toStdString(), b64("kp2").toStdString()}},
                          {"last_resort", b64("lr").toStdString()}},
                     p.bob.access);
    // The count covers the regular packages alone: two were sent, plus a last resort, and the
    // answer is 2, not 3.
    EXPECT_EQ(up.json()["stored"], 2);
    // Claims 0 and 1 take kp1 and kp2. Claim 2 finds the store empty and gets lr, and claim 3 gets
    // lr again because it stays available.
    const char* expected[] = {"kp1", "kp2", "lr", "lr"};
    for (int i = 0; i < 4; ++i) {
        Json claim = c.call("POST", "/v1/key-packages/claim",
                            Json{{"account_id", p.bob.account.toStdString()}}, p.alice.access)
                         .json()["key_packages"];
        // Bob has one registered device, so one entry is due. The test stops on any other size
        // because element 0 is read right below.
        ASSERT_EQ(claim.size(), 1u) << i;
        EXPECT_EQ(claim[0]["key_package"], b64(expected[i]).toStdString()) << i;
        EXPECT_EQ(claim[0]["device_id"], p.bob.device.toStdString());
        EXPECT_TRUE(claim[0]["signature_key"].is_string());
        // The default lets a regular package either omit the flag or send it as false. From i = 2
        // on it has to be there and true.
        EXPECT_EQ(claim[0].value("last_resort", false), i >= 2) << i;
    }
    // A new last resort replaces the old one; the caller's own device is never claimed.
    c.call("POST", "/v1/key-packages",
           Json{{"key_packages", Json::array()}, {"last_resort", b64("lr2").toStdString()}},
           p.bob.access);
    Json own = c.call("POST", "/v1/key-packages/claim",
                      Json{{"account_id", p.bob.account.toStdString()}}, p.bob.access)
                   .json()["key_packages"];
    // Bob's one device is also the caller, so leaving it out leaves nothing. The answer is an
    // empty array, not an error.
    EXPECT_EQ(own, Json::array());
    Json again = c.call("POST", "/v1/key-packages/claim",
                        Json{{"account_id", p.bob.account.toStdString()}}, p.alice.access)
                     .json()["key_packages"];
    // The second upload had no regular packages and the first two are gone, so this claim falls
    // straight through to the last resort and shows the new one.
    EXPECT_EQ(again[0]["key_package"], b64("lr2").toStdString());
    // 101 packages in one request are refused as too_many. This body leaves out last_resort
    // altogether, where the upload before it sent an empty package list.
    Json tooMany = {{"key_packages", Json::array()}};
    for (int i = 0; i < 101; ++i)
        tooMany["key_packages"].push_back(b64("k").toStdString());
    EXPECT_EQ(c.call("POST", "/v1/key-packages", tooMany, p.bob.access).error(), "too_many");
}

TEST(DevserverMessaging, SyncPagesByHundredAndAcksRemoveOnlyOwnEntries) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    // 450 gives four full pages of 100 and a part page of 50, so both a page with more to come and
    // the final short one are seen. Each post needs its own id, or it would count as a duplicate
    // and answer 200.
    for (int i = 0; i < 450; ++i) {
        int status = 0;
        send(c, p.alice, p.group, "m" + std::to_string(i), "application", 0, &status);
        ASSERT_EQ(status, 201) << i;
    }
    qint64 cursor = 0;
    std::vector<size_t> sizes;
    std::vector<std::string> ids;
    // Five pages are expected. The bound of six ends the loop if more never turns false, and the
    // extra page would then show up in sizes.
    for (int page = 0; page < 6; ++page) {
        // Asks for 500 on purpose: the pages still come back with 100 entries, so the server's own
        // cap wins over a larger limit.
        Json j = c.call("GET", QStringLiteral("/v1/sync?after=%1&limit=500").arg(cursor), {},
                        p.bob.access)
                     .json();
        sizes.push_back(j["messages"].size());
        for (const Json& e : j["messages"]) {
            // The cursor variable still holds the value this page was asked for, so an entry at or
            // below it would be one already delivered.
            EXPECT_GT(e["cursor"].get<qint64>(), cursor);
            ids.push_back(e["message_id"]);
        }
        // Calling back on an empty array is undefined, so the comparison is made only for pages
        // that have entries.
        if (!j["messages"].empty()) {
            EXPECT_EQ(j["next_cursor"], j["messages"].back()["cursor"]);
        }
        // Feeding next_cursor into the next request is the paging contract: a page starts strictly
        // after it, which is why no entry is lost or repeated between pages.
        cursor = j["next_cursor"];
        if (!j["more"].get<bool>())
            break;
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 100, 100, 50}));
    // The acknowledgements below index up to ids[200], so a short list has to stop the test here.
    ASSERT_EQ(ids.size(), 450u);

    // 201 ids, one more than the 200 accepted further down. The refusal must be complete: had it
    // removed any entries, bob's later count would be below 200.
    Json tooMany = {{"message_ids", Json::array()}};
    for (int i = 0; i < 201; ++i)
        tooMany["message_ids"].push_back(ids[i]);
    Resp refused = c.call("POST", "/v1/ack", tooMany, p.bob.access);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), "too_many");

    Json first = {{"message_ids", Json(std::vector<std::string>(ids.begin(), ids.begin() + 200))}};
    // Alice names ids from bob's queue and removes nothing. The next line proves that his entries
    // survived, and the one after that acknowledging twice is harmless and counts 0.
    EXPECT_EQ(c.call("POST", "/v1/ack", first, p.alice.access).json()["acked"], 0);
    EXPECT_EQ(c.call("POST", "/v1/ack", first, p.bob.access).json()["acked"], 200);
    EXPECT_EQ(c.call("POST", "/v1/ack", first, p.bob.access).json()["acked"], 0);
    Json rest = c.call("GET", "/v1/sync?after=0", {}, p.bob.access).json();
    // ids[0] to ids[199] are gone, so a sync from the start begins at ids[200]. 250 entries
    // remain, more than a page holds, so more is true.
    EXPECT_EQ(rest["messages"][0]["message_id"], ids[200]);
    EXPECT_EQ(rest["more"], true);
}

// Three people cover the cases: b blocks a, d accepts messages from contacts only, and b has left
// the privacy settings as they were. Whether a chat opens, opens as a request or is refused
// depends on who is writing to whom.
TEST(DevserverMessaging, DirectChatsFollowBlocksReachAndRequests) {
    InProcess s;
    Client& c = *s.client;
    Session a = c.messagingDevice(c.account(QStringLiteral("+15551000040")));
    Session b = c.messagingDevice(c.account(QStringLiteral("+15551000041")));
    Session d = c.messagingDevice(c.account(QStringLiteral("+15551000042")));
    // Direction matters: from is the caller and so the creator, to is the person asked. The same
    // pair the other way round finds the existing conversation.
    auto open = [&](const Session& from, const Session& to) {
        return c.call("POST", "/v1/conversations",
                      Json{{"kind", "direct"}, {"peer_account_id", to.account.toStdString()}},
                      from.access);
    };
    auto reach = [&](const Session& from, const Session& to) {
        return c.call("GET", "/v1/reach/" + to.account, {}, from.access).json();
    };
    // b blocks a; b's reach is contacts-only for everyone else: one answer for both.
    c.call("POST", "/v1/blocks", Json{{"account_id", a.account.toStdString()}}, b.access);
    c.call("PUT", "/v1/privacy",
           Json{{"messages", "contacts"}, {"calls", "everyone"}, {"groups", "contacts"}}, d.access);
    for (const auto& [from, to] :
         std::vector<std::pair<const Session*, const Session*>>{{&a, &b}, {&a, &d}}) {
        Resp r = open(*from, *to);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.error(), "not_allowed");
        // The whole answer is compared for both pairs, so a cannot tell a block from a privacy
        // setting by any field, nor by the status and error code above.
        EXPECT_EQ(reach(*from, *to),
                  Json({{"can_message", false}, {"request", false}, {"business", nullptr}}));
    }
    // Groups follow their own privacy setting, which d also limited to contacts. The code differs
    // from the one for direct chats, and the group is not created without her.
    EXPECT_EQ(c.call("POST", "/v1/conversations",
                     Json{{"kind", "group"}, {"member_account_ids", {d.account.toStdString()}}},
                     a.access)
                  .error(),
              "recipient_restricted");
    // A contact of d may write, and it is no request.
    c.call("POST", "/v1/contacts", Json{{"account_id", a.account.toStdString()}}, d.access);
    // What counts is that d has a as a contact, not the reverse. It lifts the limit and also makes
    // the chat an ordinary one, so no request is involved.
    EXPECT_EQ(reach(a, d),
              Json({{"can_message", true}, {"request", false}, {"business", nullptr}}));
    Resp ad = open(a, d);
    EXPECT_EQ(ad.status, 201);
    EXPECT_FALSE(ad.json().contains("request_to"));

    // d writing to b is a request to b, which only b answers.
    EXPECT_EQ(reach(d, b), Json({{"can_message", true}, {"request", true}, {"business", nullptr}}));
    Resp db = open(d, b);
    ASSERT_EQ(db.status, 201);
    // b never limited who may write, but d is no contact of b. The chat is created with 201 all
    // the same, marked with the person who has to answer it.
    EXPECT_EQ(db.json()["request_to"], b.account.toStdString());
    EXPECT_EQ(db.json()["created_by"], d.account.toStdString());
    EXPECT_EQ(db.json()["settings"]["calls"], false) << "a request starts with calls off";
    EXPECT_EQ(ad.json()["settings"]["calls"], true);
    // Only the person asked allows calls; the one who asked may change the rest.
    const auto patch = [&](const Session& by, const Json& body) {
        return c.call("PATCH", "/v1/conversations/" + conv(db) + "/settings", body, by.access);
    };
    // The refusal depends on the setting and not on the route: d, who created the request, is
    // stopped at calls, yet the next line lets the same person change protected.
    EXPECT_EQ(patch(d, Json{{"calls", true}}).error(), "not_allowed");
    EXPECT_EQ(patch(d, Json{{"protected", true}}).status, 200);
    Resp allowed = patch(b, Json{{"calls", true}});
    EXPECT_EQ(allowed.status, 200);
    EXPECT_EQ(allowed.json()["settings"]["calls"], true);
    EXPECT_EQ(c.call("PATCH", "/v1/conversations/" + conv(ad) + "/settings", Json{{"calls", false}},
                     a.access)
                  .status,
              200)
        << "a chat that was no request has no creator to hold back";
    // Opened from the other side this time, and it answers 200 instead of 201: the pair is matched
    // without regard to who created the chat.
    EXPECT_EQ(open(b, d).status, 200); // one conversation per pair
    EXPECT_EQ(c.call("POST", "/v1/conversations/" + conv(db) + "/accept", {}, d.access).status,
              403);
    // Declining takes the chat out of b's list, which held nothing else. d's list keeps both
    // chats, the one with a and this one, so it does not show that the request was turned down.
    EXPECT_EQ(c.call("POST", "/v1/conversations/" + conv(db) + "/decline", {}, b.access).status,
              204);
    EXPECT_EQ(c.call("GET", "/v1/conversations", {}, b.access).json()["conversations"],
              Json::array());
    EXPECT_EQ(c.call("GET", "/v1/conversations", {}, d.access).json()["conversations"].size(), 2u);
}

// Listed are devices that have registered for messaging and have not been removed, in the order
// they were registered.
TEST(DevserverMessaging, AccountDevicesListOnlyRegisteredLiveDevices) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    // This session never registers for messaging, so it must be missing from the list. It is also
    // the one that removes bob2 below, so bob's first device is not involved.
    Session bobPhone = c.phoneSession(p.bob.account);
    Session bob2 = c.messagingDevice(p.bob.account, QStringLiteral("Bob 2"));
    auto listed = [&] {
        std::vector<std::string> ids;
        const Json list =
            c.call("GET", "/v1/accounts/" + p.bob.account + "/devices", {}, p.alice.access).json();
        for (const Json& d : list["devices"])
            ids.push_back(d["device_id"]);
        return ids;
    };
    // Vectors compare by order as well, so bob's first device has to come before the second.
    EXPECT_EQ(listed(),
              (std::vector<std::string>{p.bob.device.toStdString(), bob2.device.toStdString()}));
    c.call("DELETE", "/v1/me/devices/" + bob2.device, {}, bobPhone.access);
    EXPECT_EQ(listed(), (std::vector<std::string>{p.bob.device.toStdString()}));
}

TEST(DevserverMessaging, OpenGroupsJoinDirectlyOrByRequestAndInviteLinksExpire) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    Session carol = c.messagingDevice(c.account(QStringLiteral("+15551000050")));
    Session dave = c.messagingDevice(c.account(QStringLiteral("+15551000051")));
    const QString g = p.group;
    // Sends all the openness fields each time and varies only the approval, so switching it does
    // not disturb the name or the visibility.
    auto openness = [&](bool approval) {
        return c.call("PATCH", "/v1/conversations/" + g + "/openness",
                      Json{{"visibility", "public"},
                           {"name", "Night Owls"},
                           {"about", "late"},
                           {"join_approval", approval}},
                      p.alice.access);
    };
    // Private groups are not found and cannot be joined.
    EXPECT_EQ(c.call("GET", "/v1/groups/public?q=owl", {}, carol.access).json()["groups"],
              Json::array());
    // The id is correct, yet the answer is that of a group that does not exist, so a private group
    // is not given away by guessing at ids.
    EXPECT_EQ(c.call("POST", "/v1/groups/" + g + "/join", {}, carol.access).status, 404);

    ASSERT_EQ(openness(true).status, 200);
    // Upper-case OWL has to find "Night Owls", so the search ignores case and matches a part of
    // the name.
    Json found = c.call("GET", "/v1/groups/public?q=OWL", {}, carol.access).json()["groups"];
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["members"], 2);
    // A space travels as "+" in a query component; "%2B" is a real plus.
    const std::pair<const char*, size_t> spaces[] = {
        {"night+owls", 1}, {"night%20owls", 1}, {"night%2Bowls", 0}};
    // "+" must become a space before the percent codes are decoded. In the other order
    // night%2Bowls would first turn into night+owls and then into "night owls", and would find the
    // group instead of nothing.
    for (const auto& [query, hits] : spaces)
        EXPECT_EQ(c.call("GET", QStringLiteral("/v1/groups/public?q=") + QLatin1String(query), {},
                         carol.access)
                      .json()["groups"]
                      .size(),
                  hits)
            << query;
    // With approval on, joining files a request and answers 202. Carol is not a member yet, which
    // the 404 on the conversation right after confirms.
    Resp asked = c.call("POST", "/v1/groups/" + g + "/join", {}, carol.access);
    EXPECT_EQ(asked.status, 202);
    EXPECT_EQ(asked.json(), Json({{"conversation_id", g.toStdString()}, {"requested", true}}));
    EXPECT_EQ(c.call("GET", "/v1/conversations/" + g, {}, carol.access).status, 404);
    EXPECT_EQ(c.call("GET", "/v1/conversations/" + g + "/join-requests", {}, p.alice.access)
                  .json()["account_ids"],
              Json({carol.account.toStdString()}));
    EXPECT_EQ(c.call("POST",
                     "/v1/conversations/" + g + "/join-requests/" + carol.account + "/approve", {},
                     p.bob.access)
                  .error(),
              "not_admin");
    EXPECT_EQ(c.call("POST",
                     "/v1/conversations/" + g + "/join-requests/" + carol.account + "/approve", {},
                     p.alice.access)
                  .status,
              204);
    EXPECT_EQ(c.call("GET", "/v1/conversations/" + g, {}, carol.access).status, 200);
    // Approving used up the request, so a second approval finds nothing and answers 404. It does
    // not add carol twice.
    EXPECT_EQ(c.call("POST",
                     "/v1/conversations/" + g + "/join-requests/" + carol.account + "/approve", {},
                     p.alice.access)
                  .status,
              404);

    ASSERT_EQ(openness(false).status, 200);
    Resp made = c.call("POST", "/v1/conversations/" + g + "/invite-links",
                       Json{{"expires_in_hours", 24}}, p.alice.access);
    ASSERT_EQ(made.status, 201);
    const QString token = QString::fromStdString(made.json()["token"].get<std::string>());
    EXPECT_EQ(made.json()["url"], ("https://web.varnok.invalid/g/" + token).toStdString());
    // The lifetime is not free to choose: 12 hours is refused, while 24 here and 0 further down
    // are accepted.
    EXPECT_EQ(c.call("POST", "/v1/conversations/" + g + "/invite-links",
                     Json{{"expires_in_hours", 12}}, p.alice.access)
                  .status,
              400);
    // Approval was switched off above, so the join takes effect at once with 200, and it raises
    // the link's use count to 1.
    EXPECT_EQ(c.call("POST", "/v1/invites/" + token + "/join", {}, dave.access).status, 200);
    EXPECT_EQ(c.call("GET", "/v1/conversations/" + g + "/invite-links", {}, p.alice.access)
                  .json()["links"][0]["uses"],
              1);
    // Moves the clock by exactly the link's 24 hours, so a link is already gone when its time is
    // reached. The access tokens are outlived as well, which is why dave and alice get new
    // sessions before they go on.
    c.advance(24 * 3600);
    Session dave2 = c.phoneSession(dave.account);
    EXPECT_EQ(c.call("GET", "/v1/invites/" + token, {}, dave2.access).error(), "link_gone");

    Session alice2 = c.phoneSession(p.alice.account);
    Resp lasting = c.call("POST", "/v1/conversations/" + g + "/invite-links",
                          Json{{"expires_in_hours", 0}}, alice2.access);
    // An expiry of 0 hours means that the link does not expire, and the answer says so with null
    // instead of a date.
    EXPECT_TRUE(lasting.json()["expires_at"].is_null());
    const QString t2 = QString::fromStdString(lasting.json()["token"].get<std::string>());
    EXPECT_EQ(c.call("DELETE", "/v1/conversations/" + g + "/invite-links/" + t2, {}, alice2.access)
                  .status,
              204);
    // A link that existed and was deleted answers 410; a token that was never issued answers 404,
    // as on the next line.
    EXPECT_EQ(c.call("GET", "/v1/invites/" + t2, {}, dave2.access).status, 410);
    EXPECT_EQ(c.call("GET", "/v1/invites/AAAAAAAAAAAAAAAAAAAAAA", {}, dave2.access).status, 404);
}

// An account in the 13 to 15 band by today's date (the server's clock is not moved here).
Session fourteenYearOld(Client& c, const char* phone) {
    // Month precision is enough: for June 2025 this gives "2011-06", and whether or not the
    // birthday has passed, the person is 13 or 14 and stays inside the band.
    const QString month =
        QDateTime::currentDateTimeUtc().date().addYears(-14).toString(QStringLiteral("yyyy-MM"));
    // Goes through the dev route because this account needs a chosen birth month, which the
    // ordinary account helper is not given in these tests.
    const Resp made =
        c.dev("POST", "/dev/accounts",
              Json{{"phone", phone}, {"country", "US"}, {"birth_month", month.toStdString()}});
    EXPECT_EQ(made.status, 201) << made.body.constData();
    // The default of an empty string lets a failed creation be reported by the check above instead
    // of by an exception when the missing id is read.
    return c.messagingDevice(QString::fromStdString(made.json().value("account_id", "")));
}

// The refusals a join meets, each with its own code: a member, a full group, a minor and a
// link that has gone.
TEST(DevserverMessaging, JoinsAreRefusedForMembersFullGroupsMinorsAndGoneLinks) {
    devsrv::Config config;
    // Alice and bob already take two of the three places, so exactly one join can succeed and the
    // next one meets a full group.
    config.maxGroupMembers = 3;
    config.webHost = QStringLiteral("links.example.test");
    InProcess s(config);
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    const QString g = p.group;
    Session teen = fourteenYearOld(c, "+15551000070");
    Session carol = c.messagingDevice(c.account(QStringLiteral("+15551000071")));
    Session dave = c.messagingDevice(c.account(QStringLiteral("+15551000072")));

    // Takes the name as Json and not as a string, so that null can be sent as well as text.
    const auto open = [&](const Json& name) {
        return c.call("PATCH", "/v1/conversations/" + g + "/openness",
                      Json{{"visibility", "public"},
                           {"name", name},
                           {"about", nullptr},
                           {"join_approval", false}},
                      p.alice.access);
    };
    EXPECT_EQ(open(nullptr).error(), "public_needs_name");
    // Two spaces are a name of length 2 but hold nothing to show, so they are refused exactly like
    // null.
    EXPECT_EQ(open("  ").error(), "public_needs_name");
    ASSERT_EQ(open("Book club").status, 200);
    EXPECT_EQ(c.call("GET", "/v1/groups/public?q=book", {}, teen.access).json()["groups"],
              Json::array())
        << "a minor finds no open group";
    EXPECT_EQ(c.call("GET", "/v1/groups/public?q=book", {}, carol.access).json()["groups"].size(),
              1u);

    // Made without an expiry, so a refusal in the cases below cannot come from an outdated link.
    const Resp made = c.call("POST", "/v1/conversations/" + g + "/invite-links",
                             Json{{"expires_in_hours", 0}}, p.alice.access);
    const QString token = QString::fromStdString(made.json()["token"].get<std::string>());
    // The address follows the host set in the config above; the open-group test shows the one used
    // when none is set.
    EXPECT_EQ(made.json()["url"], ("https://links.example.test/g/" + token).toStdString());

    // The request is stored as a function and sent by the loop, because the result of each case
    // depends on the joins made before it.
    struct Case {
        const char* name;
        std::function<Resp()> call;
        int status;
        const char* code;
    };
    // The returned lambda keeps references to the session, the client and the token. They live in
    // the test body and outlast the cases; a temporary session passed in here would dangle.
    const auto byLink = [&](const Session& who) {
        return [&c, &who, &token] {
            return c.call("POST", "/v1/invites/" + token + "/join", {}, who.access);
        };
    };
    const auto bySearch = [&](const Session& who) {
        return
            [&c, &who, &g] { return c.call("POST", "/v1/groups/" + g + "/join", {}, who.access); };
    };
    // Carol's success has to stand after the member and minor cases and before dave's: until then
    // a place is free, so those refusals cannot be blamed on the cap. Had the teen been let in,
    // carol would meet group_full.
    const Case cases[] = {
        {"a member by link", byLink(p.bob), 409, "already_member"},
        {"a member by search", bySearch(p.bob), 409, "already_member"},
        {"a minor, open group by search", bySearch(teen), 403, "age_restricted"},
        {"a minor, open group by link", byLink(teen), 403, "age_restricted"},
        {"the third member", bySearch(carol), 200, ""},
        {"over the cap by search", bySearch(dave), 409, "group_full"},
        {"over the cap by link", byLink(dave), 409, "group_full"},
    };
    for (const Case& k : cases) {
        const Resp r = k.call();
        EXPECT_EQ(r.status, k.status) << k.name;
        // An empty code marks the case that succeeds, where there is no error to compare.
        if (*k.code) {
            EXPECT_EQ(r.error(), k.code) << k.name;
        }
    }
    // Carol took the last place by search, so the link was tried only by people who were refused,
    // and its count must still be 0.
    EXPECT_EQ(c.call("GET", "/v1/conversations/" + g + "/invite-links", {}, p.alice.access)
                  .json()["links"][0]["uses"],
              0)
        << "refused joins use nothing";
}

// The group is never opened, so it stays private. That is what separates this from the case above,
// where a minor is refused an open group both by search and by link.
TEST(DevserverMessaging, AMinorJoinsAPrivateGroupByLinkOnlyWithAContactInIt) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    Session teen = fourteenYearOld(c, "+15551000080");
    const Resp made = c.call("POST", "/v1/conversations/" + p.group + "/invite-links",
                             Json{{"expires_in_hours", 24}}, p.alice.access);
    const QString token = QString::fromStdString(made.json()["token"].get<std::string>());
    const auto join = [&] {
        return c.call("POST", "/v1/invites/" + token + "/join", {}, teen.access);
    };
    // The same link is used before and after the contact is added, so the contact is the one thing
    // that changes between refusal and success.
    EXPECT_EQ(join().error(), "age_restricted");
    // The teen adds bob, who is in the group but did not make the link: any member the teen knows
    // is meant to do, not just the person who invited.
    ASSERT_EQ(c.call("POST", "/v1/contacts", Json{{"account_id", p.bob.account.toStdString()}},
                     teen.access)
                  .status,
              204);
    EXPECT_EQ(join().status, 200);
}

TEST(DevserverMessaging, ApprovingIntoAFullGroupIsRefusedAndKeepsTheRequest) {
    devsrv::Config config;
    // Leaves one free place for two people who ask.
    config.maxGroupMembers = 3;
    InProcess s(config);
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    Session carol = c.messagingDevice(c.account(QStringLiteral("+15551000090")));
    Session dave = c.messagingDevice(c.account(QStringLiteral("+15551000091")));
    ASSERT_EQ(c.call("PATCH", "/v1/conversations/" + p.group + "/openness",
                     Json{{"visibility", "public"},
                          {"name", "Quiet"},
                          {"about", nullptr},
                          {"join_approval", true}},
                     p.alice.access)
                  .status,
              200);
    // Both requests are accepted with 202 although only one can be fulfilled: the cap is applied
    // when a request is approved, not when it is filed.
    for (const Session* who : {&carol, &dave})
        EXPECT_EQ(c.call("POST", "/v1/groups/" + p.group + "/join", {}, who->access).status, 202);
    const QString requests = "/v1/conversations/" + p.group + "/join-requests/";
    EXPECT_EQ(c.call("POST", requests + carol.account + "/approve", {}, p.alice.access).status,
              204);
    // Carol's approval filled the third place. The refusal for dave must leave his request
    // untouched, so that alice can approve it later or, as below, decline it.
    EXPECT_EQ(c.call("POST", requests + dave.account + "/approve", {}, p.alice.access).error(),
              "group_full");
    EXPECT_EQ(c.call("GET", "/v1/conversations/" + p.group + "/join-requests", {}, p.alice.access)
                  .json()["account_ids"],
              Json({dave.account.toStdString()}));
    EXPECT_EQ(c.call("POST", requests + dave.account + "/decline", {}, p.alice.access).status, 204)
        << "a full group can still decline";
}

// The server keeps what a post reads of its conversation between posts; every change of members
// and devices, made through any route, must reach the very next post.
TEST(DevserverMessaging, EachPostSeesTheMembersAndDevicesOfThatMoment) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    Session bobPhone = c.phoneSession(p.bob.account);
    Session bob2 = c.messagingDevice(p.bob.account, QStringLiteral("Bob 2"));
    const QString carolId = c.account(QStringLiteral("+15551000040"));
    Session carol = c.messagingDevice(carolId);
    // Both start without an access token and are assigned by later steps. The watch list holds
    // pointers to them, so it sees the new sessions without being rebuilt.
    Session carol2, alice2;
    // The operation is the JSON key, "add" or "remove", and the call is made as alice, the admin.
    // Bob's own departure cannot use this helper because it needs his token.
    const auto members = [&](const char* op, const QString& account) {
        return c
            .call("POST", "/v1/conversations/" + p.group + "/members",
                  Json{{op, {account.toStdString()}}}, p.alice.access)
            .status;
    };
    // Which of the watched devices found the step's post in their sync.
    std::vector<std::pair<std::string, const Session*>> watched = {{"bob", &p.bob},
                                                                   {"bob2", &bob2},
                                                                   {"carol", &carol},
                                                                   {"carol2", &carol2},
                                                                   {"alice2", &alice2}};
    // Names come out in the order of the watch list, which is the order the steps have to use.
    // Nothing is acknowledged, so the queues grow from step to step; with at most seven messages
    // they still fit in one page.
    const auto reached = [&](const Json& messageId) {
        std::vector<std::string> who;
        for (const auto& [name, session] : watched) {
            if (session->access.isEmpty())
                continue;
            // A revoked device's sync is refused, which finds nothing.
            const Json page =
                c.call("GET", "/v1/sync?after=0&limit=100", {}, session->access).json();
            // An error body has no messages member, so the default gives an empty array to loop
            // over instead of throwing.
            for (const Json& e : page.value("messages", Json::array()))
                if (e["message_id"] == messageId)
                    who.push_back(name);
        }
        return who;
    };
    using Names = std::vector<std::string>;
    struct Step {
        const char* change;
        std::function<void()> make;
        Names expected;
    };
    // The changes pile up, so each list describes the state after all steps so far. Removing
    // carol, for instance, drops both of her devices at once, while bob stays with the one device
    // left after the revocation.
    const Step steps[] = {
        {"nothing yet", [] {}, Names{"bob", "bob2"}},
        {"carol added", [&] { EXPECT_EQ(members("add", carolId), 204); },
         Names{"bob", "bob2", "carol"}},
        {"carol registers a second device",
         [&] { carol2 = c.messagingDevice(carolId, QStringLiteral("Carol 2")); },
         Names{"bob", "bob2", "carol", "carol2"}},
        {"the sender registers a second device",
         [&] { alice2 = c.messagingDevice(p.alice.account, QStringLiteral("Alice 2")); },
         Names{"bob", "bob2", "carol", "carol2", "alice2"}},
        {"bob's second device revoked",
         [&] {
             EXPECT_EQ(
                 c.call("DELETE", "/v1/me/devices/" + bob2.device, {}, bobPhone.access).status,
                 204);
         },
         Names{"bob", "carol", "carol2", "alice2"}},
        {"carol removed", [&] { EXPECT_EQ(members("remove", carolId), 204); },
         Names{"bob", "alice2"}},
        {"bob leaves",
         [&] {
             EXPECT_EQ(c.call("POST", "/v1/conversations/" + p.group + "/members",
                              Json{{"remove", {p.bob.account.toStdString()}}}, p.bob.access)
                           .status,
                       204);
         },
         Names{"alice2"}},
    };
    // The counter makes the ids m-0 to m-6. A repeated id would be answered as a duplicate with
    // 200 and deliver nothing new.
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // The change has to be made just before the post, with no other post between them, or a
        // stale copy kept by the server could be refreshed unnoticed.
        step.make();
        int status = 0;
        const Json sent =
            send(c, p.alice, p.group, "m-" + std::to_string(n++), "application", 0, &status);
        ASSERT_EQ(status, 201);
        EXPECT_EQ(reached(sent["message_id"]), step.expected);
    }
    // Those who left can no longer post; the sequence went on without a gap.
    int status = 0;
    EXPECT_EQ(send(c, carol, p.group, "late", "application", 0, &status)["error"], "not_found");
    EXPECT_EQ(send(c, p.bob, p.group, "late", "application", 0, &status)["error"], "not_found");
    // Seven steps used the numbers 1 to 7, so this post gets 8. The two refused posts and the
    // membership changes in between must not have taken any.
    EXPECT_EQ(send(c, p.alice, p.group, "last", "application", 0, &status)["seq"],
              static_cast<int>(std::size(steps)) + 1);
}

// A database of the previous layout, whose queue had a row id as its cursor, keeps its entries and
// never hands out a cursor again that it gave before, acknowledged or not.
TEST(DevserverMessaging, AnOlderQueueMovesOverWithItsCursors) {
    // The rows go into the old queue first and the acked cursors are deleted from it afterwards,
    // as a running server would have done. The last field is the highest cursor ever given, not
    // the highest one left.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, qint64>> rows; // device, cursor
        std::vector<qint64> acked;
        qint64 expectedLast;
    };
    // In the first case cursors 4 and 5 are deleted and 3 is the highest left, yet 5 is expected.
    // SQLite remembers the highest AUTOINCREMENT id after its row is gone, so the old file still
    // holds that number.
    const Case cases[] = {
        {"entries, the newest acknowledged",
         {{"d-1", 1}, {"d-2", 2}, {"d-1", 3}, {"d-2", 4}, {"d-1", 5}},
         {4, 5},
         5},
        {"every entry acknowledged", {{"d-1", 1}, {"d-1", 2}}, {1, 2}, 2},
        {"never used", {}, {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("server.db"));
        {
            // The file is created in the current layout and then taken back by hand. The block
            // closes this database before the same file is opened again below.
            devsrv::Db db(path);
            // The order counts: SQLite does not drop a column that a trigger still uses, so the
            // trigger goes first. The version number set at the end is what makes the next opening
            // treat the file as old.
            for (const char* sql :
                 {"DROP TRIGGER devices_queue_no", "ALTER TABLE devices DROP COLUMN queue_no",
                  "DROP TABLE queue", "DROP TABLE queue_cursor",
                  "CREATE TABLE queue (cursor INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT "
                  "NOT NULL, message_id TEXT NOT NULL)",
                  "CREATE INDEX queue_device ON queue (device_id, cursor)",
                  "INSERT INTO accounts (id, country, birth_month, age_band, created_at) VALUES "
                  "('a', 'US', '1990-01', 'adult', 0)",
                  // Made in this order, so their row ids are not their names.
                  "INSERT INTO devices (id, account_id, kind, name, created_at) VALUES ('d-2', "
                  "'a', 'linked', 'two', 0)",
                  "INSERT INTO devices (id, account_id, kind, name, created_at) VALUES ('d-1', "
                  "'a', 'linked', 'one', 0)",
                  "PRAGMA user_version=2"})
                db.run(QString::fromLatin1(sql));
            // Nor had it the tables that came later.
            devsrv::lowerSchema(db, 2);
            // The message id repeats the cursor, so cursor 3 belongs to m-3. After the move this
            // shows whether text and cursor still belong together.
            for (const auto& [device, cursor] : k.rows)
                db.run(QStringLiteral("INSERT INTO queue (cursor, device_id, message_id) VALUES "
                                      "(?, ?, ?)"),
                       {cursor, QString::fromLatin1(device), QStringLiteral("m-%1").arg(cursor)});
            for (qint64 cursor : k.acked)
                db.run(QStringLiteral("DELETE FROM queue WHERE cursor = ?"), {cursor});
        }
        // Opening the file again is what carries out the move; the version is compared first,
        // since the other checks mean little if it did not happen.
        devsrv::Db db(path);
        EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(),
                  devsrv::schemaVersion());
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT last FROM queue_cursor")).toLongLong(),
                  k.expectedLast);
        std::vector<std::pair<std::string, qint64>> kept, expected;
        // The new queue refers to a device by number, so the join turns it back into a name.
        // Entries given to the wrong device would show here, because d-2 was inserted before d-1.
        devsrv::Rows q =
            db.run(QStringLiteral("SELECT d.id, q.cursor, q.message_id FROM queue q JOIN devices "
                                  "d ON d.queue_no = q.device_no ORDER BY q.cursor"));
        while (q.next()) {
            kept.emplace_back(q.value(0).toString().toStdString(), q.value(1).toLongLong());
            EXPECT_EQ(q.value(2).toString(), QStringLiteral("m-%1").arg(q.value(1).toLongLong()));
        }
        // What should remain are the rows without the acknowledged ones: in the first case d-1 at
        // 1, d-2 at 2 and d-1 at 3. They are listed by rising cursor, which matches the sorting of
        // the query.
        for (const auto& [device, cursor] : k.rows)
            if (std::find(k.acked.begin(), k.acked.end(), cursor) == k.acked.end())
                expected.emplace_back(device, cursor);
        EXPECT_EQ(kept, expected);
        EXPECT_FALSE(
            db.exists(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'queue_device'")));
    }
    // A server on the moved file goes on after the highest cursor it ever gave.
    QTemporaryDir dir;
    devsrv::Config config;
    config.db = dir.filePath(QStringLiteral("server.db"));
    {
        devsrv::Db db(config.db);
        // Pretends that 41 cursors were handed out while the queue itself is empty, so the next
        // number can come only from the stored value.
        db.run(QStringLiteral("UPDATE queue_cursor SET last = 41"));
    }
    {
        // The inner scope ends the server before the file is read again, so the last check sees
        // what was written to disk and not what a running server holds in memory.
        InProcess s(config);
        Client& c = *s.client;
        Pair p = twoInAGroup(c);
        int status = 0;
        send(c, p.alice, p.group, "after", "application", 0, &status);
        ASSERT_EQ(status, 201);
        const Json page = c.call("GET", "/v1/sync?after=0", {}, p.bob.access).json();
        // One entry in all, so creating the accounts and the group put nothing into bob's queue
        // and used up no cursor.
        ASSERT_EQ(page["messages"].size(), 1u);
        EXPECT_EQ(page["messages"][0]["cursor"], 42);
    }
    // ...and stored that it did.
    devsrv::Db db(config.db);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT last FROM queue_cursor")).toLongLong(), 42);
}

TEST(DevserverMessaging, ReportsAreStrictAndTheDevRouteListsOnlyTheirFiveFields) {
    InProcess s;
    Client& c = *s.client;
    Pair p = twoInAGroup(c);
    // Carol files no report, which makes her the right person to try the reporter filter on at the
    // end.
    const QString carol = c.account(QStringLiteral("+15551000003"), QStringLiteral("carol"));
    // A group alice is no member of.
    const Session dave = c.messagingDevice(c.account(QStringLiteral("+15551000004")));
    const Session erin = c.messagingDevice(c.account(QStringLiteral("+15551000005")));
    const QString foreign =
        conv(c.call("POST", "/v1/conversations",
                    Json{{"kind", "group"}, {"member_account_ids", {erin.account.toStdString()}}},
                    dave.access));
    // A report that is valid in every field. The refused cases below differ from it in one field
    // each, so the status can be traced to that field.
    const Json good{{"reported_account_id", p.bob.account.toStdString()},
                    {"conversation_id", p.group.toStdString()},
                    {"reason", "scam"},
                    {"message_count", 1},
                    {"blocked", false}};
    // Works on a copy, so one case cannot spoil the next; without does the same for a missing
    // field.
    const auto with = [&](const char* key, Json value) {
        Json j = good;
        j[key] = std::move(value);
        return j;
    };
    const auto without = [&](const char* key) {
        Json j = good;
        j.erase(key);
        return j;
    };
    // Wrong form gives 400, something alice cannot see or that does not exist gives 404. A missing
    // conversation_id is refused while an explicit null is accepted, and 50 messages pass where 51
    // do not. The three accepted reports come last, and their order is used below.
    const std::pair<const char*, std::pair<Json, int>> cases[] = {
        {"no conversation member", {without("conversation_id"), 400}},
        {"no reason", {without("reason"), 400}},
        {"a count as text", {with("message_count", "1"), 400}},
        {"blocked as a number", {with("blocked", 1), 400}},
        {"an unknown reason", {with("reason", "rude"), 400}},
        {"51 messages", {with("message_count", 51), 400}},
        {"a negative count", {with("message_count", -1), 400}},
        {"oneself", {with("reported_account_id", p.alice.account.toStdString()), 400}},
        {"an unknown account", {with("reported_account_id", "nobody"), 404}},
        {"a foreign conversation", {with("conversation_id", foreign.toStdString()), 404}},
        {"50 messages", {with("message_count", 50), 202}},
        {"no conversation", {with("conversation_id", nullptr), 202}},
        {"the good one", {good, 202}},
    };
    for (const auto& [name, request] : cases) {
        const Resp r = c.call("POST", "/v1/reports", request.first, p.alice.access);
        EXPECT_EQ(r.status, request.second) << name << ": " << r.body.constData();
    }
    // The body is the good one, so the missing token is the only reason left to refuse it.
    EXPECT_EQ(c.call("POST", "/v1/reports", good, QString()).status, 401);

    const Json listed =
        c.dev("GET", QStringLiteral("/dev/reports?reporter=") + p.alice.account).json()["reports"];
    // Thirteen requests were sent with alice's token and ten were refused, so a count of 3 also
    // shows that refused reports are not stored.
    ASSERT_EQ(listed.size(), 3u);
    const Json& last = listed[2];
    EXPECT_EQ(last["reason"], "scam");
    EXPECT_EQ(last["message_count"], 1);
    EXPECT_EQ(last["blocked"], false);
    EXPECT_EQ(last["conversation_id"], p.group.toStdString());
    EXPECT_EQ(last["reported_account_id"], p.bob.account.toStdString());
    EXPECT_EQ(last["reporter"], p.alice.account.toStdString());
    // Six members are checked by name above, which leaves room for two more. Any further field
    // added to the stored report would fail here.
    EXPECT_EQ(last.size(), 8u) << "no member beyond the report's own fields";
    // The list runs in the order of filing: the report with 50 messages, the one without a
    // conversation, then the good one.
    EXPECT_EQ(listed[0]["message_count"], 50);
    EXPECT_TRUE(listed[1]["conversation_id"].is_null());
    // Without the filter this would return alice's three reports, so the empty list shows that the
    // reporter parameter is applied.
    EXPECT_TRUE(
        c.dev("GET", QStringLiteral("/dev/reports?reporter=") + carol).json()["reports"].empty());
}
