#pragma once

// The HTTP layer: a small HTTP/1.1 server on QTcpServer with our own router, so HEAD, bodies on
// DELETE, and ids that hold an encoded "/" behave as the clients expect. Upgrades of /v1/ws go
// to Qt's WebSocket server and from there to the push hub.
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QByteArray;
class QHostAddress;
class QTcpServer;
class QTcpSocket;

namespace devsrv {

struct Auth;
struct Core;
struct Ctx;
struct Reply;
struct Request;
struct Route;

class HttpLayer : public QObject {
public:
    explicit HttpLayer(Core& core, QObject* parent = nullptr);
    ~HttpLayer() override;

    // The port listened on, or 0 when listening failed.
    quint16 listen(const QHostAddress& address, quint16 port);
    // A second listener that speaks TLS with this certificate and key (PEM) and serves the same
    // routes; 0 when it failed.
    quint16 listenTls(const QHostAddress& address, quint16 port, const QByteArray& certificatePem,
                      const QByteArray& keyPem);

private:
    struct Conn;
    struct Parts;
    void onConnection(QTcpServer& server);
    void onReadable(QTcpSocket* socket);
    void process(Conn* c);
    bool readHead(Conn* c);
    bool readBody(Conn* c);
    void handOver(Conn* c);
    void refuse(Conn* c, const Reply& reply);
    void dispatch(Conn* c);
    void answered(QTcpSocket* socket, bool close);
    void forget(QTcpSocket* socket);
    // A body-file route's head has come: the guard and the route's own check, then the file.
    void openBodyFile(Conn* c, const Route& route, const QMap<QString, QString>& params,
                      qint64 length);
    // Writes the next pieces of a pumped answer while the socket's buffer is low.
    void pumpMore(QTcpSocket* socket);
    // Runs the route's handler, or hands a staged route's request to its stage.
    void start(const Route& route, Ctx& ctx,
               std::function<void(const Reply&, const Auth&, bool)> answer);
    std::optional<Reply> guard(const Route& route, Ctx& ctx); // a refusal, or nothing
    Reply run(const Route& route, Ctx& ctx);
    Core& core_;
    std::unique_ptr<Parts> d_;
};

} // namespace devsrv
