#pragma once

// The open sockets of a WebSocket service, each with the service's own state beside it (a Conn
// deriving from SocketConn). A socket is held from its upgrade until it has disconnected, closed
// at most once, and deleted only after its own signals have finished.
#include <QObject>
#include <QWebSocket>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace devsrv {

struct SocketConn {
    std::unique_ptr<QWebSocket> ws;
    bool closing = false;
    bool silent = false;                // a fault rule: nothing more is written to it
    std::optional<int> closeAfterReady; // a fault rule: closed with this code once admitted
};

// Closes the socket with `code`; later calls change nothing.
inline void closeSocket(SocketConn& c, int code) {
    if (c.closing)
        return;
    c.closing = true;
    c.ws->close(static_cast<QWebSocketProtocol::CloseCode>(code));
}

template <typename Conn> class SocketSet {
public:
    using List = std::vector<std::unique_ptr<Conn>>;

    // `owner` receives the sockets' signals.
    explicit SocketSet(QObject* owner)
        : owner_(owner) {}
    ~SocketSet() {
        for (auto& c : conns_)
            c->ws->disconnect(owner_);
    }
    SocketSet(const SocketSet&) = delete;
    SocketSet& operator=(const SocketSet&) = delete;

    // Holds an accepted socket's state. Once the socket has disconnected, `gone` runs with the
    // state already out of the set (queued, so never inside the socket's own signal).
    Conn* add(std::unique_ptr<Conn> conn, std::function<void(Conn&)> gone = {}) {
        Conn* c = conn.get();
        QObject::connect(
            c->ws.get(), &QWebSocket::disconnected, owner_,
            [this, c, gone = std::move(gone)] { forget(c, gone); }, Qt::QueuedConnection);
        conns_.push_back(std::move(conn));
        return c;
    }

    typename List::iterator begin() { return conns_.begin(); }
    typename List::iterator end() { return conns_.end(); }
    typename List::const_iterator begin() const { return conns_.begin(); }
    typename List::const_iterator end() const { return conns_.end(); }

private:
    void forget(Conn* c, const std::function<void(Conn&)>& gone) {
        const auto it =
            std::find_if(conns_.begin(), conns_.end(), [c](auto& p) { return p.get() == c; });
        if (it == conns_.end())
            return;
        std::unique_ptr<Conn> out = std::move(*it);
        conns_.erase(it);
        out->ws->disconnect(owner_);
        if (gone)
            gone(*out);
        out->ws.release()->deleteLater();
    }

    QObject* owner_;
    List conns_;
};

} // namespace devsrv
