/*
 * Runs IdentityApi against a local recording proxy and checks both directions of a call: the
 * request that leaves, and the value or exception the canned reply turns into. A test first sets
 * the proxy's catch-all answer, then runs the call to its end with kit::await, then looks at the
 * result or at the recorded request. One large table covers the normal replies, and the tests
 * after it cover expiry times, refusals reported as ApiError, empty bodies and replies that end in
 * JsonFormatError. The final test parses link codes and needs neither proxy nor clock.
 */
#include "api/api_error.h"
#include "api/identity_api.h"
#include "kit/await.h"
#include "kit/co_assert.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <functional>
#include <gtest/gtest.h>

// gtest's ASSERT_* return from the function, which a coroutine cannot do.

namespace {

using namespace std::chrono_literals;

// The 900 here is repeated as 900s in SessionExpiryCountsFromTheClock, so the two must change
// together. The short values are also matched by the enroll, login and refresh rows.
const QByteArray kSessionReply =
    R"({"access_token":"at","refresh_token":"rt","account_id":"acc","device_id":"dev","expires_in":900})";
// The publicKey object sits two levels down. The rows that use this reply expect the API to unwrap
// it, so that only {"rp":"x"} is left.
const QByteArray kCeremonyReply = R"({"ceremony_id":"c1","options":{"publicKey":{"rp":"x"}}})";

// gtest builds a new fixture for each test, so answers, recorded requests and clock movement do
// not carry over from one test to the next.
struct IdentityFixture : ::testing::Test {
    SystemTimers timers;
    kit::ManualClock clock;
    kit::RecordingProxy proxy;
    // Must stay below proxy, clock and timers: members are initialised in the order they are
    // declared, and this one is built from the other three. It is also destroyed before them.
    IdentityApi api{proxy.url(), clock, timers};

    // Replaces the current answer instead of adding to it. Tests call this several times in one
    // body, and the old rules are cleared so that just the newest reply can match.
    void answer(int status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {}) {
        proxy.clearRules();
        proxy.answer(kit::RecordingProxy::any(),
                     kit::ProxyAnswer{status, std::move(body), std::move(headers)});
    }

