/*
 * Drives the HTTP layer over real sockets and checks what reaches the other end. HttpExchange
 * turns an ApiPath, an optional body and an optional token into a request to a RecordingProxy,
 * which answers by rule and keeps the raw method, target, headers and body for the assertions.
 * Refused base addresses, unreadable replies, redirects, time limits and lost connections are
 * covered in turn. Two of the time-out tests pair those sockets with a ManualClock, so a deadline
 * passes when the test advances it, while the bytes still need real time.
 */
#include "api/api_error.h"
#include "api/api_path.h"
#include "api/http_exchange.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Hands back the ApiError by value, so a test can look at it after the catch block. A task that
// succeeds marks the test as failed but does not stop it: the caller goes on with status -1 and
// code "none".
ApiError awaitApiError(QCoro::Task<HttpReply> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        return e;
    }
    ADD_FAILURE() << "the call did not fail with ApiError";
    return ApiError(-1, "none");
}

// The catch-all 200 serves tests that care about the request alone. An answer added later for a
// narrower target is expected to win over it, as the redirect tests need.
struct ExchangeFixture : ::testing::Test {
    SystemTimers timers;
    kit::RecordingProxy proxy;
    ExchangeFixture() { proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}}); }
};

using RequestTargetTest = ExchangeFixture;

// An id must stay one path segment whatever it contains, or it could address another resource. The
// slash in "a/b" becomes %2F, a percent sign becomes %25 so that it is not decoded as an escape,
// and é goes out as its two UTF-8 bytes, %C3%A9.
TEST_F(RequestTargetTest, IdsArriveAsOneEncodedSegmentEach) {
    struct Case {
        const char* id;
        const char* segment;
    };
    const Case cases[] = {
        {"a/b", "a%2Fb"},       {"a b", "a%20b"},
        {"a?b#c", "a%3Fb%23c"}, {"100%", "100%25"},
        {"\xC3\xA9", "%C3%A9"}, {"!'()*~", "!'()*~"},
        {"...", "..."},         {"a/../b?c#d", "a%2F..%2Fb%3Fc%23d"},
    };
    HttpExchange http(proxy.url(), timers);
    for (const auto& c : cases) {
        // Without this, requests of earlier rows would add up and index 0 would be the first
        // row's.
        proxy.clearRequests();
        kit::await(http.send("GET", ApiPath("/v1/reach").id(QString::fromUtf8(c.id)), {}));
        ASSERT_EQ(proxy.requests().size(), 1) << c.id;
        EXPECT_EQ(proxy.requests()[0].target, QByteArray("/v1/reach/") + c.segment) << c.id;
    }
}

TEST_F(RequestTargetTest, DotSegmentIdsAreNeverSent) {
    // Qt would turn "/v1/reach/.." into "/v1": the call must not go anywhere.
    HttpExchange http(proxy.url(), timers);
    for (const char* id : {".", ".."})
        EXPECT_THROW(ApiPath("/v1/reach").id(id), DotSegmentId) << id;
    // Dots inside a longer id are allowed, because its slashes are encoded and no segment is
    // exactly "..".
    EXPECT_NO_THROW(ApiPath("/v1/reach").id("a/../b"));
    EXPECT_TRUE(proxy.requests().isEmpty());
}

// Unlike in a path, a space becomes "+" here, so a real plus sign has to go out as %2B to be told
// apart. Encoding "&" and "=" keeps "é&x=1" one value of q instead of adding a parameter x.
TEST_F(RequestTargetTest, QueryValuesAreEncodedAsQueryComponents) {
    struct Case {
        const char* value;
        const char* encoded;
    };
    const Case cases[] = {
        {"a b", "a+b"},
        {"a+b", "a%2Bb"},
        {"\xC3\xA9&x=1", "%C3%A9%26x%3D1"},
    };
    HttpExchange http(proxy.url(), timers);
    for (const auto& c : cases) {
        proxy.clearRequests();
        kit::await(http.send(
            "GET", ApiPath("/v1/groups/public").query("q", QString::fromUtf8(c.value)), {}));
        ASSERT_EQ(proxy.requests().size(), 1);
        EXPECT_EQ(proxy.requests()[0].target, QByteArray("/v1/groups/public?q=") + c.encoded);
    }
}

