#pragma once

// The push socket: live delivery of queue entries to ready sockets of a device.
#include "socket_set.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace devsrv {

struct Core;

class PushHub : public QObject {
public:
    PushHub(Core& core, QObject* parent = nullptr);
    ~PushHub() override;

    void accept(std::unique_ptr<QWebSocket> socket);
    // Sends a text frame to every ready socket of the device.
    void deliver(const QString& device, const QString& frame);
    // The same for a queue entry of the device with this queue number, whose frame is head +
    // cursor + tail; the frame is made only when the device has a socket that takes it.
    void deliverEntry(qint64 deviceNumber, const QString& head, qint64 cursor, const QString& tail);
    void closeDevice(const QString& device, int code);
    void closeAccount(const QString& account, int code);
    void silenceAll();
    void checkTokens(); // token_expiring and expiry, by the server clock
    std::string listJson() const;
    int readyCount(const QString& device) const;

private:
    struct Conn;
    void onText(Conn* c, const QString& text);
    Core& core_;
    SocketSet<Conn> conns_;
    QMultiHash<QString, Conn*> ready_;        // by device, from auth until the socket is forgotten
    QMultiHash<qint64, Conn*> readyByNumber_; // the same by the device's queue number
    QString frame_;                           // the entry frame being sent, its buffer kept
    QTimer ticker_;
};

} // namespace devsrv
