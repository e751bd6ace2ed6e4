#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

class QTcpServer;

namespace media_test {

struct Request {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct Response {
    int status = 200;
    // Initialized here so an answer can name only the fields it sets.
    QList<QPair<QByteArray, QByteArray>> headers{};
    QByteArray body{};
    bool drop = false; // close the connection without an answer
};

// A small stateful media server on a loopback port: one upload address and one blob, with
// ranged PUT, HEAD, ranged GET and media lookup. `fault` may answer a request first.
class FakeMediaServer : public QObject {
public:
    FakeMediaServer();
    ~FakeMediaServer() override;

    QString url() const;
    QList<Request> journal;
    std::function<std::optional<Response>(const Request&)> fault;
    QByteArray stored;     // the blob as uploaded (or seeded)
    bool complete = false; // the upload ended with 204
    QString mediaId = "0b6e1c2a-3f4d-4e5f-8a9b-0c1d2e3f4a5b";
    QString uploadUrl;   // default: url() + "/blob/up"
    QString downloadUrl; // default: url() + "/blob/get"

    Response handle(const Request& request);
    int count(const QByteArray& method, const QByteArray& targetPrefix) const;

private:
    QTcpServer* server_;
};

} // namespace media_test
