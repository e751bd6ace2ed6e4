/*
 * Relays HTTP/1.1 between loopback clients and one upstream, keeping a copy of each request and
 * altering the exchange where a rule matches. Each accepted socket gets a Connection, which cuts
 * whole requests out of the client's bytes, records them, asks ruleFor what to do and either
 * answers itself or passes the bytes upstream. Answers come back through fromUpstream, which may
 * hold them for a rewrite, and toClient, which writes them at once or byte by byte. Connections
 * share the proxy's rules and request list, and all of it depends on a running event loop.
 */
#include "kit/recording_proxy.h"

#include "kit/http_wire.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kit {

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    return kit::headerValue(headers, name);
}

namespace {

QByteArray responseBytes(const ProxyAnswer& answer) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                     kit::httpReason(answer.status) + "\r\n";
    // An answer that names its own length, in any letter case, keeps it; otherwise the body's size
    // is added so the client can tell where the answer ends.
    bool hasLength = false;
    for (const auto& [key, value] : answer.headers) {
        out += key + ": " + value + "\r\n";
        hasLength |= key.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += "\r\n";
    out += answer.body;
    return out;
}

} // namespace

// One client connection and its upstream connection.
class RecordingProxy::Connection : public QObject {
public:
    Connection(RecordingProxy* proxy, QTcpSocket* client)
        : QObject(proxy)
        , proxy_(proxy)
        , client_(client) {
        // The connection takes the client socket over from the server that accepted it, so
        // deleting the connection frees its sockets and timer together.
        client_->setParent(this);
        connect(client_, &QTcpSocket::readyRead, this, &Connection::onClientData);
        connect(client_, &QTcpSocket::disconnected, this, &Connection::finish);
        trickleTimer_.setSingleShot(false);
        connect(&trickleTimer_, &QTimer::timeout, this, &Connection::trickleOne);
    }

private:
    void onClientData() {
        inBuf_ += client_->readAll();
        if (raw_) {
            forward(std::exchange(inBuf_, {}));
            return;
        }
        parse();
    }

    // Takes whole requests out of inBuf_ in order. An incomplete one leaves the buffer untouched
    // and is read again from its start when more bytes arrive; a delayed one stops the loop, and
    // its timer calls back here.
    void parse() {
        while (!raw_ && !paused_) {
            const qsizetype headEnd = inBuf_.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QList<QByteArray> lines = inBuf_.left(headEnd).split('\n');
            RecordedRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            qsizetype length = 0;
            bool upgrade = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray key = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({key, value});
                if (key.compare("content-length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
                if (key.compare("upgrade", Qt::CaseInsensitive) == 0 &&
                    value.compare("websocket", Qt::CaseInsensitive) == 0)
                    upgrade = true;
            }
            // The 4 is the CR LF CR LF that ends the head: a head of 60 bytes with Content-Length
            // 5 needs 69 bytes. Without that header the length is 0.
            const qsizetype total = headEnd + 4 + length;
            if (inBuf_.size() < total)
                return;
            request.body = inBuf_.mid(headEnd + 4, length);
            const QByteArray bytes = inBuf_.left(total);
            inBuf_.remove(0, total);
            proxy_->record(request);
            // An upgrade is recorded and counted, but no rule is consulted. Bytes that already
            // arrived behind it are sent along, so the raw stream keeps its order.
            if (upgrade) {
                proxy_->countUpgrade();
                raw_ = true;
                pace_ = std::chrono::milliseconds(0);
                forward(bytes + std::exchange(inBuf_, {}));
                return;
            }
            handle(request, bytes);
        }
    }

    // Applies the newest matching rule. The rule points into the proxy's list, so whatever must
    // outlive this call (pace, change, the delayed bytes) is copied.
    void handle(const RecordedRequest& request, const QByteArray& bytes) {
        const Rule* rule = proxy_->ruleFor(request);
        if (rule && rule->kind == Rule::Kind::Drop) {
            client_->abort();
            finish();
            return;
        }
        // Comes before the upstream check, so a rule can answer on a proxy that has no upstream.
        if (rule && rule->kind == Rule::Kind::Answer) {
            pace_ = std::chrono::milliseconds(0);
            toClient(responseBytes(rule->answer));
            return;
        }
        if (proxy_->upstreamPort() == 0) {
            toClient(responseBytes(ProxyAnswer{502, {}, {}}));
            return;
        }
        pace_ =
            rule && rule->kind == Rule::Kind::Trickle ? rule->pace : std::chrono::milliseconds(0);
        if (rule && rule->kind == Rule::Kind::Rewrite)
            change_ = rule->change;
        if (rule && rule->kind == Rule::Kind::Delay) {
            // While paused, arriving bytes only gather in inBuf_, so requests behind the delayed
            // one cannot overtake it. The connection is the timer's context, so one deleted
            // meanwhile forwards nothing.
            paused_ = true;
            QTimer::singleShot(rule->pace, this, [this, bytes] {
                paused_ = false;
                forward(bytes);
                parse();
            });
            return;
        }
        forward(bytes);
    }

    void forward(const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        // Opened with the first forwarded bytes and then reused; the socket buffers what is
        // written while it is still connecting.
        if (!upstream_) {
            upstream_ = new QTcpSocket(this);
            connect(upstream_, &QTcpSocket::readyRead, this,
                    [this] { fromUpstream(upstream_->readAll()); });
            connect(upstream_, &QTcpSocket::disconnected, this, [this] {
                upstreamGone_ = true;
                // With bytes still trickling, the close is left to trickleOne, or the client would
                // lose the end of the answer.
                if (trickleBuf_.isEmpty())
                    client_->disconnectFromHost();
            });
            upstream_->connectToHost(QHostAddress::LocalHost, proxy_->upstreamPort());
        }
        upstream_->write(bytes);
    }

    // An answer to rewrite is held until its body is whole; everything else passes at once.
    void fromUpstream(const QByteArray& bytes) {
        if (!change_) {
            toClient(bytes);
            return;
        }
        heldAnswer_ += bytes;
        const qsizetype headEnd = heldAnswer_.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        QList<QByteArray> lines = heldAnswer_.left(headEnd).split('\n');
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
                // Stepping back keeps the line that moves into this place from being skipped.
                lines.removeAt(i--);
            }
        }
        const qsizetype total = headEnd + 4 + length;
        if (heldAnswer_.size() < total)
            return;
        // Taking change_ out makes the rewrite apply to one answer. A 10-byte body changed to 4
        // bytes leaves with Content-Length: 4 in place of the old line.
        const QByteArray body = std::exchange(change_, {})(heldAnswer_.mid(headEnd + 4, length));
        QByteArray head;
        for (const QByteArray& line : lines)
            head += line.trimmed() + "\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        const QByteArray rest = heldAnswer_.mid(total);
        heldAnswer_.clear();
        toClient(head + body);
        if (!rest.isEmpty())
            toClient(rest);
    }

    void toClient(const QByteArray& bytes) {
        // Bytes still queued keep later ones behind them even when the pace is back at 0, so the
        // client gets everything in order.
        if (pace_.count() > 0 || !trickleBuf_.isEmpty()) {
            trickleBuf_ += bytes;
            if (!trickleTimer_.isActive())
                trickleTimer_.start(std::max<qint64>(pace_.count(), 1));
            return;
        }
        client_->write(bytes);
    }

    void trickleOne() {
        // The queue is found empty one tick after its last byte: 3 bytes take three ticks, and the
        // fourth stops the timer and closes the client if the upstream has gone.
        if (trickleBuf_.isEmpty()) {
            trickleTimer_.stop();
            if (upstreamGone_)
                client_->disconnectFromHost();
            return;
        }
        client_->write(trickleBuf_.left(1));
        trickleBuf_.remove(0, 1);
    }

    // A dropped request can reach this twice, through the client's disconnected signal and by the
    // direct call, hence the flag. Deletion is deferred because this may run inside a signal of a
    // socket the connection owns.
    void finish() {
        if (finished_)
            return;
        finished_ = true;
        trickleTimer_.stop();
        if (upstream_)
            upstream_->abort();
        deleteLater();
    }

    RecordingProxy* proxy_;
    QTcpSocket* client_;
    QTcpSocket* upstream_ = nullptr;
    QByteArray inBuf_;
    QByteArray trickleBuf_;
    QByteArray heldAnswer_;
    Rewrite change_;
    QTimer trickleTimer_;
    std::chrono::milliseconds pace_{0};
    bool raw_ = false;
    bool paused_ = false;
    bool upstreamGone_ = false;
    bool finished_ = false;
};

