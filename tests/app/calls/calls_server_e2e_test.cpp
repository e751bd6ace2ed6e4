// The calls client against the local server: the failure table of every request, the TURN
// credentials and the room tokens with the server's refusals.
#include "api/api_error.h"
#include "calls/http_calls_api.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Gives the same token at every call; nullopt plays the client that has no token.
TokenSource callsToken(std::optional<QString> token) {
    return [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
}

// Fault rules travel as JSON, so a raw body is put in base64, which also lets it be something that
// is not JSON. "[]" becomes "W10=".
QByteArray rawB64(const char* text) {
    return QByteArray(text).toBase64();
}

// Runs the task to its end and hands back the ApiError it threw, or nullopt when it succeeded. An
// exception of another type is not caught and fails the test.
template <typename T> std::optional<ApiError> apiFailure(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        return e;
    }
    return std::nullopt;
}

// The same for room tokens, whose failures are thrown as SfuRefused and not as ApiError. Tests
// that go through several routes have to pick the helper by route.
std::optional<SfuRefused> sfuFailure(QCoro::Task<SfuToken> task) {
    try {
        kit::await(std::move(task));
    } catch (const SfuRefused& e) {
        return e;
    }
    return std::nullopt;
}

// These are the names under which fault rules find a route. The room token route keeps its
// {call_id} placeholder, so a rule is for the route and not for one call.
constexpr const char* kConfigRoute = "GET /v1/calls/config";
constexpr const char* kTurnRoute = "POST /v1/calls/turn-credentials";
constexpr const char* kSfuRoute = "POST /v1/calls/{call_id}/sfu-token";
// A valid lower-case version 4 uuid: the third group begins with 4. The server answers 400 to an
// upper-case id or another version.
constexpr const char* kCallUuid = "0f8e2a64-1b3c-4d5e-9f60-718293a4b5c6";

struct CallsServer : ::testing::Test {
    // The secret and the 600 s lifetime given here are repeated in the TURN test, which computes
    // the credential again, so they must change together.
    kit::DevServerProcess server{false,
                                 {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret",
                                  "s3cret-for-turn", "--turn-ttl", "600"}};
    // Made in SetUp, since it needs the port of the running server. The clients from api() talk to
    // this proxy, which lets tests look at the requests they sent.
    std::unique_ptr<kit::RecordingProxy> proxy;
    SystemTimers timers;
    QString alice, bob, carol;
    QString aliceToken, bobToken, carolToken;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server, and its log tells why.
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        proxy = std::make_unique<kit::RecordingProxy>(server.port());
        alice = server.fixtureAccount("+15550107001");
        bob = server.fixtureAccount("+15550107002");
        carol = server.fixtureAccount("+15550107003");
        aliceToken = tokenOf(alice);
        bobToken = tokenOf(bob);
        carolToken = tokenOf(carol);
    }
    QString tokenOf(const QString& account) {
        return QString::fromStdString(
            server.phoneSession(account)["access_token"].get<std::string>());
    }
    // The client takes its timers by reference. Without waits these are the fixture's real ones; a
    // clock passed in must outlive the client.
    std::unique_ptr<HttpCallsApi> api(std::optional<QString> token, Timers* waits = nullptr) {
        return std::make_unique<HttpCallsApi>(proxy->url(), callsToken(std::move(token)),
                                              waits ? *waits : timers);
    }
    // A rule with no count of its own is used up by one request, so it does not reach the next
    // one. The assertion leaves only this helper, not the calling test.
    void fault(Json rule) {
        if (!rule.contains("times"))
            rule["times"] = 1;
        ASSERT_TRUE(server.fault(rule));
    }
    // A conversation made through the messaging routes; its id.
    QString conversation(const QString& token, const Json& body) {
        // This request is made by the server helper with the token as given, so the client under
        // test plays no part in setting up conversations.
        const auto r = server.request(
            "POST", "/v1/conversations", QByteArray::fromStdString(body.dump()),
            {{"authorization", "Bearer " + token.toUtf8()}, {"content-type", "application/json"}});
        EXPECT_TRUE(r.status == 200 || r.status == 201) << r.status << " " << r.body.toStdString();
        // An answer without an id gives an empty string; the status check above has recorded a
        // failure by then only if the status was wrong too.
        return QString::fromStdString(parseObjectLenient(r.body).value("id", ""));
    }
    // The members are those besides the token's owner, who creates the group. An empty list gives
    // a group with no one else in it.
    QString group(const QString& token, const QStringList& members) {
        Json ids = Json::array();
        for (const QString& m : members)
            ids.push_back(m.toStdString());
        return conversation(token, Json{{"kind", "group"}, {"member_account_ids", ids}});
    }
    // The switch belongs to one account, so a test turns it on for each account that should get a
    // room token.
    void setGroupCalls(const QString& account, bool on) {
        const Json body = {{"account_id", account.toStdString()}, {"on", on}};
        int status = 0;
        server.dev("POST", "/dev/calls/group-calls", &body, &status);
        ASSERT_EQ(status, 204);
    }
};

