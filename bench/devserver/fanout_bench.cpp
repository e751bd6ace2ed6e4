// Fan-out of the local server, which runs on its own thread: one sender posts 256-byte application
// messages through REST with 8 requests in flight, and every one of N recipient devices must get
// each frame on its ready push socket. The same frames broadcast by a bare QWebSocketServer to N
// sockets, measured in the same iteration, are the baseline; "vs_baseline" is the server's rate as
// a share of the bare one.
#include "bench_loop.h"
#include "dev_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <array>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kInFlight = 8;
constexpr int kPayloadBytes = 256;
constexpr int kBatch = 256;     // messages per iteration
constexpr int kBoundMs = 30000; // no batch may take longer than this
constexpr int kSetupMs = 10000; // nor any setup step
constexpr char kDevKey[] = "bench-dev-key";

using bench_loop::ensureApp;

using bench_loop::spinUntil;

struct Answer {
    int status = 0;
    Json json;
};

QNetworkRequest request(const QString& url, const QString& token, bool dev) {
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (dev)
        req.setRawHeader("X-Dev-Key", kDevKey);
    return req;
}

Answer callSync(QNetworkAccessManager& nam, const QString& url, const Json& body,
                const QString& token, bool dev = false) {
    QNetworkReply* reply =
        nam.post(request(url, token, dev), QByteArray::fromStdString(body.dump()));
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
    spinUntil([&] { return done; }, kSetupMs);
    Answer a;
    if (done) {
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray b = reply->readAll();
        a.json = Json::parse(b.constData(), b.constData() + b.size(), nullptr, false);
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return a;
}

struct Device {
    QString account, device, access;
};

// Counts the text frames of each socket; the first frame of each is kept for the baseline.
struct Receivers {
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<long long> frames;
    QString sample;

    void add(std::unique_ptr<QWebSocket> ws) {
        const size_t i = sockets.size();
        frames.push_back(0);
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, [this, i](const QString& t) {
            if (sample.isEmpty() && t.contains(QLatin1String("\"message\"")))
                sample = t;
            ++frames[i];
        });
        sockets.push_back(std::move(ws));
    }
    bool allHave(long long n) const {
        for (long long f : frames)
            if (f < n)
                return false;
        return true;
    }
};

