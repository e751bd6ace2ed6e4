/*
 * Plays a media service over loopback HTTP for client tests. An accepted socket goes to serve(),
 * which gathers bytes until one request is complete, parses and journals it, asks handle() for an
 * answer, writes that and closes the connection. handle() gives `fault` the first word and
 * otherwise reads or changes `stored` and `complete`, which tests may also seed or inspect. All of
 * this runs in Qt signal handlers, so answers go out only while the owning thread turns its event
 * loop.
 */
#include "fake_media_server.h"

#include "kit/http_wire.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace media_test {

std::optional<QByteArray> Request::header(const QByteArray& name) const {
    return kit::headerValue(headers, name);
}

namespace {

void serve(FakeMediaServer* owner, QTcpSocket* socket) {
    // One request may arrive over several readyRead signals, so the bytes live in a shared buffer
    // that the handler keeps between calls.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [owner, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request request;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes. value() gives an empty array for a missing word instead of failing.
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the blank line after the head: with headEnd 100 and a length of 50, the request
        // is complete at 154 bytes. Until then the next signal parses the buffer again from the
        // start.
        if (buffer->size() < headEnd + 4 + length)
            return;
        request.body = buffer->mid(headEnd + 4, length);
        buffer->clear();
        // Journaled before it is handled, so requests that are dropped or answered by `fault`
        // count too.
        owner->journal.append(request);
        const Response response = owner->handle(request);
        if (response.drop) {
            socket->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                         kit::httpReason(response.status) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (response.status != 204)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "\r\n";
        if (request.method != "HEAD")
            out += response.body;
        socket->write(out);
        // Closes after the pending bytes are written, whereas abort() would discard them.
        socket->disconnectFromHost();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

Response json(int status, const QByteArray& body) {
    return Response{status, {{"Content-Type", "application/json"}}, body};
}

} // namespace

FakeMediaServer::FakeMediaServer()
    : server_(new QTcpServer(this)) {
    // With no port named the system picks a free one, so url() is valid only from here on.
    server_->listen(QHostAddress::LocalHost);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting sockets.
        while (QTcpSocket* socket = server_->nextPendingConnection())
            serve(this, socket);
    });
    uploadUrl = url() + "/blob/up";
    downloadUrl = url() + "/blob/get";
}

FakeMediaServer::~FakeMediaServer() = default;

QString FakeMediaServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort());
}

int FakeMediaServer::count(const QByteArray& method, const QByteArray& targetPrefix) const {
    int n = 0;
    for (const Request& r : journal)
        n += r.method == method && r.target.startsWith(targetPrefix);
    return n;
}

Response FakeMediaServer::handle(const Request& request) {
    // An empty result from `fault` falls through to the normal answer.
    if (fault)
        if (auto answer = fault(request))
            return *answer;
    if (request.method == "POST" && request.target == "/v1/media/uploads") {
        stored.clear();
        complete = false;
        return json(201, R"({"media_id":")" + mediaId.toUtf8() + R"(","upload_url":")" +
                             uploadUrl.toUtf8() + R"("})");
    }
    if (request.target.startsWith("/v1/media/"))
        return json(200, R"({"download_url":")" + downloadUrl.toUtf8() + R"(","size":)" +
                             QByteArray::number(stored.size()) + "}");
    if (request.target == "/blob/up" && request.method == "HEAD")
        return Response{200, {{"upload-offset", QByteArray::number(stored.size())}}, {}};
    if (request.target == "/blob/up" && request.method == "PUT") {
        const auto range = request.header("content-range");
        if (!range) {
            stored = request.body;
            complete = true;
            return Response{204, {}, {}};
        }
        // "bytes first-last/total"
        const QByteArray spec = range->mid(6);
        // For "bytes 0-99/250" this gives first 0, last 99 and total 250. Both ends are inclusive,
        // so the body must hold 100 bytes.
        const qint64 first = spec.left(spec.indexOf('-')).toLongLong();
        const qint64 last =
            spec.mid(spec.indexOf('-') + 1, spec.indexOf('/') - spec.indexOf('-') - 1).toLongLong();
        const qint64 total = spec.mid(spec.indexOf('/') + 1).toLongLong();
        if (!range->startsWith("bytes ") || last - first + 1 != request.body.size())
            return json(400, R"({"error":"bad_range"})");
        // A range must start where the stored bytes end: with 100 held, only first 100 fits. A gap
        // or a repeat leaves the blob unchanged.
        if (first != stored.size())
            return json(409, R"({"error":"offset_mismatch"})");
        stored += request.body;
        if (stored.size() == total) {
            complete = true;
            return Response{204, {}, {}};
        }
        return Response{202, {{"upload-offset", QByteArray::number(stored.size())}}, {}};
    }
    if (request.target == "/blob/get" && request.method == "GET") {
        const auto range = request.header("range");
        if (!range)
            return Response{200, {}, stored};
        // "bytes=" is six characters long, just like "bytes " in an upload range.
        const QByteArray spec = range->mid(6);
        const qint64 first = spec.left(spec.indexOf('-')).toLongLong();
        const qint64 last = spec.mid(spec.indexOf('-') + 1).toLongLong();
        return Response{206, {}, stored.mid(first, last - first + 1)};
    }
    return json(404, R"({"error":"not_found"})");
}

} // namespace media_test
