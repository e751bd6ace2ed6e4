#pragma once

#include "notices/push_wakeups.h"

#include <QVariantMap>
#include <functional>

class PushSocket;
class SecureValues;
class Timers;

// No token came from the push service in time.
class PushTokenTimeout : public std::runtime_error {
public:
    PushTokenTimeout()
        : std::runtime_error("no push token in time") {}
};

// The local server's push service as this install's push-token provider: one socket per
// process, a hello with the stored token, a new token whenever the service issues one, and a
// wake-up for every push frame. Reconnects with the push socket's back-off.
class SocketPushProvider final : public PushTokenProvider {
    Q_OBJECT
public:
    static constexpr const char* kTokenKey = "varnok.push_token.v1";
    using OnPush = std::function<void(const QVariantMap& data)>;
    using Connect = std::function<QCoro::Task<std::unique_ptr<PushSocket>>(QString address)>;

    // address: the service's base ("ws://127.0.0.1:1234"); the socket is address + the route.
    SocketPushProvider(QString address, SecureValues& secrets, Timers& timers, OnPush onPush,
                       Connect connect = {});
    ~SocketPushProvider() override;

    // The process's provider for this address while anyone holds it; none for no address.
    static std::shared_ptr<PushTokenProvider>
    forAddress(const QString& address, SecureValues& secrets, Timers& timers, OnPush onPush);

    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<std::optional<QString>> token() override;
    QCoro::Task<void> deleteToken() override;

    bool connected() const { return ready_; }

private:
    QCoro::Task<void> loop(uint64_t generation);
    QCoro::Task<void> session(uint64_t generation);
    void onFrame(const QString& text);
    void start();

    QString address_;
    SecureValues& secrets_;
    Timers& timers_;
    OnPush onPush_;
    Connect connect_;
    std::shared_ptr<PushSocket> socket_;
    std::optional<QString> token_;
    bool running_ = false;
    bool ready_ = false;
    bool handedOut_ = false;
    int attempt_ = 0;
    uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