// The server with one sender and N recipients in one group, each recipient socket ready. The
// server runs on a thread of its own, as in the real program; the clients stay on this one.
class ServerRig {
public:
    ~ServerRig() {
        if (context_) {
            QMetaObject::invokeMethod(
                context_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
            context_->deleteLater();
        }
        thread_.quit();
        thread_.wait();
    }

    bool setUp(int n, std::string* error) {
        devsrv::Config config;
        config.devKey = QString::fromLatin1(kDevKey);
        config.accessTtlS = 24 * 3600; // no renewal while the benchmark runs
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QString why;
        bool started = false;
        QMetaObject::invokeMethod(
            context_,
            [&] {
                server_ = std::make_unique<devsrv::DevServer>(config);
                server_->setLogSink([](const QString&) {});
                started = server_->start(&why);
                base_ = server_->baseUrl();
            },
            Qt::BlockingQueuedConnection);
        if (!started) {
            *error = "server did not start: " + why.toStdString();
            return false;
        }
        const auto device = [&](int i, Device* out) {
            const Answer acc = callSync(setupNam_, base_ + "/dev/accounts",
                                        Json{{"phone", "+1555300" + std::to_string(1000 + i)},
                                             {"country", "US"},
                                             {"birth_month", "1990-03"}},
                                        {}, true);
            if (acc.status != 201)
                return false;
            const Answer ses = callSync(
                setupNam_, base_ + "/dev/sessions",
                Json{{"account_id", acc.json.value("account_id", "")}, {"device_name", "PC"}}, {},
                true);
            if (ses.status != 201)
                return false;
            out->account = QString::fromStdString(ses.json.value("account_id", ""));
            out->device = QString::fromStdString(ses.json.value("device_id", ""));
            out->access = QString::fromStdString(ses.json.value("access_token", ""));
            const QByteArray key = ("sig-" + out->device).toUtf8().toBase64();
            return callSync(setupNam_, base_ + "/v1/devices",
                            Json{{"signature_key", key.toStdString()}}, out->access)
                       .status == 204;
        };
        if (!device(0, &sender_)) {
            *error = "sender device setup failed";
            return false;
        }
        std::vector<Device> recipients(static_cast<size_t>(n));
        Json members = Json::array();
        for (int i = 0; i < n; ++i) {
            if (!device(i + 1, &recipients[static_cast<size_t>(i)])) {
                *error = "recipient device setup failed";
                return false;
            }
            members.push_back(recipients[static_cast<size_t>(i)].account.toStdString());
        }
        const Answer conv =
            callSync(setupNam_, base_ + "/v1/conversations",
                     Json{{"kind", "group"}, {"member_account_ids", members}}, sender_.access);
        if (conv.status != 201) {
            *error = "conversation setup failed: " + std::to_string(conv.status);
            return false;
        }
        conversation_ = QString::fromStdString(conv.json.value("id", ""));

        QString ws = base_;
        ws.replace(QLatin1String("http://"), QLatin1String("ws://"));
        for (const Device& r : recipients) {
            auto sock = std::make_unique<QWebSocket>();
            QWebSocket* s = sock.get();
            bool ready = false;
            auto conn =
                QObject::connect(s, &QWebSocket::textMessageReceived, [&ready](const QString& t) {
                    ready = Json::parse(t.toStdString(), nullptr, false) == Json{{"type", "ready"}};
                });
            s->open(QUrl(ws + "/v1/ws"));
            if (!spinUntil([s] { return s->state() == QAbstractSocket::ConnectedState; },
                           kSetupMs)) {
                *error = "push socket did not open";
                return false;
            }
            s->sendTextMessage(QString::fromStdString(
                Json{{"type", "auth"}, {"token", r.access.toStdString()}}.dump()));
            if (!spinUntil([&] { return ready; }, kSetupMs)) {
                *error = "push socket never became ready";
                return false;
            }
            QObject::disconnect(conn);
            receivers_.add(std::move(sock));
        }
        // Each lane is one keep-alive connection with one request in flight. A bare socket
        // rather than QNetworkAccessManager, whose own cost per request would be measured instead
        // of the server's.
        const QUrl baseUrl(base_);
        for (auto& lane : lanes_) {
            lane.socket = std::make_unique<QTcpSocket>();
            lane.socket->connectToHost(baseUrl.host(), static_cast<quint16>(baseUrl.port()));
            if (!lane.socket->waitForConnected(kSetupMs)) {
                *error = "a sending lane did not connect";
                return false;
            }
            Lane* l = &lane;
            const int index = static_cast<int>(&lane - lanes_.data());
            QObject::connect(l->socket.get(), &QTcpSocket::readyRead,
                             [this, l, index] { onReadable(*l, index); });
        }
        payload_ = QByteArray(kPayloadBytes, 'x').toBase64().toStdString();
        prepareRequests();
        // One warm-up message opens the lanes' connections and gives the baseline its frame.
        return postBatch(1, error);
    }

    // Posts count messages with kInFlight in flight and waits until every reply is in and every
    // socket has all frames.
    bool postBatch(int count, std::string* error) {
        const long long target = sent_ + count;
        // Shared with the reply handlers, which may outlive a batch that failed or timed out.
        auto batch = std::make_shared<Batch>();
        batch->count = count;
        batch->first = sent_;
        batch_ = batch;
        for (int lane = 0; lane < kInFlight; ++lane)
            postNext(lane);
        const bool ok = spinUntil(
            [&] {
                return batch->failed > 0 ||
                       (batch->completed == count && receivers_.allHave(target));
            },
            kBoundMs);
        batch->count = 0; // stop issuing
        sent_ = target;
        if (batch->failed > 0) {
            *error = "a post was refused";
            return false;
        }
        if (!ok) {
            *error = "frames did not all arrive in time";
            return false;
        }
        return true;
    }

    QString sampleFrame() const { return receivers_.sample; }

    // CPU time the server's thread has used so far, in seconds.
    double serverCpuSeconds() {
        timespec ts{};
        QMetaObject::invokeMethod(
            context_, [&ts] { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts); },
            Qt::BlockingQueuedConnection);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

private:
    struct Batch {
        int count = 0, issued = 0, completed = 0, failed = 0;
        long long first = 0;
    };
    struct Lane {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray in;
    };

    void postNext(int lane) {
        Batch& batch = *batch_;
        if (batch.issued >= batch.count)
            return;
        const int i = ++batch.issued;
        // Only the client id changes between posts; the rest of the request is made once, so the
        // client spends its time on reading answers and frames rather than on writing requests.
        const std::string id = std::to_string(batch.first + i);
        QByteArray out = requestHead_;
        out += QByteArray::number(
            static_cast<qsizetype>(bodyHead_.size() + id.size() + bodyTail_.size()));
        out += "\r\n\r\n";
        out += bodyHead_;
        out += id.c_str();
        out += bodyTail_;
        lanes_[static_cast<size_t>(lane)].socket->write(out);
    }

    // Makes the parts of a post that stay the same: the head up to the body's length, and the
    // JSON body around the client id.
    void prepareRequests() {
        const QUrl url(messagesUrl());
        requestHead_ = "POST " + url.path(QUrl::FullyEncoded).toUtf8() +
                       " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ':' +
                       QByteArray::number(url.port()) + "\r\nAuthorization: Bearer " +
                       sender_.access.toUtf8() +
                       "\r\nContent-Type: application/json\r\nContent-Length: ";
        const std::string marker = "@id@";
        const std::string body = Json{
            {"client_message_id", "m-" + marker},
            {"kind", "application"},
            {"epoch", 0},
            {"ciphertext", payload_}}.dump();
        const size_t at = body.find(marker);
        bodyHead_ = QByteArray::fromStdString(body.substr(0, at));
        bodyTail_ = QByteArray::fromStdString(body.substr(at + marker.size()));
    }

    // Reads whole answers off a lane: status line, headers up to the blank line, then as many
    // body bytes as Content-Length says.
    void onReadable(Lane& lane, int index) {
        lane.in += lane.socket->readAll();
        for (;;) {
            const qsizetype end = lane.in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArrayView head(lane.in.constData(), end);
            qsizetype length = 0;
            static const QByteArrayView kLength("\r\ncontent-length:");
            for (qsizetype at = head.indexOf("\r\n"); at >= 0; at = head.indexOf("\r\n", at + 2)) {
                if (head.size() - at >= kLength.size() &&
                    head.sliced(at, kLength.size()).compare(kLength, Qt::CaseInsensitive) == 0) {
                    const QByteArrayView rest = head.sliced(at + kLength.size());
                    const qsizetype stop = rest.indexOf("\r\n");
                    length =
                        (stop < 0 ? rest : rest.first(stop)).toByteArray().trimmed().toLongLong();
                    break;
                }
            }
            if (lane.in.size() < end + 4 + length)
                return;
            const bool created = lane.in.startsWith("HTTP/1.1 201");
            lane.in.remove(0, end + 4 + length);
            ++batch_->completed;
            if (!created)
                ++batch_->failed;
            postNext(index);
        }
    }

    QString messagesUrl() const {
        return base_ + "/v1/conversations/" + conversation_ + "/messages";
    }

    QThread thread_;
    QObject* context_ = nullptr;
    std::unique_ptr<devsrv::DevServer> server_; // lives and dies on thread_
    QNetworkAccessManager setupNam_;
    std::array<Lane, kInFlight> lanes_;
    std::shared_ptr<Batch> batch_;
    QString base_, conversation_;
    Device sender_;
    Receivers receivers_;
    std::string payload_;
    QByteArray requestHead_, bodyHead_, bodyTail_;
    long long sent_ = 0;
};

// A bare QWebSocketServer that sends each frame to every connected socket.
class BareRig {
public:
    bool setUp(int n, std::string* error) {
        server_ = std::make_unique<QWebSocketServer>(QStringLiteral("bare"),
                                                     QWebSocketServer::NonSecureMode);
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            *error = "bare server did not listen";
            return false;
        }
        QObject::connect(server_.get(), &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* s = server_->nextPendingConnection())
                peers_.emplace_back(s);
        });
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(server_->serverPort()));
        for (int i = 0; i < n; ++i) {
            auto sock = std::make_unique<QWebSocket>();
            sock->open(url);
            receivers_.add(std::move(sock));
        }
        if (!spinUntil(
                [&] {
                    if (peers_.size() < static_cast<size_t>(n))
                        return false;
                    for (auto& s : receivers_.sockets)
                        if (s->state() != QAbstractSocket::ConnectedState)
                            return false;
                    return true;
                },
                kSetupMs)) {
            *error = "bare sockets did not connect";
            return false;
        }
        return true;
    }

    bool broadcast(const QString& frame, int count, std::string* error) {
        sent_ += count;
        for (int m = 0; m < count; ++m)
            for (auto& p : peers_)
                p->sendTextMessage(frame);
        if (!spinUntil([&] { return receivers_.allHave(sent_); }, kBoundMs)) {
            *error = "bare frames did not all arrive in time";
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<QWebSocketServer> server_;
    std::vector<std::unique_ptr<QWebSocket>> peers_;
    Receivers receivers_;
    long long sent_ = 0;
};

void BM_DevserverFanout(benchmark::State& state) {
    ensureApp();
    const int n = static_cast<int>(state.range(0));
    std::string error;
    auto rig = std::make_unique<ServerRig>();
    auto bare = std::make_unique<BareRig>();
    if (!rig->setUp(n, &error) || !bare->setUp(n, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const QString frame = rig->sampleFrame();
    if (frame.isEmpty()) {
        state.SkipWithError("no message frame arrived during warm-up");
        return;
    }
    // CPU of this process apart from this thread: the server's thread and Qt's helper threads,
    // which idle here.
    const auto othersCpu = [] {
        timespec all{}, self{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &all);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &self);
        return static_cast<double>(all.tv_sec - self.tv_sec) +
               static_cast<double>(all.tv_nsec - self.tv_nsec) / 1e9;
    };
    double serverSeconds = 0;
    double serverCpu = 0;
    double allServerCpu = 0;
    double bareSeconds = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        const double cpuBefore = rig->serverCpuSeconds();
        const double allBefore = othersCpu();
        t.start();
        const bool ok = rig->postBatch(kBatch, &error);
        const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
        serverCpu += rig->serverCpuSeconds() - cpuBefore;
        allServerCpu += othersCpu() - allBefore;
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(s);
        serverSeconds += s;

        t.start();
        if (!bare->broadcast(frame, kBatch, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        bareSeconds += static_cast<double>(t.nsecsElapsed()) / 1e9;
    }
    if (serverSeconds <= 0 || bareSeconds <= 0)
        return;
    const double messages = static_cast<double>(state.iterations()) * kBatch;
    const double rate = messages / serverSeconds;
    const double bareRate = messages / bareSeconds;
    state.SetItemsProcessed(static_cast<int64_t>(messages));
    state.counters["msgs_per_s"] = rate;
    state.counters["frames_per_s"] = rate * n;
    state.counters["bare_msgs_per_s"] = bareRate;
    state.counters["vs_baseline"] = rate / bareRate;
    // The server thread's own cost per message, apart from how fast the clients here read.
    state.counters["server_us_per_msg"] = serverCpu / messages * 1e6;
    // The same with every other thread of the process, should the server ever use more than one.
    state.counters["server_all_us_per_msg"] = allServerCpu / messages * 1e6;
}

BENCHMARK(BM_DevserverFanout)
    ->ArgName("devices")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
