/*
 * Keeps a socket to the push service open, obtains a device token over it and passes incoming
 * pushes to a callback. start() launches one loop that runs session() after session() with a
 * growing pause between them, while token() waits until a session has made the provider ready.
 * Coroutines can outlast the object, so each holds the shared `alive_` flag and tests it after a
 * wait before touching members. `generation_` retires an older loop once deleteToken() or the
 * destructor has raised it.
 */
#include "notices/socket_push_provider.h"

#include "api/push_client.h"
#include "api/push_socket.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "storage/secure_values.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QMutex>
#include <nlohmann/json.hpp>
#include <random>

namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kTokenWait{20000};
// token() polls at this step, so the 20 second limit amounts to 400 looks.
constexpr std::chrono::milliseconds kTokenLook{50};

QString frameOf(const Json& j) {
    return QString::fromStdString(j.dump());
}

// Yields a value from 0 to `half`, both included; each thread has its own generator, so no lock is
// needed.
int64_t jitter(int64_t half) {
    static thread_local std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(0, half)(gen);
}

} // namespace

SocketPushProvider::SocketPushProvider(QString address, SecureValues& secrets, Timers& timers,
                                       OnPush onPush, Connect connect)
    : address_(std::move(address))
    , secrets_(secrets)
    , timers_(timers)
    , onPush_(std::move(onPush))
    , connect_(std::move(connect)) {
    if (!connect_) {
        Timers* t = &timers_;
        connect_ = [t](QString address) { return connectPushSocket(std::move(address), *t); };
    }
}

// The flag is cleared first, so coroutines that wake later leave without using members. The close
// runs detached from this object, and the lambda's socket pointer is moved out beforehand.
SocketPushProvider::~SocketPushProvider() {
    *alive_ = false;
    ++generation_;
    if (socket_) {
        std::shared_ptr<PushSocket> socket = std::move(socket_);
        detach(nullptr, socket->close(1000), QStringLiteral("push service close"));
    }
}

std::shared_ptr<PushTokenProvider> SocketPushProvider::forAddress(const QString& address,
                                                                  SecureValues& secrets,
                                                                  Timers& timers, OnPush onPush) {
    if (address.isEmpty())
        return nullptr;
    // Held weakly: the provider borrows the caller's secrets and timers, so it must go with the
    // last chat that uses it instead of reconnecting through them after they are gone.
    static QMutex lock;
    static std::weak_ptr<SocketPushProvider> made;
    QMutexLocker locked(&lock);
    std::shared_ptr<SocketPushProvider> live = made.lock();
    // The live provider is reused only if address, secrets and timers all match; it then keeps the
    // callback it was made with.
    if (!live || live->address_ != address || &live->secrets_ != &secrets ||
        &live->timers_ != &timers) {
        live = std::make_shared<SocketPushProvider>(address, secrets, timers, std::move(onPush));
        made = live;
    }
    return live;
}

QCoro::Task<bool> SocketPushProvider::requestPermission() {
    co_return true; // the service asks the user nothing
}

// Repeated calls do nothing while a loop runs, so token() can call this each time.
void SocketPushProvider::start() {
    if (running_)
        return;
    running_ = true;
    detach(nullptr, loop(++generation_), QStringLiteral("push service"));
}

QCoro::Task<std::optional<QString>> SocketPushProvider::token() {
    std::shared_ptr<bool> alive = alive_;
    start();
    std::chrono::milliseconds waited{0};
    // Needs both a token and a ready session: a token read from storage is not handed out until
    // the service has answered.
    while (*alive && !(ready_ && token_) && waited < kTokenWait) {
        auto pause = timers_.sleep(kTokenLook);
        co_await std::move(pause);
        waited += kTokenLook;
    }
    if (!*alive || !(ready_ && token_))
        throw PushTokenTimeout();
    const QString token = *token_;
    handedOut_ = true;
    co_return token;
}

