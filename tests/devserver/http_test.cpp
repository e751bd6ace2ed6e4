// The server's own HTTP/1.1 framing, spoken byte by byte over a plain socket: keep-alive and
// pipelining, chunked bodies, 100-continue, the limits, and what it refuses.
#include "core.h"
#include "dev_server.h"
#include "http_layer.h"
#include "send_stage.h"
#include "smoke.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace smoke;

namespace {

// One parsed answer. The head is kept as raw text, without the blank line that ends it, so tests
// can search it for headers.
struct Answer {
    int status = 0;
    QByteArray head; // status line and headers
    QByteArray body;
};

// One connection; answers are read by their Content-Length.
class Wire {
public:
    // Checks with EXPECT because a fatal ASSERT cannot be used in a constructor; after a failed
    // connect the test goes on and fails at its first read().
    explicit Wire(quint16 port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(socket_.waitForConnected(5000));
        // Pieces sent one after the other leave at once, not when the previous one is acknowledged.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    // The flush hands the bytes to the system now instead of leaving them for the event loop, so
    // that two calls can reach the server as separate pieces.
    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // Takes the next whole answer off the connection, or gives nothing if the time runs out or the
    // connection ends before a head has arrived. Bytes beyond that answer stay in in_, so when two
    // pipelined answers arrive together the second is there for the next call.
    std::optional<Answer> read(int boundMs = 5000) {
        std::optional<Answer> got;
        spinUntil(
            [&] {
                in_ += socket_.readAll();
                const qsizetype end = in_.indexOf("\r\n\r\n");
                // Without a full head the wait goes on, unless the connection is gone; then it
                // ends early with no answer.
                if (end < 0)
                    return socket_.state() != QAbstractSocket::ConnectedState;
                Answer a;
                a.head = in_.left(end);
                // "HTTP/1.1 " takes nine characters, so the three status digits start at index 9.
                a.status = a.head.mid(9, 3).toInt();
                // Stays 0 when there is no Content-Length, so such an answer counts as having no
                // body. The interim 100 is read that way.
                qsizetype length = 0;
                for (const QByteArray& line : a.head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The 4 is the blank line after the head. Nothing has been taken from in_ yet, so
                // the next try parses the same head again with more bytes behind it.
                if (in_.size() < end + 4 + length)
                    return false;
                a.body = in_.mid(end + 4, length);
                // Removes exactly one answer, which leaves in_ at the start of the next.
                in_.remove(0, end + 4 + length);
                got = a;
                return true;
            },
            boundMs);
        return got;
    }
    // Waits for the server to end the connection. What still arrives meanwhile is added to in_ and
    // not lost.
    bool closed(int boundMs = 5000) {
        return spinUntil(
            [&] {
                in_ += socket_.readAll();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            boundMs);
    }

private:
    QTcpSocket socket_;
    QByteArray in_;
};

// Carries no token, so the full server answers 401. That makes it a handy probe: it needs no
// account and its answer is known.
const QByteArray kMe = "GET /v1/me HTTP/1.1\r\nHost: x\r\n\r\n";

// The HTTP layer over a route table of our own, with no storage behind it: every route answers
// with its place in the table, its parameters and the "q" query item when there is one.
struct Routed {
    // Adds the routes in the order given, so that the index in an answer is also the index in
    // core.routes. The index is captured by value, because the handlers run long after the loop
    // has ended.
    explicit Routed(const std::vector<std::pair<const char*, const char*>>& routes) {
        for (size_t i = 0; i < routes.size(); ++i)
            core.add(routes[i].first, routes[i].second, devsrv::Guard::None, [i](devsrv::Ctx& x) {
                // Starts params as an empty object, so a route without parameters answers {} and
                // not null, as the cases expect by default.
                Json j = {{"route", i}, {"params", Json::object()}};
                for (auto it = x.params.cbegin(); it != x.params.cend(); ++it)
                    j["params"][it.key().toStdString()] = it.value().toStdString();
                if (x.req.query.hasQueryItem(QStringLiteral("q")))
                    j["q"] = x.req.query.queryItemValue(QStringLiteral("q")).toStdString();
                return devsrv::Reply::json(200, j);
            });
        // The callback keeps a pointer to this object, so a Routed must stay where it was built.
        core.log = [this](const QString& line) { log << line; };
        http = std::make_unique<devsrv::HttpLayer>(core);
        // Port 0 lets the system choose a free port; tests connect to the one returned.
        port = http->listen(QHostAddress::LocalHost, 0);
    }
    // Declared before http, so it is destroyed after it. The layer works on this very object, not
    // on a copy: tests replace core.log and read core.journal while it serves.
    devsrv::Core core;
    std::unique_ptr<devsrv::HttpLayer> http;
    QStringList log;
    quint16 port = 0;
};

// Runs the loop for a moment, so the server reads what was sent so far on its own.
void settleABit() {
    QElapsedTimer t;
    t.start();
    // processEvents() returns once nothing is pending, so it is called again until 2 ms have
    // passed, which gives bytes still on their way time to arrive.
    while (t.elapsed() < 2)
        QCoreApplication::processEvents();
}

std::string errorOf(const Answer& a) {
    // Parsing without exceptions turns a body that is not JSON into a value that is no object, so
    // the result is "" and the test fails on a comparison, not on a throw.
    const Json j = Json::parse(a.body.toStdString(), nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "";
}

} // namespace

TEST(DevserverHttp, KeepAliveAnswersPipelinedRequestsInOrder) {
    InProcess s;
    Wire w(s.server->port());
    // Two requests in one write, then a third on the same connection: three answers, in order.
    w.send(kMe + "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
    // Both answers may already be in the buffer after the first read. Their statuses differ, 401
    // and 404, so a swapped order would show.
    auto first = w.read();
    auto second = w.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, 401);
    EXPECT_EQ(second->status, 404);
    w.send("\r\n" + kMe); // an empty line between requests is skipped
    auto third = w.read();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 401);
    EXPECT_EQ(errorOf(*third), "unauthorized");
}

TEST(DevserverHttp, ChunkedAndSplitBodiesArriveWhole) {
    InProcess s;
    const QByteArray json = R"({"phone":"+15554100001","country":"US","birth_month":"1990-03"})";
    // Ends without the blank line, because each half of the test adds its own framing header
    // first.
    const QByteArray head = "POST /dev/accounts HTTP/1.1\r\nHost: x\r\nX-Dev-Key: test-dev-key\r\n"
                            "Content-Type: application/json\r\n";
    {
        Wire w(s.server->port());
        // The cut after 20 bytes falls inside the phone number, so neither chunk is JSON by itself
        // and the 201 needs both joined.
        const QByteArray a = json.left(20), b = json.mid(20);
        // Chunk sizes are written in hex: 20 bytes become "14", and the remaining 43 become "2b".
        // The extension after the size must be ignored.
        w.send(head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(a.size(), 16) +
               ";ext=1\r\n" + a + "\r\n");
        // The second chunk, the closing zero chunk and a trailer header in one write. The trailer
        // belongs to the framing and must not end up in the JSON.
        w.send(QByteArray::number(b.size(), 16) + "\r\n" + b + "\r\n0\r\nX-Trailer: t\r\n\r\n");
        auto r = w.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 201) << r->body.toStdString();
    }
    {
        // Content-Length with the body in three writes; the second account has its own phone.
        QByteArray other = json;
        other.replace("+15554100001", "+15554100002");
        Wire w(s.server->port());
        w.send(head + "Content-Length: " + QByteArray::number(other.size()) + "\r\n\r\n");
        w.send(other.left(5));
        w.send(other.mid(5));
        auto r = w.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 201) << r->body.toStdString();
    }
}

TEST(DevserverHttp, ExpectContinueGetsTheInterimAnswerBeforeTheBody) {
    InProcess s;
    Wire w(s.server->port());
    const QByteArray body = R"({"advance_s":1})";
    w.send("POST /dev/clock HTTP/1.1\r\nHost: x\r\nX-Dev-Key: test-dev-key\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nExpect: 100-continue\r\n\r\n");
    // The body is held back until this arrives; a server that silently waited for the body would
    // let the read time out. The 100 has no body, so the final answer is left for the second
    // read().
    auto interim = w.read();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    w.send(body);
    auto r = w.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status / 100, 2);
}

