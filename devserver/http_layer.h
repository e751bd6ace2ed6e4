#pragma once

// The HTTP layer: Qt's server core with our own router, so HEAD, bodies on DELETE, and ids that
// hold an encoded "/" behave as the clients expect.
#include <QAbstractHttpServer>

namespace devsrv {

struct Core;
struct Ctx;
struct Reply;
struct Route;

class HttpLayer : public QAbstractHttpServer {
public:
    explicit HttpLayer(Core& core, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Reply run(const Route& route, Ctx& ctx);
    Core& core_;
};

} // namespace devsrv