    // Runs a call that is expected to be refused and hands back its error for inspection. A value
    // the task yields is dropped. An exception of another type is not caught here and fails the
    // test through gtest.
    template <typename T> ApiError apiErrorOf(QCoro::Task<T> task) {
        try {
            kit::await(std::move(task));
        } catch (const ApiError& e) {
            // Returned by value, because the caught exception does not outlive its handler.
            return e;
        }
        // ADD_FAILURE records the failure without returning, which the fatal macros could not do
        // in a function that returns a value. The status of -1 below then fails the caller's own
        // checks as well.
        ADD_FAILURE() << "no ApiError";
        return ApiError(-1, "none");
    }
};

using IdentityWireTest = IdentityFixture;

// One row per operation: what leaves the device, byte for byte, and what the reply reads into.
TEST_F(IdentityWireTest, EveryOperationSendsItsMethodTargetAndBody) {
    // The expected body is compared as bytes, so key order and spacing are part of the
    // expectation, not just the JSON content.
    struct Row {
        const char* name;
        // The result is checked inside the coroutine. That lets operations with different result
        // types share one function type. The closure has to outlive the running coroutine, which
        // reads its captures through it; the rows array guarantees that.
        std::function<QCoro::Task<void>(IdentityApi&)> call;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        // True means the header must be exactly "Bearer tok", so such a row has to pass "tok" as
        // its token. False means that no authorization header may be sent at all.
        bool bearer;
        int status;
        QByteArray reply;
    };
    // Copied into the two closures that finish a passkey ceremony. Both expect it to appear
    // unchanged under the "credential" key.
    const Json credential = Json::parse(R"({"id":"cred","response":{"a":1}})");
    const Row rows[] = {
        {"startPhone",
         [](IdentityApi& a) -> QCoro::Task<void> {
             // The reply's plain number is read as seconds: 30 becomes 30s.
             const auto r = co_await a.startPhone("+15550100", "sms");
             EXPECT_EQ(r.verificationId, "v1");
             EXPECT_EQ(r.resendAfter, 30s);
         },
         "POST", "/v1/auth/phone/start", R"({"phone":"+15550100","channel":"sms"})", false, 202,
         R"({"verification_id":"v1","resend_after":30})"},
        {"startBetaEmail",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_EQ((co_await a.startBetaEmail("a@b.c")).verificationId, "v2");
         },
         "POST", "/v1/auth/beta-email/start", R"({"email":"a@b.c"})", false, 202,
         R"({"verification_id":"v2","resend_after":0})"},
        {"verifyPhone",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto r = co_await a.verifyPhone("v1", "123456");
             EXPECT_EQ(r.phoneProof, "pp");
             EXPECT_TRUE(r.accountExists);
         },
         "POST", "/v1/auth/phone/verify", R"({"verification_id":"v1","code":"123456"})", false, 200,
         R"({"phone_proof":"pp","account_exists":true})"},
        {"createAccount March",
         [](IdentityApi& a) -> QCoro::Task<void> {
             // The month is padded to two digits, so 1990 and 3 become "1990-03". The November row
             // is the counterpart: 11 must go out without a further zero.
             EXPECT_EQ((co_await a.createAccount("pp", "SE", 1990, 3)).enrollmentToken, "et");
         },
         "POST", "/v1/accounts", R"({"phone_proof":"pp","country":"SE","birth_month":"1990-03"})",
         false, 201, R"({"enrollment_token":"et","account_id":"acc","age_band":"adult"})"},
        {"createAccount November",
         [](IdentityApi& a) -> QCoro::Task<void> {
             co_await a.createAccount("pp", "SE", 1990, 11);
         },
         "POST", "/v1/accounts", R"({"phone_proof":"pp","country":"SE","birth_month":"1990-11"})",
         false, 201, R"({"enrollment_token":"et","account_id":"acc","age_band":"adult"})"},
        {"enrollDevice",
         [](IdentityApi& a) -> QCoro::Task<void> {
             // The arguments are not in the order of the body: the device name comes first in the
             // call but second in the JSON, after the enrollment token.
             const Session s = co_await a.enrollDevice("PC", "et", "pk", "sg");
             EXPECT_EQ(s.accessToken, "at");
             EXPECT_EQ(s.deviceId, "dev");
         },
         "POST", "/v1/devices/enroll",
         R"({"enrollment_token":"et","device_name":"PC","public_key":"pk","signature":"sg"})",
         false, 201, kSessionReply},
        {"deviceLoginBegin",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto c = co_await a.deviceLoginBegin("dev");
             EXPECT_EQ(c.challengeId, "ch");
             // The challenge is base64url without padding. "-_8" stands for the six-bit values 62,
             // 63 and 60, which join to the bytes fb ff. Both characters that differ from ordinary
             // base64 are used on purpose.
             EXPECT_EQ(c.challenge, QByteArray("\xfb\xff", 2));
         },
         "POST", "/v1/auth/device/begin", R"({"device_id":"dev"})", false, 200,
         R"({"challenge_id":"ch","challenge":"-_8"})"},
        {"deviceLoginFinish",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_EQ((co_await a.deviceLoginFinish("ch", "sg")).refreshToken, "rt");
         },
         "POST", "/v1/auth/device/finish", R"({"challenge_id":"ch","signature":"sg"})", false, 200,
         kSessionReply},
        {"loginBegin",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto c = co_await a.loginBegin();
             EXPECT_EQ(c.ceremonyId, "c1");
             EXPECT_EQ(dumpCompact(c.publicKey), R"({"rp":"x"})");
         },
         "POST", "/v1/auth/passkey/begin", "{}", false, 200, kCeremonyReply},
        {"loginFinish",
         [credential](IdentityApi& a) -> QCoro::Task<void> {
             // The credential is a parsed object and goes into the body as nested JSON, not as a
             // quoted string.
             EXPECT_EQ((co_await a.loginFinish("c1", credential)).accountId, "acc");
         },
         "POST", "/v1/auth/passkey/finish",
         R"({"ceremony_id":"c1","credential":{"id":"cred","response":{"a":1}}})", false, 200,
         kSessionReply},
        {"refresh",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_EQ((co_await a.refresh("rt0")).accessToken, "at");
         },
         "POST", "/v1/auth/refresh", R"({"refresh_token":"rt0"})", false, 200, kSessionReply},
        {"logout", [](IdentityApi& a) -> QCoro::Task<void> { co_await a.logout("tok"); }, "POST",
         "/v1/auth/logout", "", true, 204, ""},
        {"recover",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const QStringList proofs{"p1", "p2"};
             const auto r = co_await a.recover(proofs);
             // A status of "pending" reads as not ready and comes with a recovery token, a time
             // and the factors on offer. The next row shows the "ready" form.
             EXPECT_FALSE(r.ready);
             EXPECT_EQ(r.recoveryToken, QStringLiteral("rt"));
             EXPECT_EQ(r.factors, QStringList({"authenticator"}));
             CO_ASSERT_TRUE(r.readyAt.has_value());
         },
         "POST", "/v1/auth/recover", R"({"phone_proofs":["p1","p2"]})", false, 200,
         R"({"status":"pending","recovery_token":"rt","ready_at":"2026-02-01T00:00:00Z","factors":["authenticator"]})"},
        {"recoverWithAuthenticator",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto r = co_await a.recoverWithAuthenticator("rt", "654321");
             EXPECT_TRUE(r.ready);
             EXPECT_EQ(r.enrollmentToken, QStringLiteral("et"));
             // Keys that are absent from the reply read as no value or as an empty list. They do
             // not cause a format error.
             EXPECT_FALSE(r.readyAt.has_value());
             EXPECT_TRUE(r.factors.isEmpty());
         },
         "POST", "/v1/auth/recover/authenticator", R"({"recovery_token":"rt","code":"654321"})",
         false, 200, R"({"status":"ready","enrollment_token":"et"})"},
        {"linkBegin",
         [](IdentityApi& a) -> QCoro::Task<void> {
             // The explicit length is needed because the third byte is zero and would end a plain
             // C string. The four bytes are encoded as given, not hashed by the call: fb ff 00 01
             // becomes "-_8AAQ" in unpadded base64url.
             const auto l = co_await a.linkBegin("PC", QByteArray("\xfb\xff\x00\x01", 4));
             EXPECT_EQ(l.linkId, "l1");
             EXPECT_EQ(l.pollToken, "pt");
             // The reply names no expires_in, so this is the default of 180 seconds.
             // LinkExpiryIsTruncatedToWholeSeconds covers replies that do give one.
             EXPECT_EQ(l.expiresIn, 180s);
         },
         "POST", "/v1/devices/link/begin",
         R"({"device_name":"PC","platform":"windows","key_sha256":"-_8AAQ"})", false, 200,
         R"({"link_id":"l1","poll_token":"pt"})"},
        {"linkPoll",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_EQ(co_await a.linkPoll("l1", "pt"), QStringLiteral("et"));
         },
         "POST", "/v1/devices/link/poll", R"({"link_id":"l1","poll_token":"pt"})", false, 200,
         R"({"enrollment_token":"et"})"},
        {"me",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_EQ(dumpCompact(co_await a.me("tok")), R"({"username":"u"})");
         },
         "GET", "/v1/me", "", true, 200, R"({"username":"u"})"},
        {"deleteAccount",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto at = co_await a.deleteAccount("tok");
             CO_ASSERT_TRUE(at.has_value());
             // The time in the reply ends in Z, yet the value read from it must not be flagged as
             // UTC. The recoveries row checks the same for its ready_at.
             EXPECT_FALSE(at->isUtc);
         },
         "DELETE", "/v1/me", "", true, 202, R"({"delete_after":"2026-02-01T00:00:00Z"})"},
        {"setUsername",
         [](IdentityApi& a) -> QCoro::Task<void> {
             // The result is the name the server answers with, not the one sent: "Name" goes out
             // and "name" comes back.
             EXPECT_EQ(co_await a.setUsername("tok", "Name"), "name");
         },
         "PUT", "/v1/me/username", R"({"username":"Name"})", true, 200, R"({"username":"name"})"},
        {"lookupUsername",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_EQ(co_await a.lookupUsername("tok", "bob"), QStringLiteral("acc2"));
         },
         "POST", "/v1/usernames/lookup", R"({"username":"bob"})", true, 200,
         R"({"account_id":"acc2"})"},
        {"discoverContacts",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const QStringList numbers{"+46701", "+46702"};
             const auto found = co_await a.discoverContacts("tok", "SE", numbers);
             // The size is checked before the elements are read. When it is wrong the coroutine
             // ends here and does not index past the list.
             CO_ASSERT_EQ(found.size(), 2);
             EXPECT_EQ(found[0].accountId, "a1");
             EXPECT_EQ(found[0].numbers, QStringList({"+46701"}));
             EXPECT_EQ(found[0].proof, QStringLiteral("pf"));
             // The second entry has no proof key. That is allowed and gives an empty optional.
             EXPECT_FALSE(found[1].proof.has_value());
         },
         "POST", "/v1/contacts/discover", R"({"region":"SE","numbers":["+46701","+46702"]})", true,
         200,
         R"({"found":[{"account_id":"a1","numbers":["+46701"],"proof":"pf"},{"account_id":"a2","numbers":["+46702"]}]})"},
        {"setFindable",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_FALSE(co_await a.setFindable("tok", false));
         },
         "PUT", "/v1/me/findable", R"({"findable":false})", true, 200, R"({"findable":false})"},
        {"protection",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto p = co_await a.protection("tok");
             EXPECT_EQ(p.passkeys, 2);
             EXPECT_TRUE(p.authenticator);
             // The reply holds the string "yes" where a boolean belongs. This field is read
             // leniently: anything but a real true counts as false here, and the call does not
             // fail.
             EXPECT_FALSE(p.emailAvailable);
         },
         "GET", "/v1/me/protection", "", true, 200,
         R"({"passkeys":2,"authenticator":true,"email_available":"yes","email":"x"})"},
        {"addPasskeyBegin",
         [](IdentityApi& a) -> QCoro::Task<void> {
             EXPECT_EQ((co_await a.addPasskeyBegin("tok")).ceremonyId, "c1");
         },
         "POST", "/v1/me/passkeys/begin", "{}", true, 200, kCeremonyReply},
        {"addPasskeyFinish",
         [credential](IdentityApi& a) -> QCoro::Task<void> {
             co_await a.addPasskeyFinish("tok", "c1", credential);
         },
         "POST", "/v1/me/passkeys/finish",
         R"({"ceremony_id":"c1","credential":{"id":"cred","response":{"a":1}}})", true, 204, ""},
        {"authenticatorSetup",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto s = co_await a.authenticatorSetup("tok");
             EXPECT_EQ(s.secret, "S");
             EXPECT_EQ(s.uri, "otpauth://x");
         },
         "POST", "/v1/me/authenticator/setup", "{}", true, 200,
         R"({"secret":"S","uri":"otpauth://x"})"},
        {"authenticatorConfirm",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.authenticatorConfirm("tok", "1"); },
         "POST", "/v1/me/authenticator/confirm", R"({"code":"1"})", true, 204, ""},
        {"authenticatorDisable",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.authenticatorDisable("tok", "2"); },
         "POST", "/v1/me/authenticator/disable", R"({"code":"2"})", true, 204, ""},
        {"recoveries",
         [](IdentityApi& a) -> QCoro::Task<void> {
             const auto list = co_await a.recoveries("tok");
             CO_ASSERT_EQ(list.size(), 2);
             EXPECT_EQ(list[0].id, "r1");
             CO_ASSERT_TRUE(list[0].readyAt.has_value());
             EXPECT_FALSE(list[0].readyAt->isUtc);
             // "soon" is no date, but the entry stays in the list without a time. The recover
             // operation is stricter: there an unparsable ready_at fails the whole reply.
             EXPECT_FALSE(list[1].readyAt.has_value());
         },
         "GET", "/v1/me/recoveries", "", true, 200,
         R"({"recoveries":[{"id":"r1","ready_at":"2026-02-01T00:00:00Z","created_at":"x"},{"id":"r2","ready_at":"soon"}]})"},
        {"cancelRecovery",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.cancelRecovery("tok", "r/1"); },
         "POST", "/v1/me/recoveries/r%2F1/cancel", "", true, 204, ""},
        {"devices",
         [](IdentityApi& a) -> QCoro::
                                Task<void> {
                                    const auto list = co_await a.devices("tok");
                                    CO_ASSERT_EQ(list.size(), 2);
                                    // Derived from the kind: "linked" gives true, and the
                                    // "primary" of the second device gives false.
                                    EXPECT_TRUE(list[0].linked);
                                    EXPECT_TRUE(list[0].current);
                                    EXPECT_EQ(list[0].platform, QStringLiteral("windows"));
                                    EXPECT_TRUE(list[0].createdAt.has_value());
                                    EXPECT_FALSE(list[1].linked);
                                    // The second device has no name and an unreadable created_at.
                                    // They become an empty string and no value, while a missing id
                                    // would fail the list, as the malformed-reply test shows.
                                    EXPECT_EQ(list[1].name, "");
                                    EXPECT_FALSE(list[1].createdAt.has_value());
                                },
         "GET", "/v1/me/devices", "", true, 200,
         R"({"devices":[{"id":"d1","name":"PC","created_at":"2026-01-01T00:00:00Z","current":true,"kind":"linked","platform":"windows"},{"id":"d2","kind":"primary","created_at":"bad"}]})"},
        {"revokeDevice",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.revokeDevice("tok", "d 2"); },
         "DELETE", "/v1/me/devices/d%202", "", true, 204, ""},
        {"linkPreview",
         [](IdentityApi& a) -> QCoro::
                                Task<void> {
                                    const auto p = co_await a.linkPreview("tok", "l1");
                                    EXPECT_EQ(p.deviceName, "PC");
                                    // The reply leaves the platform out, which reads as an empty
                                    // string.
                                    EXPECT_EQ(p.platform, "");
                                },
         "GET", "/v1/me/devices/link/l1", "", true, 200, R"({"device_name":"PC"})"},
        {"approveLink",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.approveLink("tok", "l?1"); }, "POST",
         "/v1/me/devices/link/l%3F1/approve", "", true, 204, ""},
    };
    // The same api and proxy serve the rows in turn, so what one row leaves behind has to be
    // cleared before the next one runs.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        answer(row.status, row.reply);
        // Setting an answer clears the rules, not the recorded requests. Without this call the
        // count below would include earlier rows and index 0 would be the first row's request.
        proxy.clearRequests();
        kit::await(row.call(api));
        // Exactly one request also shows that the call neither repeats itself nor sends something
        // extra. As a fatal check it ends the whole test, so later rows do not run, but it
        // protects the index on the next line.
        ASSERT_EQ(proxy.requests().size(), 1);
        const auto r = proxy.requests()[0];
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.target, row.target);
        EXPECT_EQ(r.body, row.body);
        // Expected even for GET and for calls with an empty body.
        EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));
        if (row.bearer)
            EXPECT_TRUE(r.header("authorization") == QByteArray("Bearer tok"));
        else
            EXPECT_FALSE(r.header("authorization").has_value());
    }
}