TEST_F(CallsServer, GroupCallsOnAsksWithOrWithoutATokenAndReadsOnlyTheJsonTrue) {
    EXPECT_FALSE(kit::await(api(aliceToken)->groupCallsOn())) << "the server's default is off";
    setGroupCalls(alice, true);
    EXPECT_TRUE(kit::await(api(aliceToken)->groupCallsOn()));
    EXPECT_EQ(proxy->requests().last().header("authorization"), "Bearer " + aliceToken.toUtf8());

    proxy->clearRequests();
    EXPECT_FALSE(kit::await(api(std::nullopt)->groupCallsOn())) << "no token: the default";
    // Unlike TURN credentials and room tokens, this question is sent even without a token, just
    // with no authorization header.
    ASSERT_EQ(proxy->requests().size(), 1) << "asked all the same";
    EXPECT_FALSE(proxy->requests().last().header("authorization"));

    EXPECT_EQ(apiFailure(api(QString("not-a-token"))->groupCallsOn())->status(), 401);

    // Anything but the JSON value true under the key counts as off, without an error: the text
    // "true", the number 1, a missing key, and a body that is an array or a bare true.
    struct Row {
        const char* body;
        bool on;
    } rows[] = {
        {R"({"group_calls":true})", true},
        {R"({})", false},
        {R"({"group_calls":"true"})", false},
        {R"({"group_calls":1})", false},
        {R"([true])", false},
        {R"(true)", false},
    };
    for (const Row& row : rows) {
        // The switch was turned on for alice only, so bob's first row reads as on because of the
        // faulted body and not because of the server's own state.
        fault(Json{{"route", kConfigRoute}, {"status", 200}, {"raw_body", rawB64(row.body)}});
        EXPECT_EQ(kit::await(api(bobToken)->groupCallsOn()), row.on) << row.body;
    }
    // A body that cannot be parsed at all is an error and not a quiet "off".
    fault(Json{{"route", kConfigRoute}, {"status", 200}, {"raw_body", rawB64("<html>")}});
    EXPECT_THROW(kit::await(api(bobToken)->groupCallsOn()), JsonFormatError);
}

