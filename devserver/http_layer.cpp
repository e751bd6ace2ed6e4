#include "http_layer.h"

#include "core.h"
#include "discover_live_room.h"
#include "push_hub.h"
#include "util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace devsrv {

namespace {

// The request line and headers together; the longest bodies are whole media blobs.
constexpr qsizetype kHeadLimit = 64 * 1024;
constexpr qint64 kBodyLimit = 101LL * 1024 * 1024;
constexpr qsizetype kChunkLineLimit = 1024;

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The status line, the headers and the body in one buffer, so a small answer is one write. A large
// body goes on its own: the socket keeps it as it is instead of copying it.
// pumped: only the head is written here; the body follows in pieces.
void writeReply(QTcpSocket* socket, const Reply& r, bool head, const char* connection = nullptr,
                bool pumped = false) {
    constexpr qsizetype kOwnWrite = 4096;
    const bool withBody = !head && !pumped && r.file.isEmpty() && r.status != 204;
    const bool bodyApart = withBody && r.body.size() >= kOwnWrite;
    qsizetype size = 64 + r.contentType.size() + (withBody && !bodyApart ? r.body.size() : 0);
    for (const auto& [k, v] : r.headers)
        size += k.size() + v.size() + 4;
    QByteArray out;
    out.reserve(size);
    const auto number = [&out](qint64 n) {
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, n);
        out.append(digits, res.ptr - digits);
    };
    out.append("HTTP/1.1 ");
    number(r.status);
    out.append(' ').append(reason(r.status)).append("\r\n");
    if (!r.contentType.isEmpty())
        out.append("Content-Type: ").append(r.contentType).append("\r\n");
    if (r.status != 204) {
        out.append("Content-Length: ");
        number(r.file.isEmpty() ? r.body.size() : r.fileSize);
        out.append("\r\n");
    }
    for (const auto& [k, v] : r.headers)
        out.append(k).append(": ").append(v).append("\r\n");
    if (connection)
        out.append("Connection: ").append(connection).append("\r\n");
    out.append("\r\n");
    if (withBody && !bodyApart)
        out.append(r.body);
    socket->write(out);
    if (bodyApart)
        socket->write(r.body);
    // Out now, not on the loop's next pass for a writable socket: the client waits for it.
    socket->flush();
}

// The routes by their segments, in a tree: one node per pattern prefix, with literal segments by
// text and one edge for a parameter, so a request walks its own segments instead of every route.
// Where a literal and a parameter both fit, the route added first wins, as in a walk in order.
class RouteTable {
public:
    // Indexes the routes again when their number changed since the last call.
    void update(const std::vector<Route>& routes) {
        if (indexed_ == routes.size())
            return;
        nodes_.assign(1, Node{});
        params_.assign(routes.size(), {});
        for (size_t i = 0; i < routes.size(); ++i) {
            int node = 0;
            for (qsizetype k = 0; k < routes[i].pattern.size(); ++k) {
                const QString& t = routes[i].pattern[k];
                if (t.startsWith(QLatin1Char('{'))) {
                    params_[i].push_back({k, t.mid(1, t.size() - 2)});
                    if (nodes_[node].param < 0) {
                        nodes_[node].param = static_cast<int>(nodes_.size());
                        nodes_.emplace_back();
                    }
                    node = nodes_[node].param;
                } else {
                    auto it = nodes_[node].literal.constFind(t);
                    if (it == nodes_[node].literal.cend()) {
                        const int next = static_cast<int>(nodes_.size());
                        nodes_[node].literal.insert(t, next);
                        nodes_.emplace_back();
                        node = next;
                    } else {
                        node = *it;
                    }
                }
            }
            nodes_[node].routes.push_back(static_cast<int>(i));
        }
        indexed_ = routes.size();
    }

    // The index of the first route whose pattern and method fit, or -1; *pathKnown tells whether
    // a pattern fits with another method.
    int find(const std::vector<Route>& routes, const QStringList& segs, const QString& method,
             bool* pathKnown) const {
        int best = -1;
        *pathKnown = false;
        walk(routes, 0, segs, 0, method, &best, pathKnown);
        return best;
    }

    QMap<QString, QString> params(int route, const QStringList& segs) const {
        QMap<QString, QString> p;
        for (const auto& [at, name] : params_[static_cast<size_t>(route)])
            p.insert(name, segs[at]);
        return p;
    }

private:
    struct Node {
        QHash<QString, int> literal;
        int param = -1;          // the node after a parameter, or -1
        std::vector<int> routes; // the routes that end here, in the order they were added
    };

    void walk(const std::vector<Route>& routes, int node, const QStringList& segs, qsizetype at,
              const QString& method, int* best, bool* pathKnown) const {
        const Node& n = nodes_[static_cast<size_t>(node)];
        if (at == segs.size()) {
            for (const int r : n.routes) {
                *pathKnown = true;
                if (routes[static_cast<size_t>(r)].method == method) {
                    if (*best < 0 || r < *best)
                        *best = r;
                    break;
                }
            }
            return;
        }
        if (auto it = n.literal.constFind(segs[at]); it != n.literal.cend())
            walk(routes, *it, segs, at + 1, method, best, pathKnown);
        if (n.param >= 0 && !segs[at].isEmpty()) // a parameter takes one non-empty segment
            walk(routes, n.param, segs, at + 1, method, best, pathKnown);
    }