// expires_in is a duration, while Session holds a point in time. The sum must be taken from the
// injected clock.
TEST_F(IdentityWireTest, SessionExpiryCountsFromTheClock) {
    answer(200, kSessionReply);
    // Moves the clock off its starting point. An expiry counted from the start would come out 5
    // seconds too early.
    clock.advance(5s);
    const Session s = kit::await(api.refresh("rt"));
    // The manual clock stands still during the call, so now() here is the same instant that the
    // API read.
    EXPECT_EQ(s.accessExpiresAt, clock.now() + 900s);
}

using IdentityEdgeTest = IdentityFixture;

// A fraction is cut off, not rounded: 90.7 gives 90s. A session's expires_in is stricter, and a
// real number there is a format error.
TEST_F(IdentityEdgeTest, LinkExpiryIsTruncatedToWholeSeconds) {
    struct Case {
        QByteArray reply;
        std::chrono::seconds expiry;
    };
    const Case cases[] = {
        {R"({"link_id":"l","poll_token":"p"})", 180s},
        {R"({"link_id":"l","poll_token":"p","expires_in":90.7})", 90s},
        {R"({"link_id":"l","poll_token":"p","expires_in":120})", 120s},
    };
    for (const auto& c : cases) {
        answer(200, c.reply);
        EXPECT_EQ(kit::await(api.linkBegin("PC", "d")).expiresIn, c.expiry) << c.reply.data();
    }
}