// Every request's answer to a refused status, a dropped connection and a time-out.
TEST_F(CallsServer, EveryRequestFailsAsItsTableSays) {
    struct Row {
        const char* name;
        const char* route;
        Json fault; // without "route" and "times"
        // The status the client reports, which is not always the one sent: 0 when the connection
        // gave no answer, and 502 when a room token answer of 200 lacks its texts.
        int status;
        // For room tokens this is the server's code when the body has one as text. HTML or a
        // number in its place gives "unavailable".
        const char* error;
    } rows[] = {
        {"config refused", kConfigRoute, {{"status", 500}}, 500, "unavailable"},
        {"config rate limited", kConfigRoute, {{"status", 429}}, 429, "unavailable"},
        // Qt sends a request once more on a fresh connection: both are dropped.
        {"config dropped", kConfigRoute, {{"drop", true}, {"times", 2}}, 0, "network"},
        {"turn refused", kTurnRoute, {{"status", 500}}, 500, "turn_unavailable"},
        {"turn dropped", kTurnRoute, {{"drop", true}, {"times", 2}}, 0, "network"},
        {"sfu dropped", kSfuRoute, {{"drop", true}, {"times", 2}}, 0, "network"},
        {"sfu refused with a code and reason",
         kSfuRoute,
         {{"status", 403}, {"body", {{"error", "calls_not_allowed"}, {"reason", "admins_only"}}}},
         403,
         "calls_not_allowed"},
        {"sfu refused with html",
         kSfuRoute,
         {{"status", 500},
          {"raw_body", rawB64("<html>oops</html>")},
          {"content_type", "text/html"}},
         500,
         "unavailable"},
        {"sfu refused with a code that is no text",
         kSfuRoute,
         {{"status", 429}, {"body", {{"error", 7}}}},
         429,
         "unavailable"},
        {"sfu 200 without the texts",
         kSfuRoute,
         {{"status", 200}, {"body", {{"url", "wss://x"}, {"token", 5}}}},
         502,
         "unavailable"},
        {"sfu 200 that is no object",
         kSfuRoute,
         {{"status", 200}, {"raw_body", rawB64("[]")}},
         502,
         "unavailable"},
    };
    // The room is real and the switch is on, so a room token request fails here because of the
    // fault rule and for no other reason.
    const QString room = group(aliceToken, {bob});
    setGroupCalls(alice, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int cleared = 0;
        // Removes what the row before may have left over. A drop rule counts two requests, and if
        // only one was sent, the rest would hit the next row on the same route.
        server.dev("DELETE", "/dev/faults", nullptr, &cleared);
        Json rule = row.fault;
        rule["route"] = row.route;
        fault(rule);
        auto client = api(aliceToken);
        const std::string route = row.route;
        // Room tokens throw their own type, so they are checked here and the loop moves on before
        // the ApiError checks below.
        if (route == kSfuRoute) {
            const auto e = sfuFailure(client->sfuToken(kCallUuid, room));
            ASSERT_TRUE(e);
            EXPECT_EQ(e->status(), row.status);
            EXPECT_EQ(e->error(), row.error);
            // Just one row sends a reason, the one with 403; in the others it must stay empty
            // rather than become an empty text.
            if (row.status == 403)
                EXPECT_EQ(e->reason(), std::optional<QString>("admins_only"));
            else
                EXPECT_FALSE(e->reason());
            continue;
        }
        const auto e = route == kConfigRoute ? apiFailure(client->groupCallsOn())
                                             : apiFailure(client->iceServers());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status(), row.status);
        EXPECT_EQ(e->error(), row.error);
    }
}

TEST_F(CallsServer, NoAnswerWithinTenSecondsIsANetworkFailure) {
    // Only the client's timers follow this clock. The server and the proxy are not given it.
    kit::ManualClock clock{SystemClock().now()};
    const QString room = group(aliceToken, {bob});
    struct Row {
        const char* route;
        // Wraps calls with different results as tasks without one, so that one loop can run them.
        // The closures live in the table and so outlast the tasks made from them.
        std::function<QCoro::Task<void>(HttpCallsApi&)> call;
    } rows[] = {
        {kConfigRoute, [](HttpCallsApi& a) -> QCoro::Task<void> { co_await a.groupCallsOn(); }},
        {kTurnRoute, [](HttpCallsApi& a) -> QCoro::Task<void> { co_await a.iceServers(); }},
        {kSfuRoute,
         [room](HttpCallsApi& a) -> QCoro::Task<void> { co_await a.sfuToken(kCallUuid, room); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.route);
        // The server holds its answer back for 30 s of real time, so it cannot arrive before the
        // client's own limit, which the test reaches by moving the clock.
        fault(Json{{"route", row.route}, {"delay_ms", 30000}});
        auto client = api(aliceToken, &clock);
        bool done = false;
        // Begins at -1 because 0 is the expected result: a call that wrongly succeeded would leave
        // -1 behind.
        int status = -1;
        QString error;
        // The closure is a named local because the coroutine goes on using its captures after it
        // first suspends; a temporary one would be gone by then.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await row.call(*client);
            } catch (const ApiError& e) {
                status = e.status();
                error = e.error();
            } catch (const SfuRefused& e) {
                status = e.status();
                error = e.error();
            }
            done = true;
        };
        auto task = run();
        // Lets the request start and its timer be set. If the clock moved first, the ten seconds
        // would be counted from the later time.
        kit::spin();
        clock.advance(9900ms);
        kit::spin();
        EXPECT_FALSE(done) << "still within the limit";
        // 9.9 s and 0.2 s make 10.1 s, just past the limit of 10 s, while the check before it was
        // made just short of it.
        clock.advance(200ms);
        // The failure reaches the coroutine through the event loop, so the test waits for it
        // instead of checking at once.
        ASSERT_TRUE(kit::eventually([&] { return done; }));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(error, "network");
        kit::await(std::move(task));
    }
}