TEST_F(RequestTargetTest, MethodsCarryTheirBodiesAndHeaders) {
    struct Case {
        const char* method;
        std::optional<QByteArray> body;
        QByteArray sentBody;
    };
    const Case cases[] = {
        {"GET", std::nullopt, ""},
        {"POST", QByteArray(R"({"a":1})"), R"({"a":1})"},
        {"POST", std::nullopt, ""},
        {"PUT", QByteArray(R"({"b":2})"), R"({"b":2})"},
        {"PATCH", QByteArray(R"({"c":3})"), R"({"c":3})"},
        {"DELETE", QByteArray(R"({"d":4})"), R"({"d":4})"},
        {"DELETE", std::nullopt, ""},
    };
    HttpExchange http(proxy.url(), timers);
    for (const auto& c : cases) {
        proxy.clearRequests();
        kit::await(http.send(c.method, ApiPath("/v1/x"), c.body, QStringLiteral("tok")));
        ASSERT_EQ(proxy.requests().size(), 1) << c.method;
        const auto r = proxy.requests()[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.body, c.sentBody) << c.method;
        // The content type is expected on requests without a body too.
        EXPECT_EQ(r.header("content-type"), QByteArray("application/json")) << c.method;
        EXPECT_TRUE(r.header("authorization") == QByteArray("Bearer tok")) << c.method;
    }
    // Without a token the header must be missing altogether, not sent with an empty value.
    proxy.clearRequests();
    kit::await(http.send("GET", ApiPath("/v1/x"), {}));
    EXPECT_FALSE(proxy.requests()[0].header("authorization").has_value());
}

TEST(BaseAddressTest, PlainTextOnlyToThisComputer) {
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.4.5.6", true},
        {"http://[::1]:9", true},
        {"http://localhost:9", true},
        {"http://LOCALHOST:9", true},
        {"http://example.com", false},
        {"http://10.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"http://128.0.0.1", false},
        {"http://localhost.evil.com", false},
        {"ws://127.0.0.1", false},
        {"not an address", false},
        {"https://user:pw@example.com", false},
    };
    SystemTimers timers;
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(HttpExchange(c.address, timers)) << c.address;
        } else {
            try {
                HttpExchange http(c.address, timers);
                ADD_FAILURE() << c.address << " was accepted";
            } catch (const InsecureAddressError& e) {
                EXPECT_EQ(e.address(), QString::fromUtf8(c.address));
                EXPECT_NE(std::string(e.what()).find(c.address), std::string::npos);
            }
        }
    }
}

TEST(BaseAddressTest, RefusedAddressOpensNoSocket) {
    // A listener that a client of a refused address would reach if the rule came too late.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::Any, 0));
    SystemTimers timers;
    const QString address = QStringLiteral("http://10.255.255.1:%1").arg(listener.serverPort());
    EXPECT_THROW(HttpExchange(address, timers), InsecureAddressError);
    EXPECT_FALSE(listener.hasPendingConnections());
}

// The scheme changes from https to wss or from http to ws, while host and port stay. A path in the
// base is replaced, not extended: "/api/" is gone from the result.
TEST(BaseAddressTest, PushAddressFollowsTheMessagingBase) {
    EXPECT_EQ(pushAddressFor("https://example.com"), "wss://example.com/v1/ws");
    EXPECT_EQ(pushAddressFor("http://127.0.0.1:8080"), "ws://127.0.0.1:8080/v1/ws");
    EXPECT_EQ(pushAddressFor("https://example.com/api/"), "wss://example.com/v1/ws");
    EXPECT_THROW(pushAddressFor("http://example.com"), InsecureAddressError);
}