    std::vector<Node> nodes_;
    std::vector<std::vector<std::pair<qsizetype, QString>>> params_; // by route: where, which
    size_t indexed_ = static_cast<size_t>(-1);
};

Reply faultReply(const FaultRule& f) {
    Reply r = f.body ? Reply::json(*f.status, *f.body)
                     : Reply::error(*f.status, *f.status == 429 ? "retry_later" : "injected");
    if (f.rawBody) {
        r.body = *f.rawBody;
        r.contentType = f.rawType;
    }
    r.headers += f.headers;
    const bool hasWait = std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
        return h.first.compare("retry-after", Qt::CaseInsensitive) == 0;
    });
    if (*f.status == 429 && !hasWait)
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
    return r;
}

// Byte classes of the head, looked up instead of tested one by one.
enum : unsigned char { kToken = 1, kFieldText = 2 };

constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> t{};
    for (int u = 0x20; u < 0x7f; ++u)
        t[u] = kFieldText;
    for (int u = 0x80; u < 0x100; ++u)
        t[u] = kFieldText;
    t['\t'] = kFieldText;
    for (const char ch : std::string_view("!#$%&'*+-.^_`|~"))
        t[static_cast<unsigned char>(ch)] |= kToken;
    for (int u = '0'; u <= '9'; ++u)
        t[u] |= kToken;
    for (int u = 'a'; u <= 'z'; ++u)
        t[u] |= kToken;
    for (int u = 'A'; u <= 'Z'; ++u)
        t[u] |= kToken;
    return t;
}();

bool allOf(QByteArrayView s, unsigned char cls) {
    for (const char ch : s)
        if (!(kClasses[static_cast<unsigned char>(ch)] & cls))
            return false;
    return true;
}

bool isToken(QByteArrayView s) {
    return !s.isEmpty() && allOf(s, kToken);
}

// Visible characters, spaces and tabs only: no line breaks or other control bytes.
bool isFieldText(QByteArrayView s) {
    return allOf(s, kFieldText);
}

// Where ch is in s from the given place on, or -1; QByteArrayView's own search takes the generic
// substring way even for one byte.
qsizetype find(QByteArrayView s, char ch, qsizetype from = 0) {
    if (from >= s.size())
        return -1;
    const void* at = std::memchr(s.data() + from, ch, static_cast<size_t>(s.size() - from));
    return at ? static_cast<const char*>(at) - s.data() : -1;
}

// How many times ch is in s.
qsizetype count(QByteArrayView s, char ch) {
    qsizetype n = 0;
    for (qsizetype at = find(s, ch); at >= 0; at = find(s, ch, at + 1))
        ++n;
    return n;
}

bool isHex(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int hexValue(char ch) {
    return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
}

// A header name against a lower-case one, in ASCII.
template <size_t N> bool sameName(QByteArrayView name, const char (&lower)[N]) {
    if (name.size() != static_cast<qsizetype>(N - 1))
        return false;
    for (size_t i = 0; i + 1 < N; ++i) {
        char ch = name[static_cast<qsizetype>(i)];
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + ('a' - 'A'));
        if (ch != lower[i])
            return false;
    }
    return true;
}

// Where "\r\n\r\n" starts, or -1.
qsizetype headEnd(QByteArrayView bytes) {
    if (bytes.size() < 4)
        return -1;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    for (const char* p = begin + 1; p + 2 < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - 2 - p)));
        if (!p)
            return -1;
        if (p[-1] == '\r' && p[1] == '\r' && p[2] == '\n')
            return p - 1 - begin;
    }
    return -1;
}

QString decodeSegment(QByteArrayView seg) {
    if (find(seg, '%') < 0)
        return QString::fromLatin1(seg);
    QByteArray bytes(seg.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < seg.size(); ++i) {
        if (seg[i] == '%') {
            *out++ = static_cast<char>(hexValue(seg[i + 1]) * 16 + hexValue(seg[i + 2]));
            i += 2;
        } else {
            *out++ = seg[i];
        }
    }
    bytes.truncate(out - bytes.constData());
    return QString::fromUtf8(bytes);
}