// A 202 with an empty body means there is no token yet and gives an empty optional, not an error.
// The caller can then poll again with the same arguments, as the second half does.
TEST_F(IdentityEdgeTest, LinkPollWaitsWithoutAToken) {
    answer(202, "");
    EXPECT_FALSE(kit::await(api.linkPoll("l", "p")).has_value());
    answer(200, R"({"enrollment_token":"et"})");
    EXPECT_EQ(kit::await(api.linkPoll("l", "p")), QStringLiteral("et"));
}

// For a lookup, 404 is an answer: nobody has that name. Other refusals, such as 429 here, still
// throw.
TEST_F(IdentityEdgeTest, UnknownUsernameIsNoneButOtherRefusalsFail) {
    answer(404, R"({"error":"not_found"})");
    EXPECT_FALSE(kit::await(api.lookupUsername("tok", "nobody")).has_value());
    answer(429, R"({"error":"rate_limited"})", {{"Retry-After", "12"}});
    const ApiError e = apiErrorOf(api.lookupUsername("tok", "x"));
    EXPECT_EQ(e.status(), 429);
    EXPECT_EQ(e.error(), "rate_limited");
    // The wait comes from the Retry-After header, read as seconds.
    EXPECT_EQ(e.wait(), 12s);
}

TEST_F(IdentityEdgeTest, ConflictIsAnOrdinaryRefusal) {
    answer(409, R"({"error":"username_taken"})", {{"Retry-After", "5"}});
    const ApiError e = apiErrorOf(api.setUsername("tok", "x"));
    EXPECT_EQ(e.status(), 409);
    // The error text is taken from the "error" key of the reply's body.
    EXPECT_EQ(e.error(), "username_taken");
}

