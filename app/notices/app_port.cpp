/*
 * Carries messages between threads of one process: a ReceivePort owns a PortCore, SendPorts refer
 * to it weakly, and a global registry finds SendPorts by name. send() queues a call on the core's
 * home object, so deliver() runs on the receiving thread. As a queued message is lost when the
 * port closes first, handTo() adds a reply port to the job and waits until takeJob() at the other
 * end answers. Locks are taken in one order, registry before port, and listeners are called with
 * neither held.
 */
#include "notices/app_port.h"

#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QHash>
#include <QObject>
#include <deque>
#include <mutex>

// lock guards all the other fields. Queued calls and SendPorts hold the core weakly, so they do
// not keep it alive once its ReceivePort is gone.
struct PortCore {
    std::mutex lock;
    bool open = true;
    // Lives on the owning thread; queued calls to it run there.
    std::unique_ptr<QObject> home;
    ReceivePort::Listener listener;
    // Messages that arrived before listen(), oldest first.
    std::deque<QVariant> waiting;
};

namespace {

void deliver(const std::weak_ptr<PortCore>& weak, const QVariant& message) {
    const std::shared_ptr<PortCore> core = weak.lock();
    if (!core)
        return;
    // Copied under the lock and called after its release: a listener may send to this port or
    // close it, and one thread cannot lock a std::mutex twice. The copy also survives close()
    // clearing the member.
    ReceivePort::Listener listener;
    {
        const std::lock_guard guard(core->lock);
        if (!core->open)
            return;
        if (!core->listener) {
            core->waiting.push_back(message);
            return;
        }
        listener = core->listener;
    }
    listener(message);
}

} // namespace

// True means queued, not handled: a close() before the receiver's event loop comes round still
// discards the message.
bool SendPort::send(const QVariant& message) const {
    const std::shared_ptr<PortCore> core = core_.lock();
    if (!core)
        return false;
    const std::lock_guard guard(core->lock);
    if (!core->open)
        return false;
    // Under the lock: close() takes it before the home object goes.
    std::weak_ptr<PortCore> weak = core;
    QMetaObject::invokeMethod(
        core->home.get(), [weak, message] { deliver(weak, message); }, Qt::QueuedConnection);
    return true;
}

bool SendPort::isOpen() const {
    const std::shared_ptr<PortCore> core = core_.lock();
    if (!core)
        return false;
    const std::lock_guard guard(core->lock);
    return core->open;
}

ReceivePort::ReceivePort()
    : core_(std::make_shared<PortCore>()) {
    // Belongs to the thread that builds the port; messages arrive only while that thread runs an
    // event loop.
    core_->home = std::make_unique<QObject>();
}

ReceivePort::~ReceivePort() {
    close();
}

void ReceivePort::listen(Listener listener) {
    std::deque<QVariant> early;
    {
        const std::lock_guard guard(core_->lock);
        if (!core_->open)
            return;
        core_->listener = listener;
        early.swap(core_->waiting);
    }
    // On the owning thread these go out ahead of messages still queued, which wait for the event
    // loop, so the order of arrival is kept.
    for (const QVariant& message : early)
        listener(message);
}

SendPort ReceivePort::sendPort() const {
    return SendPort(core_);
}

void ReceivePort::close() {
    // Declared outside the block, so the object is destroyed after the lock is released, and Qt
    // drops the calls still queued for it. As a QObject it should go on its own thread. A second
    // close() finds it null.
    std::unique_ptr<QObject> home;
    {
        const std::lock_guard guard(core_->lock);
        core_->open = false;
        core_->listener = {};
        core_->waiting.clear();
        home = std::move(core_->home);
    }
}

bool ReceivePort::isOpen() const {
    const std::lock_guard guard(core_->lock);
    return core_->open;
}

namespace {

struct Registry {
    std::mutex lock;
    QHash<QString, SendPort> ports;
};

Registry& registry() {
    static Registry r;
    return r;
}

// A look every 20 ms for 30 s makes at most 1500 looks for an ack; 300 looks of 100 ms also come
// to 30 s.
constexpr std::chrono::milliseconds kAckLook{20};
constexpr std::chrono::seconds kAckLimit{30};
constexpr std::chrono::milliseconds kFetchLook{100};
constexpr int kFetchLooks = 300;

} // namespace

const QString& PortRegistry::mainName() {
    static const QString name = QStringLiteral("tambrisol.main");
    return name;
}

const QString& PortRegistry::fetchName() {
    static const QString name = QStringLiteral("tambrisol.fetch");
    return name;
}