// The segments of a path in plain ASCII with well-formed escapes and no query or fragment, read
// without QUrl. False for any other target, which QUrl reads instead: it mends stray "%" and raw
// non-ASCII bytes, and takes "//x" for an authority.
bool plainSegments(QByteArrayView target, QStringList* out) {
    if (target.size() > 1 && target[1] == '/')
        return false;
    for (qsizetype i = 0; i < target.size(); ++i) {
        const auto u = static_cast<unsigned char>(target[i]);
        if (u >= 0x80 || u == '?' || u == '#')
            return false;
        if (u == '%' && !(i + 2 < target.size() && isHex(target[i + 1]) && isHex(target[i + 2])))
            return false;
    }
    out->reserve(count(target, '/'));
    for (qsizetype from = 1;;) {
        const qsizetype slash = find(target, '/', from);
        const qsizetype stop = slash < 0 ? target.size() : slash;
        out->append(decodeSegment(target.sliced(from, stop - from)));
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

bool hasToken(const QByteArray& list, const char* token) {
    for (const QByteArray& t : list.split(','))
        if (t.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "<route> <status> <n>ms", built in one buffer.
QString logLine(const QString& name, int status, qint64 ms) {
    char digits[48];
    char* p = std::to_chars(digits, digits + 20, status).ptr;
    *p++ = ' ';
    p = std::to_chars(p, digits + 44, ms).ptr;
    *p++ = 'm';
    *p++ = 's';
    QString line;
    line.reserve(name.size() + 1 + (p - digits));
    line.append(name).append(QLatin1Char(' ')).append(QLatin1StringView(digits, p - digits));
    return line;
}

QString methodName(QByteArrayView m) {
    if (m == "GET")
        return QStringLiteral("GET");
    if (m == "POST")
        return QStringLiteral("POST");
    if (m == "PUT")
        return QStringLiteral("PUT");
    if (m == "DELETE")
        return QStringLiteral("DELETE");
    if (m == "HEAD")
        return QStringLiteral("HEAD");
    if (m == "OPTIONS")
        return QStringLiteral("OPTIONS");
    if (m == "PATCH")
        return QStringLiteral("PATCH");
    return QStringLiteral("OTHER");
}

} // namespace

struct HttpLayer::Conn {
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Busy, Closing };
    QTcpSocket* socket = nullptr;
    State state = State::Head;
    bool inProcess = false;
    bool close = false;       // after this request's answer
    bool keepAlive10 = false; // an HTTP/1.0 client that asked to keep the connection
    qint64 remaining = 0;     // body bytes still to read, of the body or of the current chunk
    qsizetype trailerBytes = 0;
    QByteArray peeked; // where the head is peeked at; kept, so a read allocates nothing
    Request req;
    QElapsedTimer took;
    // A body-file route: the file being filled, or the refusal given once the body is drained.
    std::unique_ptr<QFile> bodyFile;
    QString routeName;
    std::optional<Reply> early;
    bool bodyFailed = false;
    // The fault options of this answer's body.
    std::optional<qint64> cutAfter;
    std::optional<int> stallMs;
    struct Pump {
        QFile file;
        QByteArray bytes;
        qint64 at = 0;
        qint64 total = 0;
        std::optional<qint64> cutAfter;
        std::optional<int> stallMs;
        bool paused = false;
    };
    std::unique_ptr<Pump> pump;
};

namespace {

// The live id of a room socket's path, /discover/v1/live-room/{id}.
std::optional<QString> liveRoomOf(const QString& path) {
    static const QString prefix = QStringLiteral("/discover/v1/live-room/");
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QString id = path.mid(prefix.size());
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return std::nullopt;
    return id;
}

} // namespace

struct HttpLayer::Parts {
    QTcpServer tcp;
    QSslServer tls;
    QWebSocketServer ws{QStringLiteral("varnok-devserver"), QWebSocketServer::NonSecureMode};
    QHash<QTcpSocket*, std::shared_ptr<Conn>> conns;
    RouteTable routes;
};

HttpLayer::HttpLayer(Core& core, QObject* parent)
    : QObject(parent)
    , core_(core)
    , d_(std::make_unique<Parts>()) {
    connect(&d_->tcp, &QTcpServer::newConnection, this, [this] { onConnection(d_->tcp); });
    // A TLS socket is handed over once its handshake has finished.
    connect(&d_->tls, &QSslServer::pendingConnectionAvailable, this,
            [this] { onConnection(d_->tls); });
    connect(&d_->ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* ws = d_->ws.nextPendingConnection()) {
            if (const auto live = liveRoomOf(ws->requestUrl().path()); live && core_.liveRelay)
                core_.liveRelay->accept(std::unique_ptr<QWebSocket>(ws), *live);
            else if (core_.push)
                core_.push->accept(std::unique_ptr<QWebSocket>(ws));
            else
                ws->deleteLater();
        }
    });
}

HttpLayer::~HttpLayer() {
    for (auto it = d_->conns.begin(); it != d_->conns.end(); ++it)
        it.key()->disconnect(this);
}

quint16 HttpLayer::listen(const QHostAddress& address, quint16 port) {
    if (!d_->tcp.listen(address, port))
        return 0;
    return d_->tcp.serverPort();
}

quint16 HttpLayer::listenTls(const QHostAddress& address, quint16 port,
                             const QByteArray& certificatePem, const QByteArray& keyPem) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
    config.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (config.localCertificate().isNull() || config.privateKey().isNull())
        return 0;
    d_->tls.setSslConfiguration(config);
    if (!d_->tls.listen(address, port))
        return 0;
    return d_->tls.serverPort();
}

