/*
 * Runs the business HTTP client against loopback servers, then feeds its JSON readers and the seat
 * code parser literal input. A fixture test sets an answer, awaits a call and checks the recorded
 * request, the result or the exception. Identity and messaging have separate servers, so a request
 * sent to the wrong one shows. Some odd fields fall back to a default while others throw
 * JsonFormatError, and the tables pin which is which; a refusal by status arrives as ApiError.
 */
#include "api/api_error.h"
#include "business/business_api.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/printers.h"
#include "kit/recording_proxy.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

// Runs the task to its end and hands back a copy of its ApiError. Another exception type passes
// through to the test. If the call succeeds, the failure is recorded and a placeholder with status
// -1 lets the caller carry on to its own checks.
template <typename T> ApiError apiErrorOf(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        return e;
    }
    ADD_FAILURE() << "the call did not fail with ApiError";
    return ApiError(-1, "none");
}

QCoro::Task<std::optional<QString>> token() {
    co_return QStringLiteral("tok");
}

// A missing token is nullopt, not an empty string.
QCoro::Task<std::optional<QString>> noToken() {
    co_return std::nullopt;
}

// Identity and messaging each behind their own loopback answerer.
struct BusinessApiTest : ::testing::Test {
    SystemTimers timers;
    RecordingProxy identity;
    RecordingProxy messaging;
    // Built from the members above, so it must stay declared after them; it is also destroyed
    // before them.
    HttpBusinessApi api{identity.url(), messaging.url(), token, timers};

    // The rule matches any request, so a wrong method or path is still answered. Tests that care
    // about those must look at the recorded request.
    void answer(RecordingProxy& server, int status, QByteArray body = "{}",
                QList<QPair<QByteArray, QByteArray>> headers = {}) {
        server.answer(RecordingProxy::any(),
                      ProxyAnswer{status, std::move(body), std::move(headers)});
    }
};

TEST_F(BusinessApiTest, EveryOperationSendsItsMethodPathTokenAndBody) {
    const QByteArray seat = R"({"id":"s/1","label":"Front","role":"admin"})";
    // Bytes of fb show which base64 is used: three of them give -_v7, with the URL-safe signs. 32
    // bytes make ten such groups, and the last two bytes give -_s with no padding, 43 characters
    // in all.
    const QByteArray digest(32, '\xfb');
    // Ids are percent-encoded as one path segment: a/b becomes a%2Fb, so its slash cannot split
    // the path. In the empty changeSeat row, absent values are left out of the body and not sent
    // as null. Only claimSeatLink goes without a token.
    const struct {
        const char* name;
        std::function<void()> call;
        RecordingProxy* server;
        int status;
        QByteArray reply;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        bool bearer;
    } cases[] = {
        {"me", [&] { kit::await(api.me()); }, &identity, 200, "{}", "GET", "/v1/me", "", true},
        {"seats", [&] { kit::await(api.seats()); }, &identity, 200, "{}", "GET",
         "/v1/business/seats", "", true},
        {"addSeat", [&] { kit::await(api.addSeat("Front desk", SeatRole::admin)); }, &identity, 201,
         seat, "POST", "/v1/business/seats", R"({"label":"Front desk","role":"admin"})", true},
        {"changeSeat", [&] { kit::await(api.changeSeat("a/b", "New", SeatRole::agent)); },
         &identity, 200, seat, "PATCH", "/v1/business/seats/a%2Fb",
         R"({"label":"New","role":"agent"})", true},
        {"changeSeat empty", [&] { kit::await(api.changeSeat("s1", std::nullopt, std::nullopt)); },
         &identity, 200, seat, "PATCH", "/v1/business/seats/s1", "{}", true},
        {"removeSeat", [&] { kit::await(api.removeSeat("s 1")); }, &identity, 200,
         R"({"removed_devices":["d1"]})", "DELETE", "/v1/business/seats/s%201", "", true},
        {"removeSeatDevice", [&] { kit::await(api.removeSeatDevice("s1", "d/2")); }, &identity, 204,
         "", "DELETE", "/v1/business/seats/s1/devices/d%2F2", "", true},
        {"createSeatLink", [&] { kit::await(api.createSeatLink("s1")); }, &identity, 201,
         R"({"link_id":"l","link_secret":"x"})", "POST", "/v1/business/seats/s1/links", "", true},
        {"claimSeatLink",
         [&] { kit::await(api.claimSeatLink("Desk PC", digest, "l-1", "linux", "sec")); },
         &identity, 200, R"({"account_id":"a","enrollment_token":"e"})", "POST",
         "/v1/business/seat-links/claim",
         R"({"link_id":"l-1","link_secret":"sec","device_name":"Desk PC","platform":"linux",)"
         R"("key_sha256":"-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s"})",
         false},
        {"audit", [&] { kit::await(api.audit()); }, &identity, 200, "{}", "GET",
         "/v1/business/audit", "", true},
        {"reach", [&] { kit::await(api.reach("acc/1")); }, &messaging, 200, "{}", "GET",
         "/v1/reach/acc%2F1", "", true},
        {"deviceRemovals", [&] { kit::await(api.deviceRemovals()); }, &messaging, 200, "{}", "GET",
         "/v1/me/device-removals", "", true},
    };
    for (const auto& c : cases) {
        // Both servers are reset for each row, so an answer or request from the row before cannot
        // count for this one.
        identity.clearRules();
        messaging.clearRules();
        identity.clearRequests();
        messaging.clearRequests();
        answer(*c.server, c.status, c.reply);
        c.call();
        const auto requests = c.server->requests();
        // Must stop the test on a mismatch, since requests[0] is read below.
        ASSERT_EQ(requests.size(), 1) << c.name;
        // Counts both servers together, which catches an extra request sent to the other one.
        EXPECT_EQ(identity.requests().size() + messaging.requests().size(), 1) << c.name;
        const auto& r = requests[0];
        EXPECT_EQ(r.method, c.method) << c.name;
        EXPECT_EQ(r.target, c.target) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        // The header is expected on every call, also on GET and on calls with an empty body.
        EXPECT_EQ(r.header("content-type"), QByteArray("application/json")) << c.name;
        EXPECT_EQ(r.header("authorization"),
                  c.bearer ? std::optional<QByteArray>("Bearer tok") : std::nullopt)
            << c.name;
    }
}