// An open port keeps its name and the newcomer gets false; a closed one is replaced.
bool PortRegistry::put(const QString& name, const SendPort& port) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const auto it = r.ports.constFind(name);
    if (it != r.ports.cend() && it->isOpen())
        return false;
    r.ports.insert(name, port);
    return true;
}

void PortRegistry::remove(const QString& name) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    r.ports.remove(name);
}

// Compared and erased under one lock, so a port that someone else has registered under the name
// meanwhile stays.
void PortRegistry::removeIf(const QString& name, const SendPort& port) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const auto it = r.ports.find(name);
    if (it != r.ports.end() && *it == port)
        r.ports.erase(it);
}

std::optional<SendPort> PortRegistry::find(const QString& name) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const auto it = r.ports.find(name);
    if (it == r.ports.end())
        return std::nullopt;
    if (!it->isOpen()) {
        r.ports.erase(it); // a stale registration
        return std::nullopt;
    }
    return *it;
}

QVariantMap withAck(QVariantMap job, const SendPort& ack) {
    job.insert(QStringLiteral("ack"), QVariant::fromValue(ack));
    return job;
}

// The type has to be exactly QVariantMap; types Qt could convert to it are refused. The ack goes
// out before the job is used, so it says received, not done. A job without an ack is accepted too.
std::optional<QVariantMap> takeJob(const QVariant& message) {
    if (message.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    QVariantMap job = message.toMap();
    const QVariant ack = job.value(QStringLiteral("ack"));
    if (ack.metaType() == QMetaType::fromType<SendPort>())
        ack.value<SendPort>().send(true);
    return job;
}

QCoro::Task<bool> handTo(QString name, QVariantMap job, Timers& timers) {
    const std::optional<SendPort> target = PortRegistry::find(name);
    if (!target)
        co_return false;
    // Closes when this coroutine ends, so a later ack is simply refused by send().
    ReceivePort reply;
    auto answered = std::make_shared<bool>(false);
    reply.listen([answered](const QVariant&) { *answered = true; });
    if (!target->send(withAck(std::move(job), reply.sendPort())))
        co_return false;
    // An open port has a live owner that will answer once its thread comes round to it.
    std::chrono::milliseconds waited{0};
    // waited adds up the nominal pauses, not clock time. The ack arrives through this thread's
    // event loop during a pause, so the flag needs no lock.
    while (!*answered && target->isOpen() && waited < kAckLimit) {
        auto pause = timers.sleep(kAckLook);
        co_await std::move(pause);
        waited += kAckLook;
    }
    if (*answered)
        co_return true;
    // Silent but open counts as taken, since the message is still queued there and may yet be
    // handled. False is left for a target that was missing or closed without answering.
    if (target->isOpen()) {
        qDebug().noquote() << "notice port: no answer from" << name << "(job dropped)";
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> handToApp(QVariantMap job, Timers& timers) {
    // Remembered before the handing, so that after a failure just this port is unregistered and
    // not a newer one under the same name.
    const std::optional<SendPort> app = PortRegistry::find(PortRegistry::mainName());
    auto handing = handTo(PortRegistry::mainName(), std::move(job), timers);
    const bool taken = co_await std::move(handing);
    if (!taken && app)
        PortRegistry::removeIf(PortRegistry::mainName(), *app);
    co_return taken;
}

QCoro::Task<std::unique_ptr<ReceivePort>> claimForApp(std::function<void(const NoticeAction&)> sink,
                                                      Timers& timers) {
    auto port = std::make_unique<ReceivePort>();
    // takeJob() has already answered when the map is parsed, so a malformed notice is logged here
    // and counts as taken for its sender.
    port->listen([sink](const QVariant& message) {
        const std::optional<QVariantMap> job = takeJob(message);
        if (!job)
            return;
        try {
            if (const std::optional<NoticeAction> action = NoticeAction::fromMap(*job);
                action && sink)
                sink(*action);
        } catch (const NoticeMapTypeError&) {
            qDebug().noquote() << "notice port: bad message (" + currentExceptionTypeName() + ")";
        }
    });
    // put() refuses a name held by an open port, so the old registration goes first, whoever owns
    // it.
    PortRegistry::remove(PortRegistry::mainName());
    PortRegistry::put(PortRegistry::mainName(), port->sendPort());
    // The port already takes jobs while this waits for the fetch name to disappear. After the last
    // look it is returned anyway, and the caller has to keep it, since destroying it closes it.
    for (int i = 0; i < kFetchLooks && PortRegistry::find(PortRegistry::fetchName()); ++i) {
        auto nap = timers.sleep(kFetchLook);
        co_await std::move(nap);
    }
    co_return port;
}