void HttpLayer::onConnection(QTcpServer& server) {
    while (QTcpSocket* s = server.nextPendingConnection()) {
        // Answers and push frames are written whole; Nagle's wait for an ACK only delays them.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto conn = std::make_shared<Conn>();
        conn->socket = s;
        d_->conns.insert(s, conn);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
        connect(s, &QTcpSocket::bytesWritten, this, [this, s] { pumpMore(s); });
        // Queued: a close inside an answer must not take the connection from under its reader.
        connect(
            s, &QTcpSocket::disconnected, this, [this, s] { forget(s); }, Qt::QueuedConnection);
        if (s->bytesAvailable() > 0)
            onReadable(s);
    }
}

void HttpLayer::forget(QTcpSocket* socket) {
    if (const auto it = d_->conns.constFind(socket); it != d_->conns.cend() && (*it)->bodyFile) {
        // The connection ended before the announced body: nothing of it is kept.
        Conn& c = **it;
        const QString path = c.bodyFile->fileName();
        c.bodyFile.reset();
        QFile::remove(path);
        core_.record(c.req.method, c.routeName, 400, {});
        if (core_.log)
            core_.log(QStringLiteral("%1 size_mismatch").arg(c.routeName));
    }
    if (d_->conns.remove(socket)) {
        socket->disconnect(this);
        socket->deleteLater();
    }
}

void HttpLayer::onReadable(QTcpSocket* socket) {
    const auto it = d_->conns.constFind(socket);
    if (it == d_->conns.cend())
        return;
    const std::shared_ptr<Conn> keep = *it; // alive until this pass is over
    process(keep.get());
}

void HttpLayer::process(Conn* c) {
    if (c->inProcess)
        return;
    c->inProcess = true;
    for (;;) {
        bool more = false;
        switch (c->state) {
        case Conn::State::Head:
            more = readHead(c);
            break;
        case Conn::State::Busy:
        case Conn::State::Closing:
            break;
        default:
            more = readBody(c);
            break;
        }
        if (!more)
            break;
    }
    c->inProcess = false;
}

void HttpLayer::refuse(Conn* c, const Reply& reply) {
    if (core_.log)
        core_.log(QStringLiteral("refused %1").arg(reply.status));
    writeReply(c->socket, reply, false, "close");
    c->state = Conn::State::Closing;
    c->socket->disconnectFromHost();
}