TEST_F(BusinessApiTest, OnlyTheListedStatusIsAccepted) {
    // This call expects 204, so even a 200 is a failure. The body names no error, which gives the
    // word unexpected.
    answer(identity, 200);
    const auto e = apiErrorOf(api.removeSeatDevice("s1", "d1"));
    EXPECT_EQ(e.status(), 200);
    EXPECT_EQ(e.error(), "unexpected");
    identity.clearRules();
    // The body is a seat with an id, yet addSeat still fails, because it accepts 201 and not 200.
    answer(identity, 200, R"({"id":"s1"})");
    EXPECT_EQ(apiErrorOf(api.addSeat("x", SeatRole::agent)).status(), 200);
    identity.clearRules();
    // When the body names an error, that word is passed on.
    answer(identity, 403, R"({"error":"not_seat_admin"})");
    EXPECT_EQ(apiErrorOf(api.addSeat("x", SeatRole::agent)).error(), "not_seat_admin");
}

TEST_F(BusinessApiTest, ABodyThatIsNoObjectFailsWithoutAnApiErrorWhateverTheStatus) {
    for (const int status : {200, 500}) {
        identity.clearRules();
        // An array is valid JSON but no object. That is noticed before the status is judged, so a
        // 500 also ends in JsonFormatError and not in ApiError.
        answer(identity, status, "[1,2]");
        EXPECT_THROW(kit::await(api.seats()), JsonFormatError) << status;
    }
    identity.clearRules();
    // Text that is no JSON at all is treated more mildly than an array: with status 200 the call
    // succeeds and gives defaults, which are no seats, an empty id and the agent role.
    answer(identity, 200, "not json");
    const auto list = kit::await(api.seats());
    EXPECT_TRUE(list.seats.isEmpty());
    EXPECT_EQ(list.mySeatId, "");
    EXPECT_EQ(list.myRole, SeatRole::agent);
}

TEST_F(BusinessApiTest, RefusalsCarryTheRetryAfterSecondsOnly) {
    // Only a whole number of seconds gives a wait. A date or a fraction leaves it unset, and the
    // rest of the error is still filled in.
    const struct {
        QByteArray header;
        std::optional<std::chrono::seconds> wait;
    } cases[] = {
        {"30", 30s},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        identity.clearRules();
        answer(identity, 429, R"({"error":"rate_limited"})", {{"Retry-After", c.header}});
        const auto e = apiErrorOf(api.seats());
        EXPECT_EQ(e.status(), 429);
        EXPECT_EQ(e.error(), "rate_limited");
        EXPECT_EQ(e.wait(), c.wait) << c.header.constData();
    }
}