// Raising the generation ends the current loop, and clearing `running_` lets a later start() begin
// a new one. The socket is taken out first, so a session that is ending finds it no longer its
// own.
QCoro::Task<void> SocketPushProvider::deleteToken() {
    std::shared_ptr<bool> alive = alive_;
    running_ = false;
    ++generation_;
    std::shared_ptr<PushSocket> socket = std::move(socket_);
    if (socket && socket->isOpen()) {
        Json j = Json::object();
        j["type"] = "delete";
        try {
            socket->send(frameOf(j));
        } catch (...) {
        }
        auto closing = socket->close(1000);
        co_await std::move(closing);
    }
    if (!*alive)
        co_return;
    ready_ = false;
    handedOut_ = false;
    token_.reset();
    auto removing = secrets_.remove(QString::fromLatin1(kTokenKey));
    co_await std::move(removing);
}

QCoro::Task<void> SocketPushProvider::loop(uint64_t generation) {
    std::shared_ptr<bool> alive = alive_;
    while (*alive && running_ && generation == generation_) {
        std::optional<QString> failure;
        try {
            auto running = session(generation);
            co_await std::move(running);
        } catch (...) {
            failure = currentExceptionTypeName();
        }
        // A changed generation means another loop may own the state, so it is left alone.
        if (!*alive || generation != generation_)
            co_return;
        ready_ = false;
        if (failure)
            qDebug().noquote() << "push service: connection failed (" + *failure + ")";
        // A session that ended without an error also waits here. The attempt number returns to 0
        // once the service answers, so the pause grows only over failures in a row.
        const std::chrono::milliseconds wait = PushClient::backoff(attempt_++, jitter);
        auto pause = timers_.sleep(wait);
        co_await std::move(pause);
    }
}

QCoro::Task<void> SocketPushProvider::session(uint64_t generation) {
    std::shared_ptr<bool> alive = alive_;
    if (!token_) {
        auto reading = secrets_.read(QString::fromLatin1(kTokenKey));
        std::optional<QString> stored = co_await std::move(reading);
        if (!*alive)
            co_return;
        // Tested again because `token_` may have been set during the read.
        if (stored && !token_)
            token_ = stored;
    }
    auto connecting = connect_(address_ + QStringLiteral("/v1/push-service"));
    std::shared_ptr<PushSocket> socket = co_await std::move(connecting);
    // The provider may have been stopped while connecting; the new socket is then closed here,
    // since nobody else holds it.
    if (!*alive || generation != generation_) {
        auto closing = socket->close(1000);
        co_await std::move(closing);
        co_return;
    }
    socket_ = socket;
    Json hello = Json::object();
    hello["type"] = "hello";
    if (token_)
        hello["token"] = token_->toStdString();
    socket->send(frameOf(hello));
    for (;;) {
        auto next = socket->nextFrame();
        const std::optional<QString> frame = co_await std::move(next);
        if (!*alive || !frame)
            break;
        // With exceptions turned off, bad JSON yields a value that is not an object, so the frame
        // is skipped and the session lives on.
        const Json j = Json::parse(frame->toStdString(), nullptr, false);
        if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
            continue;
        const std::string type = j["type"].get<std::string>();
        if (type == "token" && j.contains("token") && j["token"].is_string()) {
            const QString fresh = QString::fromStdString(j["token"].get<std::string>());
            // A token after the one handed out is a new registration to announce.
            const bool refresh = handedOut_ && token_ != fresh;
            token_ = fresh;
            auto writing = secrets_.write(QString::fromLatin1(kTokenKey), fresh);
            co_await std::move(writing);
            if (!*alive)
                co_return;
            ready_ = true;
            attempt_ = 0;
            if (refresh)
                emit tokenRefresh(fresh);
        } else if (type == "ready") {
            ready_ = true;
            attempt_ = 0;
        } else if (type == "push" && j.contains("data") && j["data"].is_object()) {
            QVariantMap data;
            // Only string values are passed on; numbers, lists and nested objects are left out.
            for (const auto& [key, value] : j["data"].items())
                if (value.is_string())
                    data.insert(QString::fromStdString(key),
                                QString::fromStdString(value.get<std::string>()));
            if (onPush_)
                onPush_(data);
        }
    }
    // Cleared only if it is still this session's socket, as a newer session may have stored its
    // own.
    if (*alive && socket_ == socket)
        socket_.reset();
}