// Reads a request line and headers once they are all in. They are only peeked at first, so an
// upgrade reaches the WebSocket server with its handshake still unread. This runs on every read
// until the head is whole, so it walks the peeked bytes once and keeps only the headers.
bool HttpLayer::readHead(Conn* c) {
    QTcpSocket* s = c->socket;
    // Empty lines between requests are allowed and skipped.
    char two[2];
    while (s->bytesAvailable() >= 2 && s->peek(two, 2) == 2 && two[0] == '\r' && two[1] == '\n')
        s->skip(2);
    const qint64 available = std::min<qint64>(s->bytesAvailable(), kHeadLimit + 4);
    if (available <= 0)
        return false;
    QByteArray& peeked = c->peeked;
    peeked.resize(available);
    peeked.resize(std::max<qint64>(s->peek(peeked.data(), available), 0));
    const qsizetype end = headEnd(peeked);
    if (end < 0) {
        if (peeked.size() > kHeadLimit)
            refuse(c, Reply::error(431, "too_large"));
        return false;
    }
    const auto bad = [&] {
        refuse(c, Reply::error(400, "bad_request"));
        return false;
    };
    // The lines end in CR LF; the last one, just before the blank line, may end without its CR.
    const QByteArrayView head(peeked.constData(), end);
    qsizetype at = 0;
    bool last = false;
    const auto nextLine = [&](QByteArrayView* line) {
        const void* found =
            std::memchr(head.data() + at, '\n', static_cast<size_t>(head.size() - at));
        const qsizetype lf = found ? static_cast<const char*>(found) - head.data() : -1;
        last = lf < 0;
        QByteArrayView l = head.sliced(at, (last ? head.size() : lf) - at);
        at = last ? head.size() : lf + 1;
        const bool cr = l.endsWith('\r');
        *line = cr ? l.chopped(1) : l;
        return cr || last;
    };
    QByteArrayView requestLine;
    if (!nextLine(&requestLine))
        return bad();
    const qsizetype sp1 = find(requestLine, ' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : find(requestLine, ' ', sp1 + 1);
    if (sp2 < 0 || find(requestLine, ' ', sp2 + 1) >= 0)
        return bad();
    const QByteArrayView method = requestLine.first(sp1);
    QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    if (!isToken(method) || target.isEmpty() || !isFieldText(target) || find(target, '\t') >= 0)
        return bad();
    const bool http10 = version == "HTTP/1.0";
    if (!http10 && version != "HTTP/1.1")
        return bad();
    if (target.startsWith("http://") || target.startsWith("https://")) {
        // Absolute form: the path starts after the authority.
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        target = slash < 0 ? QByteArrayView("/") : target.sliced(slash);
    }
    if (!target.startsWith('/'))
        return bad();

    HeaderList headers;
    headers.reserve(last ? 0 : count(head.sliced(at), '\n') + 1);
    std::optional<qint64> length;
    bool chunked = false;
    bool expectContinue = false;
    QByteArray connection;
    QByteArrayView upgrade;
    while (!last) {
        QByteArrayView line;
        if (!nextLine(&line))
            return bad();
        if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t'))
            return bad(); // no folded lines
        const qsizetype colon = find(line, ':');
        if (colon <= 0)
            return bad();
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (!isToken(name) || !isFieldText(value))
            return bad();
        if (sameName(name, "content-length")) {
            if (value.isEmpty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(),
                             [](char ch) { return ch >= '0' && ch <= '9'; }))
                return bad();
            qint64 n = 0;
            for (const char ch : value)
                n = n * 10 + (ch - '0');
            if (length && *length != n)
                return bad();
            length = n;
        } else if (sameName(name, "transfer-encoding")) {
            if (value.compare("chunked", Qt::CaseInsensitive) != 0 || chunked)
                return bad();
            chunked = true;
        } else if (sameName(name, "connection")) {
            connection.append(',').append(value);
        } else if (sameName(name, "upgrade")) {
            upgrade = value;
        } else if (sameName(name, "expect")) {
            if (value.compare("100-continue", Qt::CaseInsensitive) != 0)
                return bad();
            expectContinue = true;
        }
        headers.append(qMakePair(name.toByteArray(), value.toByteArray()));
    }
    if (chunked && length)
        return bad();

    if (upgrade.compare("websocket", Qt::CaseInsensitive) == 0) {
        core_.settle(); // the journal and the fault rules see requests in the order they came
        // Another path, or one a fault rule rejects, never becomes a socket.
        const QString path = QUrl::fromEncoded(target.toByteArray()).path();
        const bool room = liveRoomOf(path).has_value();
        if (path != QLatin1String("/v1/ws") && path != QLatin1String("/v1/push-service") && !room) {
            core_.record(QStringLiteral("GET"), QStringLiteral("WS unmatched"), 404, {});
            refuse(c, Reply::error(404, "not_found"));
            return false;
        }
        if (core_.rejectUpgrade(room ? QStringLiteral("WS /discover/v1/live-room")
                                     : QStringLiteral("WS ") + path)) {
            refuse(c, Reply::error(404, "not_found"));
            return false;
        }
        handOver(c);
        return false;
    }

    c->took.start();
    c->req = Request{};
    c->bodyFile.reset();
    c->early.reset();
    c->bodyFailed = false;
    c->cutAfter.reset();
    c->stallMs.reset();
    Request& req = c->req;
    req.method = methodName(method);
    if (!plainSegments(target, &req.segments)) {
        req.segments.clear();
        const QUrl url = QUrl::fromEncoded(target.toByteArray());
        const QByteArray rawPath = url.path(QUrl::FullyEncoded).toUtf8();
        for (const QByteArray& seg : rawPath.split('/').mid(1))
            req.segments << QString::fromUtf8(QByteArray::fromPercentEncoding(seg));
        req.query = QUrlQuery(url);
    }
    // A route that streams its body to a file has its own limit, and needs the length up front.
    d_->routes.update(core_.routes);
    bool pathKnown = false;
    const int found = d_->routes.find(core_.routes, req.segments, req.method, &pathKnown);
    const Route* fileRoute = found >= 0 && core_.routes[static_cast<size_t>(found)].bodyFile
                                 ? &core_.routes[static_cast<size_t>(found)]
                                 : nullptr;
    if (fileRoute && (chunked || !length)) {
        refuse(c, Reply::error(411, "length_required"));
        return false;
    }
    if (!fileRoute && length && *length > kBodyLimit) {
        refuse(c, Reply::error(413, "too_large"));
        return false;
    }
    req.headers = std::move(headers);
    c->keepAlive10 = http10 && !connection.isEmpty() && hasToken(connection, "keep-alive");
    c->close =
        (!connection.isEmpty() && hasToken(connection, "close")) || (http10 && !c->keepAlive10);
    c->remaining = length.value_or(0);
    c->trailerBytes = 0;
    // The peeked bytes are done with; a head far above the usual size does not stay with the
    // connection.
    s->skip(end + 4);
    if (peeked.capacity() > 16 * 1024)
        peeked = QByteArray();
    if (chunked) {
        c->state = Conn::State::ChunkSize;
    } else if (fileRoute) {
        c->state = Conn::State::Body;
        openBodyFile(c, *fileRoute, d_->routes.params(found, req.segments), *length);
    } else {
        c->state = Conn::State::Body;
        req.body.reserve(static_cast<qsizetype>(std::min<qint64>(c->remaining, 17LL << 20)));
    }
    const bool waiting = chunked || c->remaining > s->bytesAvailable();
    if (expectContinue && !http10 && waiting)
        s->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

bool HttpLayer::readBody(Conn* c) {
    QTcpSocket* s = c->socket;
    const auto bad = [&] {
        refuse(c, Reply::error(400, "bad_request"));
        return false;
    };
    switch (c->state) {
    case Conn::State::Body:
    case Conn::State::ChunkData: {
        const qint64 n = std::min(c->remaining, s->bytesAvailable());
        if (n > 0 && (c->bodyFile || c->early)) {
            // A body-file route: the bytes go to the file a piece at a time, or are dropped.
            constexpr qint64 kPiece = 1 << 20;
            qint64 left = n;
            while (left > 0) {
                const QByteArray piece = s->read(std::min(left, kPiece));
                if (piece.isEmpty())
                    break;
                if (c->bodyFile && !c->bodyFailed && c->bodyFile->write(piece) != piece.size())
                    c->bodyFailed = true;
                left -= piece.size();
                c->remaining -= piece.size();
            }
        } else if (n > 0) {
            // Straight into the body, which was sized for it, without a buffer in between.
            QByteArray& body = c->req.body;
            const qsizetype had = body.size();
            body.resize(had + static_cast<qsizetype>(n));
            const qint64 got = std::max<qint64>(s->read(body.data() + had, n), 0);
            body.resize(had + static_cast<qsizetype>(got));
            c->remaining -= got;
        }
        if (c->remaining > 0)
            return false;
        if (c->state == Conn::State::ChunkData) {
            c->state = Conn::State::ChunkEnd;
            return true;
        }
        if (c->bodyFile) {
            const bool written = !c->bodyFailed && c->bodyFile->flush();
            c->bodyFile->close();
            c->bodyFile.reset();
            if (!written)
                c->early = Reply::error(500, "internal");
        }
        dispatch(c);
        return true;
    }
    case Conn::State::ChunkEnd:
        if (s->bytesAvailable() < 2)
            return false;
        if (s->read(2) != "\r\n")
            return bad();
        c->state = Conn::State::ChunkSize;
        return true;
    case Conn::State::ChunkSize: {
        if (!s->canReadLine()) {
            if (s->bytesAvailable() > kChunkLineLimit)
                return bad();
            return false;
        }
        QByteArray line = s->readLine(kChunkLineLimit + 2);
        if (!line.endsWith("\r\n"))
            return bad();
        line.chop(2);
        const qsizetype semi = line.indexOf(';'); // extensions are ignored
        const QByteArray hex = (semi < 0 ? line : line.left(semi)).trimmed();
        bool ok = !hex.isEmpty() && hex.size() <= 15;
        const qint64 size = ok ? hex.toLongLong(&ok, 16) : 0;
        if (!ok || size < 0)
            return bad();
        if (c->req.body.size() + size > kBodyLimit) {
            refuse(c, Reply::error(413, "too_large"));
            return false;
        }
        c->remaining = size;
        c->state = size == 0 ? Conn::State::Trailers : Conn::State::ChunkData;
        return true;
    }
    case Conn::State::Trailers: {
        if (!s->canReadLine()) {
            if (s->bytesAvailable() > kHeadLimit)
                return bad();
            return false;
        }
        const QByteArray line = s->readLine(kHeadLimit + 2);
        c->trailerBytes += line.size();
        if (!line.endsWith("\r\n") || c->trailerBytes > kHeadLimit)
            return bad();
        if (line == "\r\n")
            dispatch(c);
        return true;
    }
    default:
        return false;
    }
}

void HttpLayer::handOver(Conn* c) {
    // From here the WebSocket server reads the socket; the push hub gets the finished socket.
    QTcpSocket* s = c->socket;
    s->disconnect(this);
    const std::shared_ptr<Conn> keep = d_->conns.take(s);
    c->state = Conn::State::Closing;
    d_->ws.handleConnection(s);
}

void HttpLayer::answered(QTcpSocket* socket, bool close) {
    const auto it = d_->conns.constFind(socket);
    if (it == d_->conns.cend())
        return;
    const std::shared_ptr<Conn> c = *it;
    if (c->state != Conn::State::Busy)
        return;
    if (close || c->close) {
        c->state = Conn::State::Closing;
        socket->disconnectFromHost();
        return;
    }
    c->state = Conn::State::Head;
    process(c.get()); // pipelined requests may already be waiting
}

void HttpLayer::dispatch(Conn* c) {
    c->state = Conn::State::Busy;
    QTcpSocket* socket = c->socket;
    const Request& req = c->req;
    const bool head = req.method == QLatin1String("HEAD");
    const bool keepAlive10 = c->keepAlive10;
    const bool closing = c->close;

    d_->routes.update(core_.routes);
    bool pathKnown = false;
    const int found = d_->routes.find(core_.routes, req.segments, req.method, &pathKnown);
    const Route* route = found < 0 ? nullptr : &core_.routes[static_cast<size_t>(found)];
    const QMap<QString, QString> params =
        found < 0 ? QMap<QString, QString>() : d_->routes.params(found, req.segments);

    Ctx ctx{core_, req, Json::object(), {}, params};
    const QString name = route ? route->name : req.method + QStringLiteral(" unmatched");
    auto finish = [this, took = c->took, name, head, keepAlive10, closing, method = req.method,
                   bodyPath = req.bodyPath](QTcpSocket* s, const Reply& r, const Auth& auth,
                                            bool dev, bool nested) {
        // A body the handler did not keep goes now.
        if (!bodyPath.isEmpty() && QFile::exists(bodyPath))
            QFile::remove(bodyPath);
        // Journal and log first: the answer leaves at once, and whoever got it may read either.
        if (!dev)
            core_.record(method, name, r.status, auth);
        if (core_.log)
            core_.log(logLine(name, r.status, took.elapsed()));
        const auto conn = s ? d_->conns.value(s) : nullptr;
        const bool withBody = !head && r.status != 204;
        const bool pumped =
            conn && withBody &&
            (!r.file.isEmpty() || (!r.body.isEmpty() && (conn->cutAfter || conn->stallMs)));
        if (s && s->state() == QAbstractSocket::ConnectedState)
            writeReply(s, r, head,
                       closing       ? "close"
                       : keepAlive10 ? "keep-alive"
                                     : nullptr,
                       pumped);
        if (!s)
            return;
        if (pumped) {
            auto pump = std::make_unique<Conn::Pump>();
            pump->cutAfter = conn->cutAfter;
            pump->stallMs = conn->stallMs;
            if (r.file.isEmpty()) {
                pump->bytes = r.body;
                pump->total = r.body.size();
            } else {
                pump->file.setFileName(r.file);
                pump->total = r.fileSize;
                if (!pump->file.open(QIODevice::ReadOnly)) {
                    s->abort();
                    return;
                }
            }
            conn->pump = std::move(pump);
            // The pump goes on to the next request of the connection once the body is out.
            pumpMore(s);
            return;
        }
        if (!nested) {
            answered(s, false);
            return;
        }
        // Answered by the stage, among other answers or from inside another request: the next
        // request of this connection waits for the loop, so no request is handled in the middle
        // of another.
        QPointer<QTcpSocket> later(s);
        QTimer::singleShot(0, this, [this, later] {
            if (later)
                answered(later, false);
        });
    };
    // For an answer that may come after the socket is gone.
    auto answerOn = [finish](QTcpSocket* socket, bool dev) -> Answer {
        QPointer<QTcpSocket> s(socket);
        return [finish, s, dev](const Reply& r, const Auth& auth, bool nested) {
            finish(s.data(), r, auth, dev, nested);
        };
    };

    if (c->early) {
        // A body-file route refused after its head; the body has been drained.
        core_.settle();
        const Reply early = *c->early;
        c->early.reset();
        finish(socket, early, {}, false, false);
        return;
    }
    if (!route) {
        core_.settle();
        finish(socket,
               pathKnown ? Reply::error(405, "method_not_allowed") : Reply::error(404, "not_found"),
               {}, false, false);
        return;
    }
    const bool dev = route->guard == Guard::Dev;

    std::optional<FaultRule> fault = dev ? std::nullopt : core_.takeFault(route->name);
    // Only a post that goes straight to the storage stage may pass the posts before it.
    if (fault || !route->staged)
        core_.settle();
    if (!fault) {
        start(*route, ctx, answerOn(socket, dev));
        return;
    }
    if (fault->drop) {
        // Closed without a byte of answer: the client sees a broken connection.
        core_.record(req.method, name, 0, {});
        if (core_.log)
            core_.log(QStringLiteral("%1 dropped").arg(name));
        c->state = Conn::State::Closing;
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(0, socket, [s] {
            if (s)
                s->abort();
        });
        return;
    }
    if (fault->delayMs) {
        // Handled when the delay is over, against the state of that moment. The connection reads
        // nothing more meanwhile, so answers keep the order of their requests.
        auto held = std::make_shared<Request>(req);
        QTimer::singleShot(
            *fault->delayMs, this,
            [this, held, route, params, answer = answerOn(socket, false), rule = *fault]() {
                Ctx later{core_, *held, Json::object(), {}, params};
                if (rule.status) {
                    core_.settle();
                    answer(faultReply(rule), later.auth, false);
                    return;
                }
                start(*route, later, answer);
            });
        return;
    }
    c->cutAfter = fault->cutAfterBytes;
    c->stallMs = fault->stallMs;
    if (fault->status) {
        finish(socket, faultReply(*fault), {}, false, false);
        return;
    }
    start(*route, ctx, answerOn(socket, dev));
}

void HttpLayer::openBodyFile(Conn* c, const Route& route, const QMap<QString, QString>& params,
                             qint64 length) {
    c->routeName = route.name;
    core_.settle();
    Ctx ctx{core_, c->req, Json::object(), {}, params};
    std::optional<Reply> refused;
    QString path;
    try {
        refused = guard(route, ctx);
        if (!refused)
            refused = route.bodyFile(ctx, length, &path);
    } catch (const Fail& f) {
        refused = Reply::error(f.status, f.code, f.extra);
    } catch (const DbError&) {
        refused = Reply::error(500, "internal");
    }
    if (!refused) {
        auto file = std::make_unique<QFile>(path);
        // A fresh name of the server's: an existing file is never opened.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            c->bodyFile = std::move(file);
            c->req.bodyPath = path;
        } else {
            refused = Reply::error(500, "internal");
        }
    }
    if (refused)
        c->early = std::move(refused);
}

