/*
 * Keeps a process-wide table from port numbers to continuations and brings each reply back to the
 * thread that opened its port. Opening binds the port to a per-thread PortOwner; posting removes
 * the entry and queues the continuation on that owner's event loop. One mutex guards the table.
 */
#include "bridge/reply_ports.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadStorage>
#include <atomic>
#include <map>
#include <mutex>

namespace {

class PortOwner;

// The owner pointer stays valid while the entry is in the table, because PortOwner removes its
// entries before it dies.
struct Entry {
    PortOwner* owner;
    ReplyPorts::Continuation continuation;
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<int64_t, Entry>& registry() {
    static std::map<int64_t, Entry> r;
    return r;
}

// Numbers are not reused, so a late reply cannot reach a newer port.
std::atomic<int64_t> nextPort{1};

// Lives on its thread and receives that thread's replies. Its ports die with it.
class PortOwner : public QObject {
public:
    ~PortOwner() override {
        std::lock_guard lock(registryMutex());
        std::erase_if(registry(), [this](const auto& e) { return e.second.owner == this; });
    }
};

// QThreadStorage ends with the thread's own finish, before anyone waiting on the thread wakes.
PortOwner* ownerOfThisThread() {
    static QThreadStorage<PortOwner*> owners;
    if (!owners.hasLocalData())
        owners.setLocalData(new PortOwner);
    return owners.localData();
}

} // namespace

ReplyBuffer::~ReplyBuffer() {
    if (release_)
        release_(nullptr, peer_);
}

int64_t ReplyPorts::open(Continuation continuation) {
    PortOwner* owner = ownerOfThisThread();
    const int64_t port = nextPort.fetch_add(1);
    std::lock_guard lock(registryMutex());
    registry().emplace(port, Entry{owner, std::move(continuation)});
    return port;
}

void ReplyPorts::close(int64_t port) {
    // Declared outside the locked block, so whatever the continuation holds is destroyed after the
    // mutex is released.
    Continuation dropped;
    {
        std::lock_guard lock(registryMutex());
        const auto it = registry().find(port);
        if (it == registry().end())
            return;
        dropped = std::move(it->second.continuation);
        registry().erase(it);
    }
}

bool ReplyPorts::post(int64_t port, ReplyPtr reply) {
    std::unique_lock lock(registryMutex());
    const auto it = registry().find(port);
    if (it == registry().end()) {
        lock.unlock();
        // Dropped after unlocking, because this may run the library's release function.
        reply.reset();
        return true;
    }
    // Taken out before queueing, so a port accepts one reply and a second is dropped as unknown.
    Entry entry = std::move(it->second);
    registry().erase(it);
    // Under the lock: the owner cannot go away between the lookup and the queueing.
    QMetaObject::invokeMethod(
        entry.owner,
        [continuation = std::move(entry.continuation), reply = std::move(reply)]() mutable {
            // Runs later from the owner's event loop, without the lock, so it may open or close
            // ports.
            continuation(std::move(reply));
        },
        Qt::QueuedConnection);
    return true;
}

std::size_t ReplyPorts::openCount() {
    std::lock_guard lock(registryMutex());
    return registry().size();
}