TEST_F(CallsServer, WithoutATokenTurnAndRoomTokensAskNothing) {
    // Starts from an empty record, so that an empty one at the end proves that neither call sent
    // anything.
    proxy->clearRequests();
    const auto turn = apiFailure(api(std::nullopt)->iceServers());
    ASSERT_TRUE(turn);
    // No server was asked, so this 401 comes from the client itself.
    EXPECT_EQ(turn->status(), 401);
    EXPECT_EQ(turn->error(), "unauthorized");
    // "c" is not a conversation on the server, which does not matter because the missing token is
    // noticed first.
    const auto room = sfuFailure(api(std::nullopt)->sfuToken(kCallUuid, "c"));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->text(), "SfuRefused(401, unauthorized)");
    EXPECT_TRUE(proxy->requests().isEmpty());
}

TEST_F(CallsServer, TurnCredentialsFollowTheSharedSecretScheme) {
    // Taken before the request, so the expiry can be at most a little later than this time plus
    // the 600 s lifetime.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QList<IceServer> servers = kit::await(api(aliceToken)->iceServers());
    ASSERT_EQ(servers.size(), 1);
    const IceServer& s = servers[0];
    // The server adds the transport to the address it was started with.
    EXPECT_EQ(s.urls, QStringList{"turn:127.0.0.1:3478?transport=udp"});
    ASSERT_TRUE(s.username && s.credential);
    // The username is the expiry time in seconds, a colon and the account id. Two parts also mean
    // that the id itself has no colon.
    const QStringList parts = s.username->split(':');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1], alice);
    EXPECT_NEAR(parts[0].toLongLong(), before + 600, 5);
    // The credential is the base64 of an HMAC-SHA1 over the username, keyed with the shared
    // secret. Qt's function takes the message first and the key second.
    EXPECT_EQ(*s.credential, QMessageAuthenticationCode::hash(
                                 s.username->toUtf8(), "s3cret-for-turn", QCryptographicHash::Sha1)
                                 .toBase64());
    EXPECT_EQ(proxy->requests().last().body, "") << "no body";
    EXPECT_FALSE(server.log().contains("s3cret-for-turn")) << "the secret is never printed";

    // A body is refused; the server with no TURN configured answers 503.
    const auto withBody = server.request("POST", "/v1/calls/turn-credentials", "{}",
                                         {{"authorization", "Bearer " + aliceToken.toUtf8()}});
    EXPECT_EQ(withBody.status, 400);
    // TURN is set up by start arguments, so the case without it needs a second server, with its
    // own proxy, account and token.
    kit::DevServerProcess bare;
    ASSERT_TRUE(bare.ok());
    kit::RecordingProxy bareProxy(bare.port());
    const QString dave = bare.fixtureAccount("+15550107009");
    const QString daveToken =
        QString::fromStdString(bare.phoneSession(dave)["access_token"].get<std::string>());
    HttpCallsApi bareApi(bareProxy.url(), callsToken(daveToken), timers);
    const auto none = apiFailure(bareApi.iceServers());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status(), 503);
    EXPECT_EQ(none->error(), "turn_unavailable");
}

TEST_F(CallsServer, TurnAnswersOfAnotherShapeAreTypeErrors) {
    // In order: urls as one text, urls holding a number, a username that is a number, an array in
    // place of the object, and a body that is not JSON. All end in the same exception.
    for (const char* body :
         {R"({"urls":"turn:x","username":"u","credential":"c"})",
          R"({"urls":[1],"username":"u","credential":"c"})",
          R"({"urls":["turn:x"],"username":5,"credential":"c"})", R"([])", "nope"}) {
        fault(Json{{"route", kTurnRoute}, {"status", 200}, {"raw_body", rawB64(body)}});
        EXPECT_THROW(kit::await(api(aliceToken)->iceServers()), JsonFormatError) << body;
    }
    // Null differs from a wrong type: it is accepted and leaves the username unset, whereas the
    // number 5 above was an error.
    fault(Json{{"route", kTurnRoute},
               {"status", 200},
               {"raw_body", rawB64(R"({"urls":["turn:x"],"username":null,"credential":null})")}});
    const QList<IceServer> servers = kit::await(api(aliceToken)->iceServers());
    ASSERT_EQ(servers.size(), 1);
    EXPECT_FALSE(servers[0].username);
}