void HttpLayer::pumpMore(QTcpSocket* socket) {
    const auto conn = d_->conns.value(socket);
    if (!conn || !conn->pump)
        return;
    Conn::Pump& p = *conn->pump;
    constexpr qint64 kPiece = 64 * 1024;
    constexpr qint64 kLow = 256 * 1024;
    while (!p.paused && p.at < p.total && socket->bytesToWrite() < kLow) {
        qint64 n = std::min(kPiece, p.total - p.at);
        if (p.cutAfter)
            n = std::min(n, *p.cutAfter - p.at);
        if (n <= 0) {
            // Cut: what was written still goes out, then the connection closes.
            conn->pump.reset();
            conn->state = Conn::State::Closing;
            socket->disconnectFromHost();
            return;
        }
        const QByteArray piece = p.file.isOpen() ? p.file.read(n) : p.bytes.mid(p.at, n);
        if (piece.isEmpty()) {
            conn->pump.reset();
            socket->abort();
            return;
        }
        socket->write(piece);
        p.at += piece.size();
        if (p.stallMs) {
            // One pause after the first piece, then the rest.
            p.paused = true;
            const int ms = *p.stallMs;
            p.stallMs.reset();
            QPointer<QTcpSocket> later(socket);
            QTimer::singleShot(ms, this, [this, later] {
                if (!later)
                    return;
                if (const auto c = d_->conns.value(later); c && c->pump) {
                    c->pump->paused = false;
                    pumpMore(later);
                }
            });
        }
    }
    if (p.at >= p.total && !p.paused) {
        conn->pump.reset();
        answered(socket, false);
    }
}

