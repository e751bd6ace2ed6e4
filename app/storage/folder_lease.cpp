/*
 * Keeps a process-wide set of folder keys in use, guarded by one mutex. tryTake adds a key and
 * wraps it in a handle, take repeats tryTake between sleeps, and releasing or destroying the
 * handle removes the key. An empty key marks a handle that holds nothing.
 */
#include "storage/folder_lease.h"

#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSet>
#include <mutex>

namespace {

// Worker threads take leases too.
std::mutex& leaseLock() {
    static std::mutex lock;
    return lock;
}

QSet<QString>& heldFolders() {
    static QSet<QString> folders;
    return folders;
}

QString keyOf(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

constexpr std::chrono::milliseconds kLookAgain{100};

} // namespace

FolderLease::FolderLease(QString key)
    : key_(std::move(key)) {}

// Empties the source, so its destructor does not give back a folder that now belongs to this
// handle.
FolderLease::FolderLease(FolderLease&& other) noexcept
    : key_(std::exchange(other.key_, QString())) {}

FolderLease& FolderLease::operator=(FolderLease&& other) noexcept {
    if (this != &other) {
        // Gives back the folder held so far; overwriting the key alone would leave it taken for
        // good.
        release();
        key_ = std::exchange(other.key_, QString());
    }
    return *this;
}

FolderLease::~FolderLease() {
    release();
}

void FolderLease::release() {
    if (key_.isEmpty())
        return;
    const std::lock_guard guard(leaseLock());
    heldFolders().remove(std::exchange(key_, QString()));
}

std::optional<FolderLease> FolderLease::tryTake(const QString& folder) {
    QString key = keyOf(folder);
    // One lock spans the test and the insert, so two threads cannot both find the folder free.
    const std::lock_guard guard(leaseLock());
    if (heldFolders().contains(key))
        return std::nullopt;
    heldFolders().insert(key);
    return FolderLease(std::move(key));
}

bool FolderLease::held(const QString& folder) {
    const QString key = keyOf(folder);
    const std::lock_guard guard(leaseLock());
    return heldFolders().contains(key);
}

QCoro::Task<std::optional<FolderLease>> FolderLease::take(QString folder, Timers& timers,
                                                          std::chrono::milliseconds timeout) {
    // With a timeout of 250 ms it tries at 0, 100, 200 and 300 ms of counted sleep, then gives up;
    // a timeout of zero means a single try.
    std::chrono::milliseconds waited{0};
    std::optional<FolderLease> lease = tryTake(folder);
    while (!lease && waited < timeout) {
        auto pause = timers.sleep(kLookAgain);
        co_await std::move(pause);
        waited += kLookAgain;
        lease = tryTake(folder);
    }
    co_return lease;
}