RecordingProxy::RecordingProxy(quint16 upstreamPort)
    : upstreamPort_(upstreamPort)
    , server_(new QTcpServer(this)) {
    // Port 0 has the system pick a free port, which port() then reports.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting clients, so the queue is drained.
        while (QTcpSocket* socket = server_->nextPendingConnection())
            new Connection(this, socket);
    });
}

RecordingProxy::~RecordingProxy() = default;

quint16 RecordingProxy::port() const {
    return server_->serverPort();
}

QString RecordingProxy::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QList<RecordedRequest> RecordingProxy::requests() const {
    return requests_;
}

void RecordingProxy::clearRequests() {
    requests_.clear();
}

void RecordingProxy::answer(Match match, ProxyAnswer answer) {
    rules_.append(Rule{Rule::Kind::Answer, std::move(match), std::move(answer), {}, {}});
}

void RecordingProxy::delay(Match match, std::chrono::milliseconds delay) {
    rules_.append(Rule{Rule::Kind::Delay, std::move(match), {}, delay, {}});
}

void RecordingProxy::trickle(Match match, std::chrono::milliseconds perByte) {
    rules_.append(Rule{Rule::Kind::Trickle, std::move(match), {}, perByte, {}});
}

void RecordingProxy::drop(Match match) {
    rules_.append(Rule{Rule::Kind::Drop, std::move(match), {}, {}, {}});
}

void RecordingProxy::rewrite(Match match, Rewrite change) {
    rules_.append(Rule{Rule::Kind::Rewrite, std::move(match), {}, {}, std::move(change)});
}

// Exchanges already under way keep the pace, change or wait they started with.
void RecordingProxy::clearRules() {
    rules_.clear();
}

// Null when nothing matches; the pointer is good only until the rules change. With any() added
// first and targetStartsWith("/a") second, "/a/1" gets the second rule and "/b" the first.
const RecordingProxy::Rule* RecordingProxy::ruleFor(const RecordedRequest& request) const {
    for (auto it = rules_.crbegin(); it != rules_.crend(); ++it)
        if (it->match(request))
            return &*it;
    return nullptr;
}

RecordingProxy::Match RecordingProxy::any() {
    return [](const RecordedRequest&) { return true; };
}

// Compares the target as sent, so a space in the prefix has to be written %20.
RecordingProxy::Match RecordingProxy::targetStartsWith(const QByteArray& prefix) {
    return [prefix](const RecordedRequest& r) { return r.target.startsWith(prefix); };
}

RecordingProxy::Match RecordingProxy::methodAndTarget(const QByteArray& method,
                                                      const QByteArray& target) {
    return [method, target](const RecordedRequest& r) {
        return r.method == method && r.target == target;
    };
}

} // namespace kit
