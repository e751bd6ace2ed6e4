#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class Timers;

// The push client's view of one WebSocket.
class PushSocket {
public:
    virtual ~PushSocket();
    // The next incoming text frame in arrival order; none once the socket has closed (or close
    // was asked for). Binary frames never appear.
    virtual QCoro::Task<std::optional<QString>> nextFrame() = 0;
    // One text frame; throws when the socket cannot take it.
    virtual void send(const QString& text) = 0;
    // Completes once the socket is closed.
    virtual QCoro::Task<void> close(int code) = 0;
    // The code of the server's close frame once closed; none while open, and none for a drop
    // without a close frame.
    virtual std::optional<int> closeCode() const = 0;
    virtual bool isOpen() const = 0;
};

// The push socket over a platform WebSocket: pings every interval, and always closes with 1000.
// Opening fails (ApiError 0 "network") when the socket is not open within connectTimeout; an
// address that is neither "wss" nor "ws" to this computer throws InsecureAddressError before
// any socket opens.
QCoro::Task<std::unique_ptr<PushSocket>>
connectPushSocket(QString address, Timers& timers,
                  std::chrono::milliseconds pingInterval = std::chrono::seconds(20),
                  std::chrono::milliseconds connectTimeout = std::chrono::seconds(15));