TEST_F(IdentityEdgeTest, UnacceptedSuccessStatusIsARefusal) {
    // createAccount accepts 201 only.
    answer(200, R"({"enrollment_token":"et","account_id":"a","age_band":"adult"})");
    const ApiError e = apiErrorOf(api.createAccount("pp", "SE", 1990, 1));
    EXPECT_EQ(e.status(), 200);
    // The body has no "error" key, so this fixed word stands in for it.
    EXPECT_EQ(e.error(), "unexpected");
}

// With an accepted status, an empty body is read as {}. Optional fields then come out empty and
// lists have no elements.
TEST_F(IdentityEdgeTest, EmptyAcceptedBodiesReadAsEmptyObjects) {
    answer(202, "");
    EXPECT_FALSE(kit::await(api.deleteAccount("tok")).has_value());
    answer(200, "");
    EXPECT_EQ(kit::await(api.me("tok")), Json::object());
    EXPECT_TRUE(kit::await(api.discoverContacts("tok", "SE", {})).isEmpty());
    // Text that is not JSON at all is treated like an empty body. Valid JSON of the wrong shape is
    // not: "[1]" fails in the next test.
    answer(200, "not json");
    EXPECT_TRUE(kit::await(api.devices("tok")).isEmpty());
}

TEST_F(IdentityEdgeTest, MalformedAcceptedRepliesFailWithAFormatError) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(IdentityApi&)> call;
        QByteArray reply;
        // Rows that leave this out get 200. A row for an operation with another success status has
        // to name it, or the call would end in an ApiError before the body is examined.
        int status = 200;
    };
    // The values are close misses. 12.0 is a whole number but written as a real, and "a+b/" is
    // ordinary base64 but not base64url. In the device list the first entry is good, and the
    // second one still fails the whole list.
    const Case cases[] = {
        {"no object", [](IdentityApi& a) -> QCoro::Task<void> { co_await a.me("t"); }, "[1]"},
        {"integer as real",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.startPhone("p", "sms"); },
         R"({"verification_id":"v","resend_after":12.0})", 202},
        {"missing required key",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.verifyPhone("v", "c"); },
         R"({"phone_proof":"pp"})"},
        {"account without age band",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.createAccount("p", "SE", 1990, 1); },
         R"({"enrollment_token":"et","account_id":"a"})", 201},
        {"challenge not base64url",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.deviceLoginBegin("d"); },
         R"({"challenge_id":"c","challenge":"a+b/"})"},
        {"unparsable ready_at", [](IdentityApi& a) -> QCoro::Task<void> { co_await a.recover({}); },
         R"({"status":"ready","ready_at":"tomorrow"})"},
        {"session expiry as real",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.refresh("r"); },
         R"({"access_token":"a","refresh_token":"r","account_id":"c","device_id":"d","expires_in":9.5})"},
        {"one bad device fails the list",
         [](IdentityApi& a) -> QCoro::Task<void> { co_await a.devices("t"); },
         R"({"devices":[{"id":"d1"},{"name":"no id"}]})"},
    };
    for (const auto& c : cases) {
        answer(c.status, c.reply);
        // An exception of another type, ApiError included, fails the case. The check is not fatal,
        // so the remaining cases still run.
        EXPECT_THROW(kit::await(c.call(api)), JsonFormatError) << c.name;
    }
}