TEST_F(BusinessApiTest, NoTokenFailsAsUnauthorizedAndSendsNothing) {
    HttpBusinessApi tokenless(identity.url(), messaging.url(), noToken, timers);
    // An answer is ready although none should be needed: a request sent by mistake would succeed,
    // and apiErrorOf would report it.
    answer(identity, 200);
    EXPECT_TRUE(apiErrorOf(tokenless.seats()).isUnauthorized());
    EXPECT_TRUE(identity.requests().isEmpty());
    answer(identity, 200, R"({"account_id":"a","enrollment_token":"e"})");
    // Claiming a link works without a token, matching its row in the table of operations.
    const auto claim = kit::await(tokenless.claimSeatLink("n", QByteArray(32, 0), "l", "p", "s"));
    EXPECT_EQ(claim.accountId, "a");
    EXPECT_EQ(claim.enrollmentToken, "e");
}

TEST(BusinessApiTimeoutTest, TheWholeExchangeEndsAfterTwentySecondsAsNetwork) {
    // Time moves only through advance, so the test does not wait twenty real seconds.
    kit::ManualClock clock;
    // A server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (auto* s = silent.nextPendingConnection())
            held.push_back(s);
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    HttpBusinessApi api(url, url, token, clock);
    std::optional<ApiError> failure;
    // The closure needs a name that outlives the call: the coroutine reaches its captures through
    // the closure object, also after it has been suspended.
    auto call = [&]() -> QCoro::Task<void> {
        try {
            auto seats = api.seats();
            co_await seats;
        } catch (const ApiError& e) {
            failure = e;
        }
    };
    auto running = call();
    // Waits until the connection has arrived, so the exchange is under way before the clock moves.
    ASSERT_TRUE(kit::eventually([&] { return !held.empty(); }));
    // 19 and then 1 more second bracket the limit: still pending at 19, ended at 20.
    clock.advance(19s);
    // The streamed text is evaluated only when the check fails, and then failure holds a value, so
    // reading through it is valid.
    EXPECT_FALSE(failure) << failure->text().toStdString();
    clock.advance(1s);
    // The failure may need turns of the event loop to reach the coroutine, so it is waited for.
    ASSERT_TRUE(kit::eventually([&] { return failure.has_value(); }));
    EXPECT_TRUE(failure->isNetwork());
}

TEST(BusinessRecordsTest, ReachTable) {
    // An empty business object still counts as a business, with the name "", while null or a
    // missing one gives no name. A business that is a string is ignored like a missing one, but a
    // wrongly typed can_message or request makes the whole record unreadable.
    const struct {
        const char* json;
        std::optional<QString> name;
        bool readable;
    } cases[] = {
        {R"({"business":null})", std::nullopt, true},
        {R"({})", std::nullopt, true},
        {R"({"business":{}})", QString(""), true},
        {R"({"business":{"name":"Bakery"},"can_message":true,"reason":"x"})", QString("Bakery"),
         true},
        {R"({"business":"Bakery"})", std::nullopt, true},
        {R"({"business":{"name":"B"},"can_message":"yes"})", std::nullopt, false},
        {R"({"request":1})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        if (!c.readable) {
            EXPECT_THROW(HttpBusinessApi::readReach(Json::parse(c.json)), JsonFormatError)
                << c.json;
            continue;
        }
        EXPECT_EQ(HttpBusinessApi::readReach(Json::parse(c.json)).name, c.name) << c.json;
    }
}

TEST(BusinessRecordsTest, SeatsReadWithDefaultsAndRefuseWrongTypes) {
    // The first device is complete. The second has only an id and two unusable values, and the
    // second seat has no label and an unknown role, so one parse covers both the normal values and
    // the fallbacks.
    const auto list = HttpBusinessApi::readSeatList(Json::parse(R"({
        "me":{"seat_id":"s1","role":"owner"},
        "organisation":{"name":"Bakery","registration_number":"123"},
        "seats":[{"id":"s1","label":"Alice","role":"owner","devices":[
                    {"id":"d1","name":"Desk","platform":"linux","kind":"linked","current":true,
                     "last_seen_at":"2026-01-05T10:00:00Z"},
                    {"id":"d2","current":"true","last_seen_at":"yesterday"}]},
                 {"id":"s2","role":"boss"}]})"));
    EXPECT_EQ(list.mySeatId, "s1");
    EXPECT_EQ(list.myRole, SeatRole::owner);
    EXPECT_EQ(list.organisation.name, "Bakery");
    ASSERT_EQ(list.seats.size(), 2);
    const auto& d1 = list.seats[0].devices[0];
    EXPECT_TRUE(d1.linked);
    EXPECT_TRUE(d1.current);
    ASSERT_TRUE(d1.lastSeen);
    EXPECT_FALSE(d1.lastSeen->isUtc) << "shown as local time";
    const auto& d2 = list.seats[0].devices[1];
    EXPECT_FALSE(d2.current) << "only the boolean true";
    // A time that cannot be read leaves lastSeen unset and does not spoil the list.
    EXPECT_EQ(d2.lastSeen, std::nullopt);
    EXPECT_EQ(d2.name, "");
    EXPECT_EQ(list.seats[1].role, SeatRole::agent) << "an unknown role word";
    EXPECT_EQ(list.seats[1].label, "");

    // An id is required for seats and devices alike and must be text. A label may be missing, as
    // for s2 above, but may not be a number.
    for (const char* bad :
         {R"({"seats":[{"label":"no id"}]})", R"({"seats":[1]})",
          R"({"seats":[{"id":"s","devices":[{"name":"no id"}]}]})", R"({"seats":[{"id":5}]})",
          R"({"me":[]})", R"({"seats":[{"id":"s","label":3}]})"})
        EXPECT_THROW(HttpBusinessApi::readSeatList(Json::parse(bad)), JsonFormatError) << bad;
}