TEST(DevserverHttp, ClientsThatAskForCloseAreClosedAfterTheAnswer) {
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray connection; // the answer's Connection header
        bool closes;
    };
    // The list case needs the header split at commas, trimmed and compared without regard to case.
    // Version 1.0 closes unless asked to stay open, while 1.1 stays open unless asked to close.
    const Case cases[] = {
        {"1.1 close", "GET /v1/me HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "close", true},
        {"1.1 close in a list",
         "GET /v1/me HTTP/1.1\r\nHost: x\r\nconnection: keep-alive , CLOSE\r\n\r\n", "close", true},
        {"1.0 default", "GET /v1/me HTTP/1.0\r\n\r\n", "close", true},
        {"1.0 keep-alive", "GET /v1/me HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "keep-alive",
         false},
        {"absolute form", "GET http://127.0.0.1/v1/me HTTP/1.1\r\nHost: x\r\n\r\n", "", false},
    };
    InProcess s;
    for (const Case& c : cases) {
        Wire w(s.server->port());
        w.send(c.request);
        auto r = w.read();
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, 401) << c.name;
        const bool hasHeader = r->head.toLower().contains("connection: " + c.connection.toLower());
        // An empty expectation means that the header must be absent, not merely have another
        // value.
        EXPECT_TRUE(c.connection.isEmpty() ? !r->head.toLower().contains("connection:") : hasHeader)
            << c.name;
        if (c.closes) {
            EXPECT_TRUE(w.closed()) << c.name;
        } else {
            // That a connection is still open is shown by using it: a second request must get its
            // answer.
            w.send(kMe);
            auto again = w.read();
            ASSERT_TRUE(again) << c.name;
            EXPECT_EQ(again->status, 401) << c.name;
        }
    }
}