// Reads the middle part of a token made of header, claims and signature, without checking the
// signature. With any other number of parts it gives JSON null, which the caller's is_object check
// catches.
Json tokenClaims(const QString& token) {
    const QStringList parts = token.split('.');
    if (parts.size() != 3)
        return nullptr;
    const QByteArray claims = QByteArray::fromBase64(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return parseObjectLenient(claims);
}

TEST_F(CallsServer, RoomTokensNameTheCallerAndTheRoomAndAreSignedWithTheRoomKey) {
    const QString room = group(aliceToken, {bob});
    setGroupCalls(alice, true);
    setGroupCalls(bob, true);
    // The token and the device id are taken from one session, because the claims name the device
    // of the session that asks.
    const Json alicesSession = server.phoneSession(alice);
    const QString device = QString::fromStdString(alicesSession["device_id"].get<std::string>());
    auto client = api(QString::fromStdString(alicesSession["access_token"].get<std::string>()));
    const SfuToken t = kit::await(client->sfuToken(kCallUuid, room));
    EXPECT_EQ(t.url, "wss://sfu.varnok.invalid");
    const Json claims = tokenClaims(t.token);
    ASSERT_TRUE(claims.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : claims.items())
        keys.push_back(k);
    // The order is compared too, so this relies on Json keeping keys as they were parsed; sorted
    // by name, "exp" would come first.
    EXPECT_EQ(keys, (std::vector<std::string>{"iss", "sub", "room", "iat", "exp"}));
    EXPECT_EQ(claims["iss"], "varnok-calls");
    // The identity joins account and device, so two devices of one account would be told apart in
    // the room.
    EXPECT_EQ(claims["sub"], (alice + ":" + device).toStdString());
    // The room is named by conversation and call together, so everyone asking for the same pair
    // lands in the same room.
    EXPECT_EQ(claims["room"], (room + "/" + kCallUuid).toStdString());
    // Both times come from the token, so the lifetime of 600 s is exact and does not depend on how
    // long the request took.
    EXPECT_EQ(claims["exp"].get<int64_t>() - claims["iat"].get<int64_t>(), 600);

    const Json key = server.dev("GET", "/dev/calls/room-key");
    const QByteArray roomKey =
        QByteArray::fromBase64(QByteArray::fromStdString(key["key"].get<std::string>()));
    ASSERT_EQ(roomKey.size(), 32);
    const QStringList parts = t.token.split('.');
    // The signature is an HMAC-SHA256 over the first two parts as they were sent, still encoded,
    // with the dot between them. Encoding the claims again could give other bytes.
    const QByteArray mac = QMessageAuthenticationCode::hash((parts[0] + "." + parts[1]).toLatin1(),
                                                            roomKey, QCryptographicHash::Sha256);
    EXPECT_EQ(parts[2].toLatin1(),
              mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_FALSE(server.log().contains(QString::fromStdString(key["key"].get<std::string>())));

    // Bob joins the same call: the same room, his own identity.
    const SfuToken joined = kit::await(api(bobToken)->sfuToken(kCallUuid, room));
    EXPECT_EQ(tokenClaims(joined.token)["room"], claims["room"]);
}

TEST_F(CallsServer, RoomTokenRefusalsTellNoMoreThanTheCallerMayKnow) {
    const QString room = group(aliceToken, {bob});
    const QString strangers = group(carolToken, {});
    const QString direct =
        conversation(aliceToken, Json{{"kind", "direct"}, {"peer_account_id", bob.toStdString()}});
    // With every switch on, a refusal in the first rows cannot come from the switch.
    for (const QString& a : {alice, bob, carol})
        setGroupCalls(a, true);
    // A call id becomes bound to the conversation it is first used in, so the cases that bind one
    // use ids of their own.
    const char* other = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
    const char* third = "2b3c4d5e-6f70-4b8c-9d0e-1f2a3b4c5d6e";
    struct Row {
        const char* name;
        // Runs just before the row's request, and what it changes stays for the rows after it. The
        // order of the table therefore matters.
        std::function<void()> before;
        QString token;
        // Has to be a lower-case uuid of version 4: "1d5e" in place of "4d5e" makes it version 1
        // and is refused with 400.
        QString callId;
        QString conversation;
        int status;
        const char* error;
        std::optional<QString> reason;
    };
    // A stranger's conversation and one that does not exist give the same answer, 404 with
    // "not_member", so the caller cannot learn which conversations exist.
    const Row rows[] = {
        {"a stranger's conversation", {}, aliceToken, kCallUuid, strangers, 404, "not_member", {}},
        {"an unknown conversation", {}, aliceToken, kCallUuid, "no-such", 404, "not_member", {}},
        {"a direct conversation", {}, aliceToken, kCallUuid, direct, 403, "calls_not_allowed", {}},
        {"the account's switch is off",
         [&] { setGroupCalls(bob, false); },
         bobToken,
         kCallUuid,
         room,
         403,
         "group_calls_off",
         {}},
        {"an upper-case call id",
         {},
         aliceToken,
         QString(kCallUuid).toUpper(),
         room,
         400,
         "bad_request",
         {}},
        {"a call id that is no uuid v4",
         {},
         aliceToken,
         "0f8e2a64-1b3c-1d5e-9f60-718293a4b5c6",
         room,
         400,
         "bad_request",
         {}},
        {"a new call in an admins-only group by a member",
         [&] {
             // Undoes the earlier row that turned bob's switch off; otherwise he would be refused
             // with "group_calls_off" and the group's own setting would not be tested.
             setGroupCalls(bob, true);
             const auto r =
                 server.request("PATCH", QString("/v1/conversations/%1/settings").arg(room),
                                R"({"group_calls":"admins"})",
                                {{"authorization", "Bearer " + aliceToken.toUtf8()},
                                 {"content-type", "application/json"}});
             // Accepts any 2xx status. A failure here leaves only the lambda, and the row's
             // request is still made.
             ASSERT_EQ(r.status / 100, 2) << r.body.toStdString();
         },
         bobToken, other, room, 403, "calls_not_allowed", QString("admins_only")},
        {"the call id is bound to another conversation",
         [&] { kit::await(api(carolToken)->sfuToken(third, strangers)); },
         aliceToken,
         third,
         room,
         409,
         "call_id_in_use",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.before)
            row.before();
        const auto e = sfuFailure(api(row.token)->sfuToken(row.callId, row.conversation));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status(), row.status);
        EXPECT_EQ(e->error(), row.error);
        EXPECT_EQ(e->reason(), row.reason);
    }
    // In the admins-only group the admin starts the call, and then the member may join it.
    kit::await(api(aliceToken)->sfuToken(other, room));
    // The table refused bob with this same id when the call was new. Now that alice has started
    // it, the rule on who may start a call no longer stops him.
    EXPECT_NO_THROW(kit::await(api(bobToken)->sfuToken(other, room)));
    // Unknown keys in the body are refused.
    const auto extra = server.request(
        "POST", QString("/v1/calls/%1/sfu-token").arg(kCallUuid),
        QByteArray::fromStdString(Json{{"conversation_id", room.toStdString()}, {"x", 1}}.dump()),
        {{"authorization", "Bearer " + aliceToken.toUtf8()}, {"content-type", "application/json"}});
    // The conversation id is a good one, so the extra key "x" is what makes the request bad.
    EXPECT_EQ(extra.status, 400);
}

TEST_F(CallsServer, ACallIdIsOnePercentEncodedPathSegment) {
    proxy->clearRequests();
    const auto e = sfuFailure(api(aliceToken)->sfuToken("a b/c?d", "conv"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status(), 400);
    ASSERT_FALSE(proxy->requests().isEmpty());
    const kit::RecordedRequest sent = proxy->requests().last();
    // The space, the slash and the question mark become %20, %2F and %3F. Left as they are, the
    // slash would begin another path segment and the question mark a query.
    EXPECT_EQ(sent.target, "/v1/calls/a%20b%2Fc%3Fd/sfu-token");
    EXPECT_EQ(sent.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(sent.body, R"({"conversation_id":"conv"})");
}

TEST(SfuRefusedText, NamesTheReasonOnlyWhenThereIsOne) {
    EXPECT_EQ(SfuRefused(403, "calls_not_allowed", QString("admins_only")).text(),
              "SfuRefused(403, calls_not_allowed, admins_only)");
    EXPECT_EQ(SfuRefused(0, "network").text(), "SfuRefused(0, network)");
}

} // namespace
