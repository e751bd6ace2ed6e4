#include "http_layer.h"

#include "core.h"
#include "util.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace devsrv {

namespace {

constexpr qsizetype kJsonLimit = 1 << 20;

QByteArray reason(int status) {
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
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QString methodName(QHttpServerRequest::Method m) {
    using M = QHttpServerRequest::Method;
    switch (m) {
    case M::Get:
        return QStringLiteral("GET");
    case M::Put:
        return QStringLiteral("PUT");
    case M::Delete:
        return QStringLiteral("DELETE");
    case M::Post:
        return QStringLiteral("POST");
    case M::Head:
        return QStringLiteral("HEAD");
    case M::Options:
        return QStringLiteral("OPTIONS");
    case M::Patch:
        return QStringLiteral("PATCH");
    default:
        return QStringLiteral("OTHER");
    }
}

void writeReply(QTcpSocket* socket, const Reply& r, bool head) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        out += "Content-Type: " + r.contentType + "\r\n";
    if (r.status != 204)
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    for (const auto& [k, v] : r.headers)
        out += k + ": " + v + "\r\n";
    out += "\r\n";
    if (!head && r.status != 204)
        out += r.body;
    socket->write(out);
}

bool matches(const Route& route, const QStringList& segs, QMap<QString, QString>* params) {
    if (route.pattern.size() != segs.size())
        return false;
    QMap<QString, QString> p;
    for (qsizetype i = 0; i < segs.size(); ++i) {
        const QString& t = route.pattern[i];
        if (t.startsWith(QLatin1Char('{'))) {
            if (segs[i].isEmpty())
                return false;
            p.insert(t.mid(1, t.size() - 2), segs[i]);
        } else if (t != segs[i]) {
            return false;
        }
    }
    *params = p;
    return true;
}

Reply faultReply(const FaultRule& f) {
    Reply r = f.body ? Reply::json(*f.status, *f.body)
                     : Reply::error(*f.status, *f.status == 429 ? "retry_later" : "injected");
    r.headers += f.headers;
    const bool hasWait = std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
        return h.first.compare("retry-after", Qt::CaseInsensitive) == 0;
    });
    if (*f.status == 429 && !hasWait)
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
    return r;
}

} // namespace

HttpLayer::HttpLayer(Core& core, QObject* parent)
    : QAbstractHttpServer(parent)
    , core_(core) {}

void HttpLayer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    writeReply(socket, Reply::error(404, "not_found"), false);
}

bool HttpLayer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A WebSocket upgrade is claimed without writing anything: Qt then hands the connection to
    // its WebSocket server and the push hub takes it. Declining makes Qt close the connection, so
    // an upgrade of another path, or one a fault rule rejects, never becomes a socket.
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        if (request.url().path() != QLatin1String("/v1/ws")) {
            core_.record(QStringLiteral("GET"), QStringLiteral("WS unmatched"), 404, {});
            return false;
        }
        if (core_.rejectUpgrade())
            return false;
        return true;
    }
    QElapsedTimer took;
    took.start();
    Request req;
    req.method = methodName(request.method());
    const QUrl url = request.url();
    const QByteArray rawPath = url.path(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& seg : rawPath.split('/').mid(1))
        req.segments << QString::fromUtf8(QByteArray::fromPercentEncoding(seg));
    req.query = QUrlQuery(url);
    req.headers = request.headers();
    req.body = request.body();
    const bool head = req.method == QLatin1String("HEAD");

    const Route* route = nullptr;
    bool pathKnown = false;
    QMap<QString, QString> params;
    for (const Route& r : core_.routes) {
        QMap<QString, QString> p;
        if (!matches(r, req.segments, &p))
            continue;
        pathKnown = true;
        if (r.method == req.method) {
            route = &r;
            params = p;
            break;
        }
    }

    Ctx ctx{core_, req, Json::object(), {}, params};
    const QString name = route ? route->name : req.method + QStringLiteral(" unmatched");
    auto finish = [this, took, name, head, method = req.method](QTcpSocket* s, const Reply& r,
                                                                const Auth& auth, bool dev) {
        if (s && s->state() == QAbstractSocket::ConnectedState)
            writeReply(s, r, head);
        if (!dev)
            core_.record(method, name, r.status, auth);
        if (core_.log)
            core_.log(QStringLiteral("%1 %2 %3ms")
                          .arg(name, QString::number(r.status), QString::number(took.elapsed())));
    };

    if (!route) {
        finish(socket,
               pathKnown ? Reply::error(405, "method_not_allowed") : Reply::error(404, "not_found"),
               {}, false);
        return true;
    }
    const bool dev = route->guard == Guard::Dev;

    std::optional<FaultRule> fault = dev ? std::nullopt : core_.takeFault(route->name);
    if (!fault) {
        const Reply r = run(*route, ctx);
        finish(socket, r, ctx.auth, dev);
        return true;
    }
    if (fault->drop) {
        // Closed without a byte of answer: the client sees a broken connection.
        core_.record(req.method, name, 0, {});
        if (core_.log)
            core_.log(QStringLiteral("%1 dropped").arg(name));
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(0, socket, [s] {
            if (s)
                s->abort();
        });
        return true;
    }
    if (fault->delayMs) {
        // Handled when the delay is over, against the state of that moment.
        auto held = std::make_shared<Request>(req);
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(*fault->delayMs, this,
                           [this, held, s, route, params, finish, rule = *fault]() {
                               Ctx later{core_, *held, Json::object(), {}, params};
                               const Reply r = rule.status ? faultReply(rule) : run(*route, later);
                               finish(s.data(), r, later.auth, false);
                           });
        return true;
    }
    if (fault->status) {
        finish(socket, faultReply(*fault), {}, false);
        return true;
    }
    finish(socket, run(*route, ctx), ctx.auth, dev);
    return true;
}

Reply HttpLayer::run(const Route& route, Ctx& ctx) {
    try {
        if (route.guard == Guard::Dev) {
            // Compared as digests, so the comparison takes no key-dependent time.
            if (core_.devKey.isEmpty() ||
                hexSha256(QString::fromUtf8(ctx.req.header("x-dev-key"))) !=
                    hexSha256(core_.devKey))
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
        if (route.jsonBody) {
            if (ctx.req.body.size() > kJsonLimit)
                return Reply::error(413, "too_large");
            if (!ctx.req.body.trimmed().isEmpty()) {
                ctx.body = Json::parse(ctx.req.body.constData(),
                                       ctx.req.body.constData() + ctx.req.body.size());
                if (!ctx.body.is_object())
                    return Reply::error(400, "bad_request");
            }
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
