#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace kit {

// One request as it reached the proxy: the raw target keeps its percent-encoding.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Header names compare without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// An answer the proxy gives itself instead of forwarding.
struct ProxyAnswer {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// An HTTP/1.1 forwarder on a loopback port between a client and a server. It records every
// request and forwards its bytes unchanged; rules chosen by a predicate can delay a request,
// trickle its answer one byte at a time, drop it (close the connection without an answer) or
// answer it. WebSocket upgrades pass through as raw bytes in both directions. A test tool, not a
// server: with no upstream, a request that no rule answers gets 502.
class RecordingProxy : public QObject {
public:
    using Match = std::function<bool(const RecordedRequest&)>;

    // upstreamPort 0: no upstream.
    explicit RecordingProxy(quint16 upstreamPort = 0);
    ~RecordingProxy() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString url() const;

    // Every request so far, in arrival order.
    QList<RecordedRequest> requests() const;
    void clearRequests();
    int webSocketUpgrades() const { return upgrades_; }

    // Rules are tried newest first; the first that matches decides.
    void answer(Match match, ProxyAnswer answer);
    void delay(Match match, std::chrono::milliseconds delay);
    void trickle(Match match, std::chrono::milliseconds perByte);
    void drop(Match match);
    // Forwards the request and hands the answer's whole body through `change` before the
    // client sees it (the length follows the new body).
    using Rewrite = std::function<QByteArray(QByteArray body)>;
    void rewrite(Match match, Rewrite change);
    void clearRules();

    // Predicates for the common cases.
    static Match any();
    static Match targetStartsWith(const QByteArray& prefix);
    static Match methodAndTarget(const QByteArray& method, const QByteArray& target);

    class Connection;
    struct Rule {
        enum class Kind { Answer, Delay, Trickle, Drop, Rewrite } kind;
        Match match;
        ProxyAnswer answer;
        std::chrono::milliseconds pace{0};
        Rewrite change;
    };
    const Rule* ruleFor(const RecordedRequest& request) const;
    void record(const RecordedRequest& request) { requests_.append(request); }
    void countUpgrade() { ++upgrades_; }
    quint16 upstreamPort() const { return upstreamPort_; }

private:
    quint16 upstreamPort_;
    QTcpServer* server_;
    QList<RecordedRequest> requests_;
    QList<Rule> rules_;
    int upgrades_ = 0;
};

} // namespace kit