TEST(LinkCodeTest, OnlyVersionOneCodesWithAUuidRead) {
    struct Case {
        const char* text;
        // Empty when the code has to be rejected.
        std::optional<QString> id;
    };
    const QString id = QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    // Outer spaces and letter case do not matter, and the id comes back in lower case. Further
    // parts after the id are ignored. The id itself must match exactly: one digit too many, or a
    // line break before the next colon, rejects the code.
    const Case cases[] = {
        {"varnok-link:1:0a1b2c3d-4e5f-6789-abcd-ef0123456789", id},
        {"  VARNOK-LINK:1:0A1B2C3D-4E5F-6789-ABCD-EF0123456789  ", id},
        {"varnok-link:1:0a1b2c3d-4e5f-6789-abcd-ef0123456789:extra", id},
        {"varnok-link:2:0a1b2c3d-4e5f-6789-abcd-ef0123456789", {}},
        {"varnok-link:1:not-a-uuid", {}},
        {"varnok-link:1", {}},
        {"other:1:0a1b2c3d-4e5f-6789-abcd-ef0123456789", {}},
        {"varnok-link:1:0a1b2c3d-4e5f-6789-abcd-ef0123456789\n:x", {}},
        {"varnok-link:1:0a1b2c3d-4e5f-6789-abcd-ef01234567890", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLinkCode(QString::fromUtf8(c.text)), c.id) << c.text;
}

} // namespace
