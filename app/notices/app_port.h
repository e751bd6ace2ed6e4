#pragma once

#include "notices/notice_action.h"

#include <QCoro/QCoroFwd>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class Timers;
struct PortCore;

// The sending side of a receive port: a copyable handle that any thread may use. Messages are
// texts, numbers, booleans, nulls, send ports and maps of text keys to those.
class SendPort {
public:
    SendPort() = default;
    // False once the port is closed (or for an empty handle): the message goes nowhere.
    bool send(const QVariant& message) const;
    bool isOpen() const;
    friend bool operator==(const SendPort& a, const SendPort& b) {
        return !a.core_.owner_before(b.core_) && !b.core_.owner_before(a.core_);
    }

private:
    friend class ReceivePort;
    explicit SendPort(std::weak_ptr<PortCore> core)
        : core_(std::move(core)) {}
    std::weak_ptr<PortCore> core_;
};
Q_DECLARE_METATYPE(SendPort)

// A port of the thread that opened it: each message reaches the listener there by a queued
// call. Messages sent before a listener is set wait for it.
class ReceivePort {
public:
    using Listener = std::function<void(const QVariant&)>;
    ReceivePort();
    ~ReceivePort();
    ReceivePort(const ReceivePort&) = delete;
    ReceivePort& operator=(const ReceivePort&) = delete;

    void listen(Listener listener);
    SendPort sendPort() const;
    // Later messages are refused; what is queued is dropped.
    void close();
    bool isOpen() const;

private:
    std::shared_ptr<PortCore> core_;
};

// The process's named ports. A closed port counts as not registered: its owner has gone.
class PortRegistry {
public:
    static const QString& mainName();  // the running app
    static const QString& fetchName(); // the one fetch worker
    // False while the name holds an open port.
    static bool put(const QString& name, const SendPort& port);
    static void remove(const QString& name);
    // Removes the name only while it still holds this port.
    static void removeIf(const QString& name, const SendPort& port);
    static std::optional<SendPort> find(const QString& name);
};

// A port message: the job map with "ack", the sending side of a reply port.
QVariantMap withAck(QVariantMap job, const SendPort& ack);
// A job taken from a port: its "ack" answered with true, the map returned; none for a message
// that is not a map.
std::optional<QVariantMap> takeJob(const QVariant& message);

// Offers the job to the named port. False when the name holds no open port, or when the port
// closes before it answers. A live port is waited for up to 30 s; after that the job is dropped
// (true) rather than run beside a busy owner.
QCoro::Task<bool> handTo(QString name, QVariantMap job, Timers& timers);
// handTo the running app; a refusal removes the app's registration.
QCoro::Task<bool> handToApp(QVariantMap job, Timers& timers);

// Registers the app's port as "tambrisol.main" (replacing any earlier one) and returns it once
// no fetch worker holds "tambrisol.fetch" (looked at every 100 ms, for at most 30 s). Jobs on
// it become actions for the sink; a message that is not ours is logged and dropped.
QCoro::Task<std::unique_ptr<ReceivePort>> claimForApp(std::function<void(const NoticeAction&)> sink,
                                                      Timers& timers);