void HttpLayer::start(const Route& route, Ctx& ctx, Answer answer) {
    if (!route.staged) {
        core_.settle();
        const Reply r = run(route, ctx);
        answer(r, ctx.auth, false);
        return;
    }
    // The guard here, the rest (the body too) in the stage. A refusal waits for the posts before
    // it, so answers and the journal keep the order of the requests.
    std::optional<Reply> refused;
    try {
        refused = guard(route, ctx);
    } catch (const DbError& e) {
        if (core_.log)
            core_.log(QStringLiteral("database failure in %1: %2")
                          .arg(route.name, QString::fromUtf8(e.what())));
        refused = Reply::error(500, "internal");
    }
    if (refused) {
        core_.settle();
        answer(*refused, ctx.auth, false);
        return;
    }
    route.staged(ctx, std::move(answer));
}

std::optional<Reply> HttpLayer::guard(const Route& route, Ctx& ctx) {
    if (route.guard == Guard::Dev) {
        // Compared as digests, so the comparison takes no key-dependent time.
        if (core_.devKey.isEmpty() ||
            hexSha256(QString::fromUtf8(ctx.req.header("x-dev-key"))) != hexSha256(core_.devKey))
            return Reply::error(401, "unauthorized");
    } else if (route.guard == Guard::Bearer) {
        const QByteArray authz = ctx.req.header("authorization");
        if (!authz.startsWith("Bearer "))
            return Reply::error(401, "unauthorized");
        const SessionInfo s = core_.lookupSession(QString::fromUtf8(authz.mid(7)));
        if (!s.found || s.revoked || s.deviceRevoked || s.expired)
            return Reply::error(401, "unauthorized");
        ctx.auth = {s.account, s.device, s.id};
    }
    return std::nullopt;
}

Reply HttpLayer::run(const Route& route, Ctx& ctx) {
    try {
        if (std::optional<Reply> refused = guard(route, ctx))
            return *refused;
        if (route.jsonBody) {
            if (std::optional<Reply> refused = readJsonBody(ctx.req.body, &ctx.body))
                return *refused;
        }
        return route.handler(ctx);
    } catch (const Fail& f) {
        Reply r = Reply::error(f.status, f.code, f.extra);
        r.headers += f.headers;
        return r;
    } catch (const Json::exception&) {
        return Reply::error(400, "bad_request");
    } catch (const DbError& e) {
        if (core_.log)
            core_.log(QStringLiteral("database failure in %1: %2")
                          .arg(route.name, QString::fromUtf8(e.what())));
        return Reply::error(500, "internal");
    }
}

} // namespace devsrv