TEST(DevserverHttp, MalformedOrOversizedRequestsAreRefusedAndClosed) {
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        const char* error;
    };
    // Every refusal has to come from what is sent here, since nothing follows it. The 413, for
    // instance, rests on the declared length alone, with no body byte sent.
    const Case cases[] = {
        {"not a request line", "HELLO\r\n\r\n", 400, "bad_request"},
        {"unknown version", "GET /v1/me HTTP/2.0\r\n\r\n", 400, "bad_request"},
        {"relative target", "GET v1/me HTTP/1.1\r\n\r\n", 400, "bad_request"},
        {"folded header", "GET /v1/me HTTP/1.1\r\nHost: x\r\n  folded\r\n\r\n", 400, "bad_request"},
        {"header without colon", "GET /v1/me HTTP/1.1\r\nHost x\r\n\r\n", 400, "bad_request"},
        {"space before the colon", "GET /v1/me HTTP/1.1\r\nHost : x\r\n\r\n", 400, "bad_request"},
        {"request line ends in a bare LF", "GET /v1/me HTTP/1.1\nHost: x\r\n\r\n", 400,
         "bad_request"},
        {"header ends in a bare LF", "GET /v1/me HTTP/1.1\r\nHost: x\nX: y\r\n\r\n", 400,
         "bad_request"},
        {"bare LF before a blank line", "GET /v1/me HTTP/1.1\r\nHost: x\n\r\nX: y\r\n\r\n", 400,
         "bad_request"},
        {"control byte in a value", "GET /v1/me HTTP/1.1\r\nHost: x\x01y\r\n\r\n", 400,
         "bad_request"},
        {"two spaces in the request line", "GET  /v1/me HTTP/1.1\r\n\r\n", 400, "bad_request"},
        {"tab in the target", "GET /v1/\tme HTTP/1.1\r\n\r\n", 400, "bad_request"},
        {"other expectation", "POST /v1/ack HTTP/1.1\r\nExpect: 200-ok\r\n\r\n", 400,
         "bad_request"},
        {"chunked twice",
         "POST /v1/ack HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
         "chunked\r\n\r\n",
         400, "bad_request"},
        {"two lengths, names in other cases",
         "POST /v1/ack HTTP/1.1\r\nCONTENT-length: 3\r\ncontent-LENGTH: 2\r\n\r\n{}", 400,
         "bad_request"},
        {"two lengths", "POST /v1/ack HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n",
         400, "bad_request"},
        {"length not a number", "POST /v1/ack HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400,
         "bad_request"},
        {"length and chunked",
         "POST /v1/ack HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
         "bad_request"},
        {"other coding", "POST /v1/ack HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400,
         "bad_request"},
        {"bad chunk size", "POST /v1/ack HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400,
         "bad_request"},
        {"chunk without its line end",
         "POST /v1/ack HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}xx", 400,
         "bad_request"},
        {"body above the limit", "PUT /upload/x HTTP/1.1\r\nContent-Length: 105906177\r\n\r\n", 413,
         "too_large"},
        {"headers above the limit",
         "GET /v1/me HTTP/1.1\r\nX-Big: " + QByteArray(65 * 1024, 'a') + "\r\n\r\n", 431,
         "too_large"},
    };
    InProcess s;
    // One server for all cases, so it must go on serving after each refusal, but a new connection
    // each time, because the refusal closes the old one.
    for (const Case& c : cases) {
        Wire w(s.server->port());
        w.send(c.request);
        auto r = w.read();
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        EXPECT_EQ(errorOf(*r), c.error) << c.name;
        EXPECT_TRUE(w.closed()) << c.name;
    }
}