// Digits with optional spaces around them count as seconds; a sign, a fraction, a date, an empty
// value or a number too large to hold gives no wait. "0" is a wait of zero seconds, which is not
// the same as none.
TEST(RetryAfterTest, OnlyWholeSecondsGiveAWait) {
    struct Case {
        const char* value;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        {"7", 7},   {"0", 0},    {" 12 ", 12},
        {"-1", {}}, {"7.5", {}}, {"Wed, 21 Oct 2015 07:28:00 GMT", {}},
        {"", {}},   {"+7", {}},  {"99999999999999999999999", {}},
    };
    for (const auto& c : cases) {
        const auto wait = retryAfterSeconds(c.value);
        if (c.seconds)
            EXPECT_EQ(wait, std::chrono::seconds(*c.seconds)) << c.value;
        else
            EXPECT_FALSE(wait.has_value()) << c.value;
    }
}

TEST(RetryAfterTest, HeaderNameIsFoundWhateverItsCase) {
    HttpReply reply;
    reply.status = 503;
    EXPECT_FALSE(retryAfterOf(reply).has_value());
    reply.headers.append(qMakePair(QByteArray("RETRY-AFTER"), QByteArray("7")));
    EXPECT_EQ(retryAfterOf(reply), std::chrono::seconds(7));
}

using RefusalTest = ExchangeFixture;

// The code comes from "error" if the body is an object and that field is a string; otherwise it is
// "unexpected". Retry-After counts for 503 and 429 but not for 409, whose row sends "3" and
// expects no wait.
TEST_F(RefusalTest, StatusCodeAndWaitComeFromTheReply) {
    struct Case {
        int status;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        const char* code;
        std::optional<int> wait;
    };
    const Case cases[] = {
        {503, "", {{"Retry-After", "7"}}, "unexpected", 7},
        {503, "", {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, "unexpected", {}},
        {429, R"({"error":"rate_limited"})", {{"RETRY-AFTER", "3"}}, "rate_limited", 3},
        {409, R"({"error":"conflict"})", {{"Retry-After", "3"}}, "conflict", {}},
        {400, R"({"error":12})", {}, "unexpected", {}},
        {400, R"([1,2])", {}, "unexpected", {}},
        {500, "not json", {}, "unexpected", {}},
    };
    HttpExchange http(proxy.url(), timers);
    for (const auto& c : cases) {
        proxy.clearRules();
        proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{c.status, c.body, c.headers});
        // An error status comes back as an ordinary reply; turning it into an exception is the
        // separate step below.
        const HttpReply reply = kit::await(http.send("GET", ApiPath("/v1/x"), {}));
        EXPECT_EQ(reply.status, c.status);
        try {
            throwRefusal(reply, readRefusalObject(reply.body));
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.error(), QString::fromUtf8(c.code)) << c.body.constData();
            if (c.wait)
                EXPECT_EQ(e.wait(), std::chrono::seconds(*c.wait));
            else
                EXPECT_FALSE(e.wait().has_value()) << c.body.constData();
        }
    }
}

// Text that is not JSON, the empty body included, reads as an empty object. Valid JSON of another
// kind, such as an array or a number, throws instead.
TEST(ReplyBodyTest, AcceptedBodiesReadLenientlyButNoObjectIsMalformed) {
    EXPECT_EQ(readReplyObject(""), Json::object());
    EXPECT_EQ(readReplyObject("not json"), Json::object());
    EXPECT_EQ(readReplyObject(R"({"a":1})")["a"], 1);
    EXPECT_THROW(readReplyObject("[1]"), JsonFormatError);
    EXPECT_THROW(readReplyObject("12"), JsonFormatError);
}

