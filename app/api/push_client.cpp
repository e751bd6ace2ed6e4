/*
 * Keeps a push connection to the messaging server open, reconnecting with growing random delays,
 * and passes received messages to a callback whose returned ids are acknowledged. start launches
 * loop, which runs one session after another; a session fetches a token, connects, authenticates
 * and reads frames until the connection ends. running_ and generation_ tell a suspended coroutine
 * whether it is still the current one, so they are checked again after waits. A QPointer guards
 * members against the client being destroyed during a wait.
 */
#include "api/push_client.h"

#include "api/push_socket.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <algorithm>
#include <random>

namespace {

QString authFrame(const QString& token) {
    Json frame = Json::object();
    frame["type"] = "auth";
    frame["token"] = token;
    return QString::fromUtf8(dumpCompact(frame));
}

QString ackFrame(const QStringList& ids) {
    Json frame = Json::object();
    frame["type"] = "ack";
    frame["message_ids"] = Json::array();
    for (const QString& id : ids)
        frame["message_ids"].push_back(id);
    return QString::fromUtf8(dumpCompact(frame));
}

// The engine is shared so that copies of the callable draw from one sequence. Both bounds are
// inclusive.
PushClient::Random defaultRandom() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return
        [engine](int64_t half) { return std::uniform_int_distribution<int64_t>(0, half)(*engine); };
}

} // namespace

PushClient::PushClient(Receive receive, std::function<void(PushStop)> onStop, TokenSource tokens,
                       QString address, Timers& timers, Connect connect, Random random)
    : receive_(std::move(receive))
    , onStop_(std::move(onStop))
    , tokens_(std::move(tokens))
    , address_(std::move(address))
    , timers_(timers)
    , connect_(std::move(connect))
    , random_(random ? std::move(random) : defaultRandom()) {
    if (!connect_)
        connect_ = [&timers](QString address, std::chrono::milliseconds ping) {
            return connectPushSocket(std::move(address), timers, ping);
        };
}

PushClient::~PushClient() {
    running_ = false;
    ++generation_;
}

std::chrono::milliseconds PushClient::backoff(int attempt, const Random& random,
                                              std::chrono::milliseconds ceiling) {
    // Half the delay is fixed and half random. Attempt 1 gives a limit of 1000 ms, so with the
    // default source the wait is 500 to 1000 ms; attempt 3 gives 2000 to 4000 unless the ceiling
    // is lower. Capping the attempt at 10 keeps the shift small however long the outage lasts.
    const int n = std::min(attempt, 10);
    const int64_t limit = std::min<int64_t>(500LL << n, ceiling.count());
    const int64_t half = limit / 2;
    return std::chrono::milliseconds(half + random(half));
}

void PushClient::start() {
    if (running_)
        return;
    running_ = true;
    // A loop from before a pause may still be asleep; the new number makes it exit on waking
    // instead of running beside the new one.
    ++generation_;
    detach(this, loop(generation_), QStringLiteral("push connection loop"));
}

QCoro::Task<void> PushClient::pause() {
    // The state changes before the wait, so the loop finds itself retired when the closing socket
    // wakes it.
    running_ = false;
    ++generation_;
    std::shared_ptr<PushSocket> socket = std::exchange(socket_, nullptr);
    if (socket)
        co_await socket->close(1000);
}

QCoro::Task<void> PushClient::stop() {
    QPointer<PushClient> self(this);
    co_await pause();
    if (self)
        onStop_(PushStop::stopped);
}

QCoro::Task<void> PushClient::loop(uint64_t generation) {
    QPointer<PushClient> self(this);
    while (self && running_ && generation_ == generation) {
        const std::optional<int> code = co_await session(generation);
        if (!self || !running_ || generation_ != generation)
            co_return;
        // Revocation is the one close code that ends the loop; others, a missing token and a
        // failed connect are retried after a delay.
        if (code == kRevoked) {
            running_ = false;
            onStop_(PushStop::deviceRevoked);
            co_return;
        }
        ++attempt_;
        co_await timers_.sleep(backoff(attempt_, random_));
    }
}

QCoro::Task<std::optional<int>> PushClient::session(uint64_t generation) {
    QPointer<PushClient> self(this);
    std::shared_ptr<PushSocket> socket;
    try {
        const std::optional<QString> token = co_await tokens_();
        if (!self)
            co_return std::nullopt;
        if (!token)
            co_return kNoToken;
        std::unique_ptr<PushSocket> opened = co_await connect_(address_, kPingInterval);
        socket = std::move(opened);
        // pause cannot reach a socket that is still connecting, so one that opens after a pause or
        // destruction is closed here.
        if (!self || generation_ != generation || !running_) {
            co_await socket->close(1000);
            co_return 1000;
        }
        socket_ = socket;
        socket->send(authFrame(*token));
    } catch (...) {
        // Cleared only if still ours, since a newer session may have stored its own socket.
        if (self && socket && socket_ == socket)
            socket_.reset();
        co_return std::nullopt;
    }

    bool broken = false;
    while (!broken) {
        const std::optional<QString> frame = co_await socket->nextFrame();
        if (!self)
            co_return std::nullopt;
        if (!frame)
            break;
        // Text that is not JSON is skipped, whereas valid JSON that is not an object ends the
        // connection.
        const std::optional<Json> value = parseValue(frame->toUtf8());
        if (!value)
            continue;
        if (!value->is_object()) {
            broken = true;
            break;
        }
        const std::optional<QString> type = getString(*value, "type");
        if (type == QLatin1String("ready")) {
            // Reset on ready rather than on connecting, so a server that accepts and then drops
            // connections still meets growing delays.
            attempt_ = 0;
            emit states(true);
        } else if (type == QLatin1String("message")) {
            try {
                queueHandling(socket, SyncEntry::fromJson(*value));
            } catch (...) {
                broken = true;
            }
        } else if (type == QLatin1String("token_expiring")) {
            // Authenticates again on the open connection. Without a token the connection carries
            // on as it is, while an exception ends it.
            std::optional<QString> token;
            try {
                token = co_await tokens_();
            } catch (...) {
                broken = true;
            }
            if (!self)
                co_return std::nullopt;
            if (!broken && token) {
                try {
                    socket->send(authFrame(*token));
                } catch (...) {
                    broken = true;
                }
            }
        }
    }
    const std::optional<int> code = socket->closeCode();
    if (socket_ == socket)
        socket_.reset();
    emit states(false);
    // The socket is passed as a parameter, so the coroutine frame owns it; a capture would die
    // with the temporary lambda.
    if (broken && socket->isOpen())
        // Abandoned on a malformed frame: closed normally rather than left to the server.
        detach(
            nullptr,
            [](std::shared_ptr<PushSocket> s) -> QCoro::Task<void> {
                co_await s->close(1000);
            }(socket),
            QStringLiteral("push socket close"));
    co_return code;
}

// The read loop does not wait for handling. If receive throws or returns no ids, nothing is
// acknowledged.
void PushClient::queueHandling(std::shared_ptr<PushSocket> socket, SyncEntry entry) {
    detach(this,
           chain_.run([receive = receive_, socket = std::move(socket),
                       entry = std::move(entry)]() -> QCoro::Task<void> {
               QList<SyncEntry> entries;
               entries.append(entry);
               const QStringList ids = co_await receive(entries);
               // Acknowledged only on the connection that received the entry.
               if (!ids.isEmpty() && socket->isOpen())
                   socket->send(ackFrame(ids));
           }),
           QStringLiteral("push message"));
}