TEST(DevserverHttp, RoutesMatchByDecodedSegmentsAndTheFirstAddedWins) {
    // The order matters: for GET /a/b both of the first two patterns fit and route 0 answers,
    // while for POST the literal comes first and wins. GET /c/d/e and GET /z/d/e show that a
    // pattern failing on one segment leaves the later ones to be tried.
    Routed r({
        {"GET", "/a/{x}"},
        {"GET", "/a/b"}, // never reached by GET: the pattern above came first
        {"POST", "/a/b"},
        {"POST", "/a/{x}"},
        {"GET", "/c/d/{y}"},
        {"GET", "/{p}/d/e"},
        {"PUT", "/"},
        {"GET", "/t/{x}/"},
    });
    ASSERT_NE(r.port, 0);
    struct Case {
        const char* method;
        QByteArray target;
        int status;
        int route; // for 200
        Json params = Json::object();
        const char* q = nullptr;
    };
    // A path that fits some pattern under another method gives 405, and a path that fits none
    // gives 404: GET / is 405 because only PUT has it. A broken escape such as %zz stays as
    // written, while decoded bytes that are not UTF-8 become U+FFFD.
    const Case cases[] = {
        {"GET", "/a/b", 200, 0, {{"x", "b"}}},
        {"POST", "/a/b", 200, 2},
        {"POST", "/a/c", 200, 3, {{"x", "c"}}},
        {"DELETE", "/a/b", 405, -1},
        {"FOO", "/a/b", 405, -1},
        {"GET", "/a", 404, -1},
        {"GET", "/a/", 404, -1}, // a parameter takes no empty segment
        {"GET", "/a/b/c", 404, -1},
        {"GET", "/a//b", 404, -1},
        {"GET", "/c/d/e", 200, 4, {{"y", "e"}}},
        {"GET", "/z/d/e", 200, 5, {{"p", "z"}}},
        {"PUT", "/", 200, 6},
        {"GET", "/", 405, -1},
        {"GET", "/t/q/", 200, 7, {{"x", "q"}}},
        {"GET", "/t/q", 404, -1},
        // Segments are split first, then decoded one by one.
        {"GET", "/a/b%2Fc", 200, 0, {{"x", "b/c"}}},
        {"GET", "/%61/b", 200, 0, {{"x", "b"}}},
        {"GET", "/a/%E2%82%ac", 200, 0, {{"x", "\u20ac"}}},
        {"GET", "/a/%C3", 200, 0, {{"x", "\ufffd"}}},
        {"GET", "/a/.", 200, 0, {{"x", "."}}},
        {"GET", "/a/b%zz", 200, 0, {{"x", "b%zz"}}},
        {"GET", "/a/b%", 200, 0, {{"x", "b%"}}},
        {"GET", "/a/b%2", 200, 0, {{"x", "b%2"}}},
        {"GET", "/a/\xc3\xa9", 200, 0, {{"x", "\u00e9"}}},
        {"GET", "/a/\xc3%A9", 200, 0, {{"x", "\ufffd\ufffd"}}}, // a raw byte that is no UTF-8
        {"GET", "/a/b?q=1%202", 200, 0, {{"x", "b"}}, "1 2"},
        {"GET", "/a/b?", 200, 0, {{"x", "b"}}},
        {"GET", "/a/b#f", 200, 0, {{"x", "b"}}},
        {"GET", "//h/a/b", 200, 0, {{"x", "b"}}}, // read as an authority, then the path
        {"GET", "http://h/a/b%2Fc", 200, 0, {{"x", "b/c"}}},
    };
    // One connection for the whole table, so the 404 and 405 answers must leave it open as well.
    Wire w(r.port);
    for (const Case& c : cases) {
        const QByteArray name = QByteArray(c.method) + ' ' + c.target;
        // The inner parentheses build a QByteArray first. Without them, c.method + ' ' would add
        // 32 to a char pointer.
        w.send(c.method + (' ' + c.target) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        auto a = w.read();
        ASSERT_TRUE(a) << name.constData();
        EXPECT_EQ(a->status, c.status) << name.constData();
        const Json body = Json::parse(a->body.toStdString(), nullptr, false);
        if (c.status == 200) {
            EXPECT_EQ(body.value("route", -1), c.route) << name.constData();
            EXPECT_EQ(body.value("params", Json()), c.params) << name.constData();
            // A missing "q" reads as null on both sides, so a case without one also checks that
            // none was reported.
            EXPECT_EQ(body.value("q", Json()), c.q ? Json(c.q) : Json()) << name.constData();
        } else {
            EXPECT_EQ(errorOf(*a), c.status == 404 ? "not_found" : "method_not_allowed")
                << name.constData();
        }
        // The journal and the log line name the route, or the method when none fits.
        const QString route =
            c.route >= 0 ? r.core.routes[static_cast<size_t>(c.route)].name
                         : (c.method == QByteArray("FOO") ? QStringLiteral("OTHER")
                                                          : QString::fromLatin1(c.method)) +
                               QStringLiteral(" unmatched");
        ASSERT_FALSE(r.core.journal.empty());
        EXPECT_EQ(r.core.journal.back().route, route) << name.constData();
        EXPECT_EQ(r.core.journal.back().status, c.status) << name.constData();
        ASSERT_FALSE(r.log.isEmpty());
        // Escaped because route names can hold braces, which mean something in a pattern. Only the
        // milliseconds may vary.
        const QRegularExpression line(QRegularExpression::escape(route) + ' ' +
                                      QString::number(c.status) + QStringLiteral(" [0-9]+ms"));
        EXPECT_TRUE(line.match(r.log.back()).hasMatch()) << r.log.back().toStdString();
    }
}

TEST(DevserverHttp, AHeadSplitAnywhereIsReadAsOne) {
    Routed r({{"POST", "/a/{x}"}, {"GET", "/a/{x}"}});
    // Holds the places where a cut could hurt: a leading empty line, an escape, a query, the line
    // ends, the blank line and a body.
    const QByteArray request = "\r\nPOST /a/b%2Fc?q=v HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                               "Connection: keep-alive\r\n\r\n{}";
    Wire w(r.port);
    // Runs from 1 to one less than the size, so both pieces always have bytes. All rounds share
    // one connection, so a byte left over from one would spoil the next.
    for (qsizetype at = 1; at < request.size(); ++at) {
        w.send(request.left(at));
        // Without this pause the server could read both pieces at once and the cut would not be
        // tested.
        settleABit();
        w.send(request.mid(at));
        auto a = w.read();
        ASSERT_TRUE(a) << at;
        EXPECT_EQ(a->status, 200) << at;
        const Json body = Json::parse(a->body.toStdString(), nullptr, false);
        EXPECT_EQ(body.value("params", Json()), Json({{"x", "b/c"}})) << at;
        EXPECT_EQ(body.value("q", Json()), "v") << at;
    }
}

// Scripts and tests read a server's log from its file as soon as they hold their answer, so each
// line is written before its answer leaves; the journal entry is too.
TEST(DevserverHttp, LogLinesAreWrittenBeforeTheirAnswersLeave) {
    struct Case {
        const char* name;
        QByteArray request;
        const char* line; // the start of the line the answer gets
    } cases[] = {
        {"an answer", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "GET /a 200 "},
        {"no route", "GET /b HTTP/1.1\r\nHost: x\r\n\r\n", "GET unmatched 404 "},
        {"a refused head", "GET /a HTTP/9.9\r\n\r\n", "refused 400"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Routed r(std::vector<std::pair<const char*, const char*>>{{"GET", "/a"}});
        // A plain socket instead of a Wire, because the test needs its descriptor for the peek
        // below.
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), r.port);
        ASSERT_TRUE(client.waitForConnected(5000));
        // Whether any byte of the answer had reached the client when each line was written.
        std::vector<bool> answered;
        // Stays -1 until a line is written, which differs from 0, a line written with the journal
        // still empty.
        qsizetype journaled = -1;
        // Replaces the callback set by Routed, still filling r.log, and looks at the client's side
        // at the very moment the server writes its line.
        r.core.log = [&](const QString& line) {
            r.log << line;
            char byte = 0;
            // MSG_PEEK leaves the byte in place for the client socket to read later, and
            // MSG_DONTWAIT makes an empty socket return at once instead of stalling the server
            // inside its own log call.
            answered.push_back(::recv(static_cast<int>(client.socketDescriptor()), &byte, 1,
                                      MSG_PEEK | MSG_DONTWAIT) > 0);
            journaled = static_cast<qsizetype>(r.core.journal.size());
        };
        client.write(k.request);
        client.flush();
        ASSERT_TRUE(spinUntil(
            [&] { return client.bytesAvailable() > 0 || client.waitForReadyRead(1); }, 5000));
        ASSERT_EQ(r.log.size(), 1);
        EXPECT_TRUE(r.log.front().startsWith(QLatin1String(k.line))) << r.log.front().toStdString();
        // Exactly one line, and no byte of the answer at the client when it was written.
        EXPECT_EQ(answered, std::vector<bool>{false});
        // For a request whose head was accepted, the entry must already be in the journal when the
        // line is written, and that includes the one that matches no route.
        if (!QByteArray(k.line).startsWith("refused")) {
            EXPECT_EQ(journaled, 1);
        }
    }
}