// In ISO-8859-1 é is the single byte E9 and must come out as the UTF-8 bytes C3 A9. The us-ascii
// case gives the same result although E9 lies outside ASCII, and shows that quotes around the
// charset do not matter.
TEST(ReplyBodyTest, CharsetOfTheContentTypeDecodesTheBody) {
    HttpReply reply;
    reply.body = QByteArray("{\"n\":\"caf\xE9\"}");
    reply.headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}};
    EXPECT_EQ(bodyAsUtf8(reply), QByteArray("{\"n\":\"caf\xC3\xA9\"}"));
    reply.headers = {{"content-type", "application/json; charset=\"us-ascii\""}};
    EXPECT_EQ(bodyAsUtf8(reply), QByteArray("{\"n\":\"caf\xC3\xA9\"}"));
    // From here the body is UTF-8 already; converting it as ISO-8859-1 would encode each byte of é
    // again.
    reply.body = QByteArray("{\"n\":\"caf\xC3\xA9\"}");
    reply.headers = {{"Content-Type", "application/json"}};
    EXPECT_EQ(bodyAsUtf8(reply), reply.body);
    reply.headers = {{"Content-Type", "application/json;charset=utf-8"}};
    EXPECT_EQ(bodyAsUtf8(reply), reply.body);
}

// A bare listener that records every connection made to it.
struct Listener {
    QTcpServer server;
    int connections = 0;
    QByteArray received;
    Listener() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Takes connections until none is waiting, when nextPendingConnection() returns null.
            // The handlers capture this, so the Listener has to stay where it was built.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead,
                                 [this, s] { received += s->readAll(); });
            }
        });
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(server.serverPort()); }
};

using RedirectTest = ExchangeFixture;

// A 307 asks the client to repeat the method and body, so following it to another port, which is
// another origin, would hand over both the bearer token and the refresh token in the body. The
// exchange must report the 307 as an ApiError instead.
TEST_F(RedirectTest, TokenNeverFollowsARedirectToAnotherOrigin) {
    Listener other;
    proxy.answer(kit::RecordingProxy::targetStartsWith("/v1/x"),
                 kit::ProxyAnswer{307, {}, {{"Location", other.url() + "/v1/y"}}});
    HttpExchange http(proxy.url(), timers);
    const ApiError e =
        awaitApiError(http.send("POST", ApiPath("/v1/x"), QByteArray(R"({"refresh_token":"r"})"),
                                QStringLiteral("secret-token")));
    EXPECT_EQ(e.status(), 307);
    EXPECT_EQ(e.error(), "unexpected");
    // Give a wrongly followed redirect the time to connect.
    kit::await(timers.sleep(200ms));
    EXPECT_EQ(other.connections, 0);
    EXPECT_TRUE(other.received.isEmpty());
}

TEST_F(RedirectTest, SameOriginRedirectIsFollowed) {
    proxy.answer(kit::RecordingProxy::targetStartsWith("/v1/x"),
                 kit::ProxyAnswer{307, {}, {{"Location", proxy.url().toUtf8() + "/v1/y"}}});
    HttpExchange http(proxy.url(), timers);
    const HttpReply reply =
        kit::await(http.send("GET", ApiPath("/v1/x"), {}, QStringLiteral("secret-token")));
    EXPECT_EQ(reply.status, 200);
    QByteArrayList targets;
    for (const auto& r : proxy.requests())
        targets.append(r.method + ' ' + r.target);
    // Qt may resend an idempotent request on a fresh connection; what counts is where it ends.
    ASSERT_FALSE(targets.isEmpty());
    EXPECT_EQ(targets.last(), "GET /v1/y");
    EXPECT_EQ(targets.count("GET /v1/y"), 1);
}

