// relay_fanout: one 25 KB video frame from a live's host through the local server's room relay
// to 20 viewers, from the host's send until every viewer has it, over loopback in one thread.
// Its baseline in the same run, direct_fanout, is a bare QWebSocketServer writing the same bytes
// to 20 sockets of this process. Target: at most 1.5 times the baseline.
#include "bench_loop.h"
#include "dev_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kViewers = 20;
// With the 10 bytes that frame() puts in front, one iteration delivers 20 * 25010 = 500200 bytes
// in either benchmark.
constexpr int kFrameBytes = 25000;
constexpr char kDevKey[] = "bench-dev-key";

using bench_loop::ensureApp;

// Arriving frames wake the loop by themselves; the 5 ms tick only sets how soon a passed bound is
// noticed. False means the bound passed first.
bool spinUntil(const std::function<bool()>& pred, int boundMs = 10000) {
    return bench_loop::spinUntil(pred, boundMs, 5);
}

// Sends one request and waits for its answer. A body that is not JSON, an empty one included,
// comes back as a discarded value rather than an exception, but value() on such a result throws,
// so callers that read fields need an object.
Json call(QNetworkAccessManager& nam, const QString& url, const QByteArray& method,
          const Json& body, const QString& token, bool dev = false) {
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (dev)
        req.setRawHeader("X-Dev-Key", kDevKey);
    QNetworkReply* reply =
        nam.sendCustomRequest(req, method, QByteArray::fromStdString(body.dump()));
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
    // The server lives on this same thread, so the wait has to run the event loop; a blocking wait
    // would keep the server from ever answering.
    spinUntil([&] { return done; });
    const QByteArray b = reply->readAll();
    reply->deleteLater();
    return Json::parse(b.constData(), b.constData() + b.size(), nullptr, false);
}

// Keeps one total over all its sockets, so a frame that reaches 20 viewers adds 20. The handlers
// hold a pointer to this object, which therefore must stay where it is while the sockets live.
struct Counted {
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    long long got = 0;
    void add(std::unique_ptr<QWebSocket> ws) {
        QObject::connect(ws.get(), &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray&) { ++got; });
        sockets.push_back(std::move(ws));
    }
};

std::unique_ptr<QWebSocket> opened(const QString& url) {
    auto ws = std::make_unique<QWebSocket>();
    bool up = false;
    // Connected before open() so that the signal cannot be missed.
    QObject::connect(ws.get(), &QWebSocket::connected, [&] { up = true; });
    ws->open(QUrl(url));
    spinUntil([&] { return up; });
    return ws;
}

// Builds 25010 bytes: two fixed ones, an eight-byte big-endian zero and the filler. The explicit
// lengths matter, since appending t as a C string would stop at its first zero byte.
QByteArray frame() {
    QByteArray out("V\1", 2);
    char t[8];
    qToBigEndian<qint64>(0, t);
    return out.append(t, 8).append(QByteArray(kFrameBytes, 'v'));
}