TEST(BusinessRecordsTest, SeatLinksAndAuditEntries) {
    const auto link =
        HttpBusinessApi::readSeatLink(Json::parse(R"({"link_id":"L","link_secret":"S"})"));
    // The code is put together from the two fields without checking the id: L is no hyphenated hex
    // id of the kind used in the seat code table below.
    EXPECT_EQ(link.code, "varnok-seat:1:L:S");
    // 180 seconds is the default when expires_in is missing. A fraction is cut off, not rounded,
    // so 59.9 becomes 59.
    EXPECT_EQ(link.expiresIn, 180s);
    EXPECT_EQ(HttpBusinessApi::readSeatLink(
                  Json::parse(R"({"link_id":"L","link_secret":"S","expires_in":59.9})"))
                  .expiresIn,
              59s);
    EXPECT_THROW(HttpBusinessApi::readSeatLink(Json::parse(R"({"link_id":"L"})")), JsonFormatError);

    const auto e = HttpBusinessApi::readAuditEntry(Json::parse(
        R"({"seat_id":"s","action":"role_changed","old_role":"admin","new_role":"chief"})"));
    // An entry without an actor is put down to system.
    EXPECT_EQ(e.actor, "system");
    EXPECT_EQ(e.oldRole, SeatRole::admin);
    // Unlike the role of a seat, which falls back to agent, an unknown role word stays unset here.
    EXPECT_EQ(e.newRole, std::nullopt);
    EXPECT_EQ(e.at, std::nullopt);
}

TEST_F(BusinessApiTest, RemovalListsSkipEntriesWithoutATextId) {
    answer(messaging, 200,
           R"({"removed_devices":[{"device_id":"d1"},{"device_id":7},{},{"device_id":"d2"}]})");
    // The number 7 and the entry without an id are skipped without an error, and the others keep
    // their order.
    EXPECT_EQ(kit::await(api.deviceRemovals()), (QStringList{"d1", "d2"}));
    answer(identity, 200, R"({})");
    // A missing removed_devices reads as an empty list.
    EXPECT_TRUE(kit::await(api.removeSeat("s")).isEmpty());
    identity.clearRules();
    // The claim is stricter: without enrollment_token the reply is refused, although its status is
    // right.
    answer(identity, 200, R"({"account_id":"a"})");
    EXPECT_THROW(kit::await(api.claimSeatLink("n", QByteArray(32, 0), "l", "p", "s")),
                 JsonFormatError);
}

TEST(SeatCodeTest, Table) {
    const QString id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Outer white space is trimmed. Prefix and id match in either case, and the id comes out in
    // lower case, while the secret keeps its case. The secret takes 1 to 128 characters and no
    // colon, so 128 passes and 129 fails. The id needs its hyphens and hex digits: left(35) plus g
    // keeps the length at 36 and spoils only the last digit.
    const struct {
        QString code;
        std::optional<SeatCode> parsed;
    } cases[] = {
        {"varnok-seat:1:" + id + ":secret", SeatCode{id, "secret"}},
        {"  varnok-seat:1:" + id + ":secret \n", SeatCode{id, "secret"}},
        {"VARNOK-SEAT:1:" + id.toUpper() + ":SeCret", SeatCode{id, "SeCret"}},
        {"varnok-seat:1:" + id + ":" + QString(128, 'x'), SeatCode{id, QString(128, 'x')}},
        {"varnok-seat:1:" + id + ":" + QString(129, 'x'), std::nullopt},
        {"varnok-seat:1:" + id + ":", std::nullopt},
        {"varnok-seat:1:" + id + ":a:b", std::nullopt},
        {"varnok-seat:2:" + id + ":s", std::nullopt},
        {"varnok-seat:1:" + QString(id).remove('-') + ":s", std::nullopt},
        {"varnok-seat:1:" + id.left(35) + "g:s", std::nullopt},
        {"other:1:" + id + ":s", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSeatCode(c.code), c.parsed) << c.code.toStdString();
}

} // namespace