TEST(TimeoutTest, TrickledReplyIsCutAtTheWholeExchangeLimit) {
    // An upstream that answers a long body at once; the proxy hands it on one byte at a time,
    // so an inactivity timer would never fire.
    kit::RecordingProxy upstream;
    // 402 bytes at one every 50 ms would take about 20 seconds, far longer than the test waits.
    upstream.answer(kit::RecordingProxy::any(),
                    kit::ProxyAnswer{200, QByteArray(400, ' ') + "{}", {}});
    kit::RecordingProxy proxy(upstream.port());
    proxy.trickle(kit::RecordingProxy::any(), 50ms);
    kit::ManualClock clock;
    // The 3 s limit is measured on the manual clock, so real time spent below does not count
    // towards it.
    HttpExchange http(proxy.url(), clock, 3s);

    bool done = false;
    std::optional<ApiError> failure;
    // Named: the coroutine reads its captures through the lambda, which must outlive it.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await http.send("GET", ApiPath("/v1/slow"), {});
        } catch (const ApiError& e) {
            failure = e;
        }
        done = true;
    };
    // A QCoro task starts running when called, so the request is under way before the clock moves.
    auto task = body();
    // Real bytes arrive for a while; the exchange's own clock has not moved.
    kit::await(SystemTimers().sleep(500ms));
    EXPECT_FALSE(done);
    // Checks both sides of the limit: nothing may end at 2999 ms, and one more millisecond makes
    // 3000.
    clock.advance(2999ms);
    kit::await(SystemTimers().sleep(100ms));
    EXPECT_FALSE(done);
    clock.advance(1ms);
    ASSERT_TRUE(kit::eventually([&] { return done; }));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->isNetwork()) << failure->what();
}

// Each exchange watches its deadline; the watch must end with the reply, or every request would
// keep a timer and its frames alive for its whole time-out.
TEST(TimeoutTest, AnAnswerInTimeEndsTheExchangesWatch) {
    kit::RecordingProxy proxy;
    proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
    kit::ManualClock clock;
    HttpExchange http(proxy.url(), clock, 3s);
    const HttpReply reply = kit::await(http.send("GET", ApiPath("/v1/quick"), {}));
    EXPECT_EQ(reply.status, 200);
    // The clock never moved, so a watch left behind would still be listed here.
    EXPECT_TRUE(clock.pendingSleeps().empty());
}

// Qt reports the end of a reply twice when an abort meets a failure already on its way.
class TwiceEndingReply : public QNetworkReply {
public:
    // Sets the status by hand, since no headers arrive to supply it. The setters used here are
    // protected in QNetworkReply, hence a subclass.
    TwiceEndingReply() {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
    }
    void abort() override {}
    // The reply is marked finished first, so that handlers asking isFinished() get true during
    // both signals.
    void endTwice() {
        setFinished(true);
        emit finished();
        emit finished();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

TEST(TimeoutTest, AReplyThatEndsTwiceEndsTheWaitOnce) {
    kit::ManualClock clock;
    TwiceEndingReply reply;
    int ended = 0;
    // Named: a coroutine lambda's captures live in the lambda, not in its frame.
    auto body = [&]() -> QCoro::Task<void> {
        auto waiting = awaitReply(&reply, clock, 3s, QStringLiteral("twice"));
        const HttpReply answer = co_await std::move(waiting);
        EXPECT_EQ(answer.status, 200);
        ++ended;
    };
    // Has to come before endTwice(): the coroutine runs up to its wait at once and is then there
    // to receive both signals.
    auto task = body();
    reply.endTwice();
    kit::spin();
    // Resuming a coroutine that has already completed is undefined behaviour, so the second signal
    // must find nothing left to wake.
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(clock.pendingSleeps().empty());
}

TEST(TransportTest, DroppedConnectionIsANetworkFailure) {
    kit::RecordingProxy proxy;
    proxy.drop(kit::RecordingProxy::any());
    SystemTimers timers;
    HttpExchange http(proxy.url(), timers);
    const ApiError e = awaitApiError(http.send("GET", ApiPath("/v1/x"), {}));
    EXPECT_TRUE(e.isNetwork());
}

TEST(TransportTest, RefusedConnectionIsANetworkFailure) {
    quint16 port = 0;
    {
        // Closing the server at the end of the block leaves a port number on which nothing
        // listens, so the connection is refused.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        port = s.serverPort();
    }
    SystemTimers timers;
    HttpExchange http(QStringLiteral("http://127.0.0.1:%1").arg(port), timers);
    const ApiError e = awaitApiError(http.send("GET", ApiPath("/v1/x"), {}));
    EXPECT_TRUE(e.isNetwork());
}

} // namespace
