#pragma once

#include "api/http_messaging_api.h"
#include "api/messaging_records.h"
#include "platform/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PushSocket;
class Timers;

enum class PushStop {
    // The server closed the socket with 4403: this device has been revoked.
    deviceRevoked,
    // The owner stopped the client.
    stopped,
};

// Keeps one account's push socket open: proves the account with an auth frame, hands every
// message frame to the engine one at a time, acknowledges what the engine took on the socket
// that received it, renews the proof when asked, and reconnects with jittered exponential
// back-off. A 4403 close ends it for good.
class PushClient : public QObject {
    Q_OBJECT
public:
    // The engine's receive (entries, without acknowledging) yielding the ids to acknowledge.
    using Receive = std::function<QCoro::Task<QStringList>(QList<SyncEntry>)>;
    using Connect = std::function<QCoro::Task<std::unique_ptr<PushSocket>>(
        QString address, std::chrono::milliseconds pingInterval)>;
    // A whole number of milliseconds from 0 to half inclusive.
    using Random = std::function<int64_t(int64_t half)>;

    static constexpr std::chrono::milliseconds kPingInterval{20000};
    static constexpr std::chrono::milliseconds kCeiling{30000};
    // The result of an attempt that found no access token; never sent on the wire.
    static constexpr int kNoToken = 4401;
    static constexpr int kRevoked = 4403;

    // connect: connectPushSocket when empty. random: a std::mt19937 seeded from
    // std::random_device when empty (jitter needs no cryptographic generator).
    PushClient(Receive receive, std::function<void(PushStop)> onStop, TokenSource tokens,
               QString address, Timers& timers, Connect connect = {}, Random random = {});
    ~PushClient() override;

    // Starts the connection loop unless already running; does not wait for it.
    void start();
    // Ends the current connection (closing its socket with 1000) and the loop.
    QCoro::Task<void> pause();
    // pause, then tells the stop callback `stopped`.
    QCoro::Task<void> stop();

    bool running() const { return running_; }
    int attempt() const { return attempt_; }

    // The wait before the next attempt after `attempt` failures in a row, given the jitter.
    static std::chrono::milliseconds backoff(int attempt, const Random& random,
                                             std::chrono::milliseconds ceiling = kCeiling);

signals:
    // true on "ready"; false when a connection that had sent its auth frame ends.
    void states(bool connected);

private:
    QCoro::Task<void> loop(uint64_t generation);
    QCoro::Task<std::optional<int>> session(uint64_t generation);
    void queueHandling(std::shared_ptr<PushSocket> socket, SyncEntry entry);

    Receive receive_;
    std::function<void(PushStop)> onStop_;
    TokenSource tokens_;
    QString address_;
    Timers& timers_;
    Connect connect_;
    Random random_;
    std::shared_ptr<PushSocket> socket_;
    bool running_ = false;
    int attempt_ = 0;
    uint64_t generation_ = 0;
    SerialQueue chain_;
};
