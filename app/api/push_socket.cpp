/*
 * Opens a WebSocket for the push client and turns its Qt signals into calls a coroutine can await.
 * connectPushSocket checks the address, races the handshake against a time-out through a shared
 * Opening, and hands the connected socket to an IoPushSocket. From then on signal handlers queue
 * frames and set flags, and a Gate wakes the coroutine waiting in nextFrame or close, which looks
 * at the flags again. The flags hold the truth and a gate is just a nudge, so a flag is set before
 * its gate is woken.
 */
#include "api/push_socket.h"

#include "api/api_error.h"
#include "api/api_path.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QNetworkProxy>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <coroutine>
#include <deque>

PushSocket::~PushSocket() = default;

namespace {

// Lets one coroutine wait until an event handler says something changed. Resumption goes
// through the event loop, never from inside the handler.
class Gate {
public:
    // Holds a single handle, so one coroutine at a time may wait on a gate. A wake that comes
    // while nobody waits is not remembered; callers therefore test their own condition in a loop
    // around the wait.
    auto wait() {
        struct Awaiter {
            Gate* gate;
            bool await_ready() const { return false; }
            void await_suspend(std::coroutine_handle<> h) { gate->waiting_ = h; }
            void await_resume() const {}
        };
        return Awaiter{this};
    }
    void wake() {
        if (!waiting_)
            return;
        // Emptied before the resumption is queued: a second wake in the same turn finds no waiter
        // and cannot resume the handle twice.
        const auto h = std::exchange(waiting_, {});
        QTimer::singleShot(0, [h] { h.resume(); });
    }

private:
    std::coroutine_handle<> waiting_;
};

class IoPushSocket final : public PushSocket {
public:
    IoPushSocket(std::unique_ptr<QWebSocket> socket, std::chrono::milliseconds pingInterval)
        : socket_(std::move(socket)) {
        // ping_ is the context of every connection made here and is declared after socket_, so it
        // is destroyed first and takes the connections with it; signals from the dying socket then
        // reach no handler.
        QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, &ping_,
                         [this](const QString& text) {
                             if (closing_)
                                 return;
                             frames_.push_back(text);
                             gate_.wake();
                         });
        QObject::connect(socket_.get(), &QWebSocket::disconnected, &ping_, [this] {
            ended_ = true;
            ping_.stop();
            gate_.wake();
            closeGate_.wake();
        });
        // Qt leaves the close code at 1000 when the connection drops without a close frame;
        // the transport error tells the two apart.
        QObject::connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         &ping_, [this](QAbstractSocket::SocketError) { dropped_ = true; });
        QObject::connect(&ping_, &QTimer::timeout, &ping_, [this] { socket_->ping(); });
        ping_.start(pingInterval);
    }

    QCoro::Task<std::optional<QString>> nextFrame() override {
        // Frames that arrived before the server closed are still handed out, because ended_ alone
        // does not stop the queue from draining; closing_ does.
        while (frames_.empty() && !ended_ && !closing_)
            co_await gate_.wait();
        if (closing_ || frames_.empty())
            co_return std::nullopt;
        QString next = std::move(frames_.front());
        frames_.pop_front();
        co_return next;
    }

    void send(const QString& text) override {
        if (ended_ || closing_ || socket_->state() != QAbstractSocket::ConnectedState)
            throw ApiError::network();
        socket_->sendTextMessage(text);
    }

    QCoro::Task<void> close(int) override {
        // Our own close is always a normal one, whatever the caller asks for.
        closing_ = true;
        frames_.clear();
        gate_.wake();
        if (!ended_) {
            socket_->close(QWebSocketProtocol::CloseCodeNormal);
            while (!ended_)
                co_await closeGate_.wait();
        }
    }

    std::optional<int> closeCode() const override {
        if (!ended_)
            return std::nullopt;
        const int code = socket_->closeCode();
        // 1006, or 1000 together with a transport error, means that no close frame came. A 4403 is
        // returned even if an error was also reported.
        if (code == QWebSocketProtocol::CloseCodeAbnormalDisconnection ||
            (dropped_ && code == QWebSocketProtocol::CloseCodeNormal))
            return std::nullopt;
        return code;
    }

    bool isOpen() const override { return !ended_ && !closing_; }

private:
    std::unique_ptr<QWebSocket> socket_;
    QTimer ping_;
    std::deque<QString> frames_;
    Gate gate_;
    Gate closeGate_;
    bool ended_ = false;
    bool closing_ = false;
    bool dropped_ = false;
};

// Shared by the signal handlers, the detached time-out and connectPushSocket, so whichever
// finishes last still finds it alive.
struct Opening {
    Gate gate;
    // Ended once the opening is decided, so its time-out does not outlive it.
    SleepCancel decided;
    bool connected = false;
    bool failed = false;
    bool timedOut = false;
};

QCoro::Task<void> openTimeout(Timers& timers, std::chrono::milliseconds timeout,
                              std::shared_ptr<Opening> opening) {
    // Named: GCC 12 mishandles a task made inside a co_await condition.
    auto sleeping = timers.sleepUnless(timeout, opening->decided);
    const bool due = co_await std::move(sleeping);
    if (!due)
        co_return;
    opening->timedOut = true;
    opening->gate.wake();
}

// Strict parsing, a host and no user info are required first. After that wss passes for any host,
// ws just for a loopback one, and https or another scheme throws. The scheme is compared in lower
// case.
void checkPushAddress(const QString& address) {
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        throw InsecureAddressError(address);
    if (scheme == QLatin1String("wss"))
        return;
    if (scheme == QLatin1String("ws") && isLoopbackHost(url.host()))
        return;
    throw InsecureAddressError(address);
}

} // namespace

QCoro::Task<std::unique_ptr<PushSocket>>
connectPushSocket(QString address, Timers& timers, std::chrono::milliseconds pingInterval,
                  std::chrono::milliseconds connectTimeout) {
    checkPushAddress(address);
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    auto socket = std::make_unique<QWebSocket>();
    // A proxy would look for the loopback address on its own machine, so it is bypassed.
    if (isLoopbackHost(url.host()))
        socket->setProxy(QNetworkProxy::NoProxy);
    auto opening = std::make_shared<Opening>();
    QObject context;
    QObject::connect(socket.get(), &QWebSocket::connected, &context, [opening] {
        opening->connected = true;
        opening->gate.wake();
    });
    QObject::connect(socket.get(), &QWebSocket::disconnected, &context, [opening] {
        opening->failed = true;
        opening->gate.wake();
    });
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     &context, [opening](QAbstractSocket::SocketError) {
                         opening->failed = true;
                         opening->gate.wake();
                     });
    detach(nullptr, openTimeout(timers, connectTimeout, opening),
           QStringLiteral("push socket time-out"));
    socket->open(url);
    while (!opening->connected && !opening->failed && !opening->timedOut)
        co_await opening->gate.wait();
    // From here the new owner connects its own handlers; without this, abort below could still
    // reach the opening's handlers.
    QObject::disconnect(socket.get(), nullptr, &context, nullptr);
    opening->decided.cancel();
    if (!opening->connected) {
        socket->abort();
        throw ApiError::network();
    }
    co_return std::make_unique<IoPushSocket>(std::move(socket), pingInterval);
}