void relay_fanout(benchmark::State& state) {
    ensureApp();
    devsrv::Config config;
    config.devKey = QString::fromLatin1(kDevKey);
    config.accessTtlS = 24 * 3600;
    devsrv::DevServer server(config);
    // An empty sink keeps the writing of log lines out of the measured time.
    server.setLogSink([](const QString&) {});
    QString why;
    if (!server.start(&why)) {
        state.SkipWithError("server did not start");
        return;
    }
    const QString base = server.baseUrl();
    QNetworkAccessManager nam;
    // Makes an account, a session for it and a profile, and returns the session's access token.
    // Phone and handle carry i, so they differ per person: 0 is the host, 1 to 20 are the viewers.
    const auto person = [&](int i) {
        const Json acc = call(nam, base + "/dev/accounts", "POST",
                              Json{{"phone", "+1555310" + std::to_string(1000 + i)},
                                   {"country", "US"},
                                   {"birth_month", "1990-03"}},
                              {}, true);
        const Json ses = call(
            nam, base + "/dev/sessions", "POST",
            Json{{"account_id", acc.value("account_id", "")}, {"device_name", "PC"}}, {}, true);
        const QString token = QString::fromStdString(ses.value("access_token", ""));
        call(nam, base + "/discover/v1/me/profile", "PUT",
             Json{{"handle", "bench_" + std::to_string(i)}, {"display_name", "B"}, {"bio", ""}},
             token);
        return token;
    };
    const QString host = person(0);
    // The approval names the host by handle, so it has to follow person(0), which sets that
    // handle.
    call(nam, base + "/dev/discover/live/applications", "POST",
         Json{{"handle", "bench_0"}, {"decision", "approved"}}, {}, true);
    const Json live = call(nam, base + "/discover/v1/live", "POST", Json{{"title", "Bench"}}, host);
    const QString url = QString::fromStdString(live.value("url", ""));
    const QString id = QString::fromStdString(live.value("id", ""));
    auto hostSocket = opened(url);
    // The socket authenticates with the token from the live's own answer, not with the account's
    // access token; viewers do likewise with the token from their join.
    hostSocket->sendTextMessage(
        QString::fromStdString(Json{{"type", "auth"}, {"token", live.value("token", "")}}.dump()));
    Counted viewers;
    for (int i = 1; i <= kViewers; ++i) {
        const Json joined = call(nam, base + "/discover/v1/live/" + id + "/join", "POST",
                                 Json::object(), person(i));
        auto ws = opened(url);
        ws->sendTextMessage(QString::fromStdString(
            Json{{"type", "auth"}, {"token", joined.value("token", "")}}.dump()));
        // No event loop runs between opened() and this call, so no frame can be delivered before
        // the counter is attached.
        viewers.add(std::move(ws));
    }
    // The predicate never holds, so this simply runs the loop for about 300 ms, giving the server
    // time to handle the auth messages before the first frame.
    spinUntil([] { return false; }, 300);
    const QByteArray bytes = frame();
    for (auto _ : state) {
        // The goal is relative to the present total: 20, then 40, and so on. The next frame leaves
        // only when the last has reached everyone, so this times one delivery, not a pipelined
        // stream.
        const long long want = viewers.got + kViewers;
        hostSocket->sendBinaryMessage(bytes);
        if (!spinUntil([&] { return viewers.got >= want; })) {
            state.SkipWithError("frames did not arrive");
            return;
        }
    }
}
// The loop sleeps while it waits for events, which CPU time would leave out, so wall time is used.
BENCHMARK(relay_fanout)->Unit(benchmark::kMicrosecond)->UseRealTime();

void direct_fanout(benchmark::State& state) {
    ensureApp();
    QWebSocketServer bare(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port, read back below through serverPort().
    bare.listen(QHostAddress::LocalHost, 0);
    std::vector<QWebSocket*> served;
    QObject::connect(&bare, &QWebSocketServer::newConnection, [&] {
        // One signal may stand for several waiting connections, hence the loop. The sockets stay
        // children of the server, which deletes them, so served holds plain pointers.
        while (QWebSocket* ws = bare.nextPendingConnection())
            served.push_back(ws);
    });
    Counted viewers;
    for (int i = 0; i < kViewers; ++i)
        viewers.add(opened(QStringLiteral("ws://127.0.0.1:%1").arg(bare.serverPort())));
    // A client can see its connection open before the server side has handed out the matching
    // socket; without this wait the first broadcast could miss a viewer and never reach its goal.
    spinUntil([&] { return served.size() == size_t(kViewers); });
    const QByteArray bytes = frame();
    for (auto _ : state) {
        const long long want = viewers.got + kViewers;
        for (QWebSocket* ws : served)
            ws->sendBinaryMessage(bytes);
        if (!spinUntil([&] { return viewers.got >= want; })) {
            state.SkipWithError("frames did not arrive");
            return;
        }
    }
}
BENCHMARK(direct_fanout)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
