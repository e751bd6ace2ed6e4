/*
 * Stores byte blobs as files under a root folder, with the slash-separated key as relative path.
 * Writes, removals and clears go to one process-wide queue, whose single thread runs them in
 * order, unless a store's options run them on the caller. Reads, exists and list ask the queue for
 * pending outcomes before they trust the disk. A change reports through a future holding an
 * exception_ptr, which the *Now methods block on and the coroutines await. Content goes to a
 * ".tmp" sibling first and is then renamed over the target.
 */
#include "storage/local_store.h"

#include "platform/paths.h"
#include "storage/argument_error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Accepts ASCII letters, digits, '.', '_' and '-'. Since "." and ".." are refused as whole parts,
// a key cannot climb out of its folder, while "a..b" is still a valid name.
bool isKeyPart(QStringView part) {
    if (part.isEmpty() || part == u"." || part == u"..")
        return false;
    return std::all_of(part.begin(), part.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
               u == '.' || u == '_' || u == '-';
    });
}

[[noreturn]] void refuse(const QString& key) {
    throw ArgumentError(QStringLiteral("key"), QStringLiteral("not a store key"), key);
}

// Outside Windows the name goes through Qt's file-name encoding, which fromFsName undoes when
// names are listed.
fs::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFsName(const fs::path& name) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(name.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(name.string()));
#endif
}

// Takes the error from errno, so nothing that could change it may run between the failing call and
// this one.
[[noreturn]] void raiseErrno(const char* what, const QString& path) {
    throw fs::filesystem_error(what, fsPath(path), std::error_code(errno, std::generic_category()));
}

// Creates every missing folder of `path`, private to the user.
void makeFolders(const fs::path& path) {
    // Ends the recursion at an existing folder, or at the empty parent of a relative path.
    if (path.empty() || fs::is_directory(path))
        return;
    makeFolders(path.parent_path());
#ifdef Q_OS_UNIX
    // EEXIST is accepted because another thread or process may have made the folder since the
    // check above. The test below then catches a plain file standing at that path.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw fs::filesystem_error("create folder", path,
                                   std::error_code(errno, std::generic_category()));
    if (!fs::is_directory(path))
        throw fs::filesystem_error("create folder", path,
                                   std::make_error_code(std::errc::not_a_directory));
#else
    fs::create_directory(path);
#endif
}

// Writes of one file never overlap: they share one ".tmp" sibling. One lock per absolute path,
// shared by every store object over the folder and by every thread.
class PathLocks {
public:
    // Gives all concurrent writers of a path the same mutex. The map holds weak references, so a
    // mutex lives only as long as some caller keeps the returned pointer.
    std::shared_ptr<std::mutex> lockFor(const std::string& path) {
        std::lock_guard guard(mutex_);
        // Counts calls, not new entries: the 257th since the last sweep drops the entries whose
        // mutex is gone, so the map does not grow with each path ever written.
        if (++insertsSinceSweep_ > 256) {
            insertsSinceSweep_ = 0;
            std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
        }
        auto& slot = locks_[path];
        auto lock = slot.lock();
        if (!lock) {
            lock = std::make_shared<std::mutex>();
            slot = lock;
        }
        return lock;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<std::mutex>> locks_;
    int insertsSinceSweep_ = 0;
};

PathLocks& pathLocks() {
    static PathLocks locks;
    return locks;
}

#ifdef Q_OS_UNIX
// The temporary being written: closed on every path out, and deleted unless it was finished.
class Temporary {
public:
    explicit Temporary(const QString& path)
        : path_(path)
        , name_(QFile::encodeName(path)) {
        // A leftover of a crashed write may carry other rights; start afresh so the rename
        // keeps 0600.
        if (::unlink(name_.constData()) != 0 && errno != ENOENT)
            raiseErrno("remove stale temporary", path_);
        // O_EXCL makes the open fail if something appeared under this name after the unlink,
        // instead of reusing a file with other rights.
        fd_ = ::open(name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0)
            raiseErrno("open temporary", path_);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        // close and unlink may change errno, so it is put back for whoever reads it after this
        // object goes.
        const int saved = errno;
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(name_.constData());
        errno = saved;
    }

    int fd() const { return fd_; }
    void close() {
        // fd_ is emptied first, so the destructor does not close the same number again if ::close
        // fails. kept_ is still false then, and the file is deleted.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            raiseErrno("close temporary", path_);
        // The rename needs the file from here on, so the destructor must leave it in place.
        kept_ = true;
    }

private:
    QString path_;
    QByteArray name_;
    int fd_ = -1;
    bool kept_ = false;
};
#endif

// The caller renames this file over the target afterwards, so a throw in here leaves the old
// content untouched.
void writeFileSynced(const QString& tmp, const Bytes& data, const FileLocalStore::Flush& flush) {
#ifdef Q_OS_UNIX
    Temporary file(tmp);
    const char* p = data.constData();
    qsizetype left = data.size();
    // write may take less than it was given: with 10 bytes left and 4 taken, p moves on by 4 and 6
    // remain. Empty data skips the loop and yields an empty file.
    while (left > 0) {
        const ssize_t n = ::write(file.fd(), p, size_t(left));
        if (n < 0) {
            // A signal came before any byte was written; the same piece is tried again.
            if (errno == EINTR)
                continue;
            raiseErrno("write temporary", tmp);
        }
        p += n;
        left -= n;
    }
    // A flush function from the options replaces fsync and gets the open descriptor.
    if (flush)
        flush(file.fd());
    else if (::fsync(file.fd()) != 0)
        raiseErrno("sync temporary", tmp);
    // Closed by hand and not left to the destructor, so that a close error is raised and the file
    // is marked as kept.
    file.close();
#else
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fs::filesystem_error("open temporary", fsPath(tmp),
                                   std::make_error_code(std::errc::io_error));
    // QFile buffers what it is given, so flush is needed to bring out an error that write alone
    // may not show.
    if (file.write(data) != data.size() || !file.flush())
        throw fs::filesystem_error("write temporary", fsPath(tmp),
                                   std::make_error_code(std::errc::io_error));
    if (flush)
        flush(file.handle());
    file.close();
#endif
}

void writeFileAt(const QString& path, const Bytes& data, const FileLocalStore::Flush& flush) {
    const fs::path target = fsPath(path);
    makeFolders(target.parent_path());
    // Normalised, so different spellings of one path share a mutex. `lock` is declared before
    // `guard` and so outlives it; the map alone would not keep the mutex alive.
    const auto lock = pathLocks().lockFor(target.lexically_normal().string());
    std::lock_guard guard(*lock);
    const QString tmp = path + QStringLiteral(".tmp");
    writeFileSynced(tmp, data, flush);
    // Done under the lock, or another writer of this path could replace the shared temporary
    // before it is moved. On POSIX systems the rename swaps the files in one step: a reader opens
    // the old content or the new, not a mix.
    fs::rename(fsPath(tmp), target);
}

void removeFileAt(const QString& path) {
    // A missing file is no error to fs::remove, so removing an absent key succeeds.
    fs::remove(fsPath(path));
}

void clearFolderAt(const QString& folder) {
    const fs::path dir = fsPath(folder);
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present and is removed.
    if (fs::exists(fs::symlink_status(dir)))
        fs::remove_all(dir);
}

// Whether `path` is `folder` itself or lies below it.
bool within(const QString& folder, const QString& path) {
    // The character after the shared start decides: below /a/b lies /a/b/c but not /a/bc. A folder
    // that already ends in a separator, such as a file system root, needs no such test.
    if (!path.startsWith(folder))
        return false;
    return path.size() == folder.size() || folder.endsWith(QDir::separator()) ||
           path[folder.size()] == QDir::separator();
}

// What the queue knows of a file: nothing (ask the disk), or its content to be, where no
// content means it will be gone.
using Known = std::optional<std::optional<Bytes>>;

// The changes of every file store in the process, run one after another on one thread. Until a
// change is done, the queue remembers its outcome by path, so that reads made after it see it.
class ChangeQueue {
public:
    using Done = QFuture<std::exception_ptr>;

    static ChangeQueue& instance() {
        static ChangeQueue queue;
        return queue;
    }

    ChangeQueue() = default;
    ChangeQueue(const ChangeQueue&) = delete;
    ChangeQueue& operator=(const ChangeQueue&) = delete;
    // Runs what is still queued before the process ends.
    ~ChangeQueue() {
        {
            // Set under the lock, so the worker cannot miss it between testing its condition and
            // going to sleep.
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // The first queued change starts the thread, so there may be none to join.
        if (thread_.joinable())
            thread_.join();
    }

    // Each change runs at once on the caller when the store says so, without being recorded.
    Done write(const FileLocalStore::Options& store, const QString& path, const Bytes& data) {
        // Path, data and flush are copied into the job, which may run after the store object is
        // gone.
        auto work = [path, data, flush = store.flush] { writeFileAt(path, data, flush); };
        if (store.writes == FileLocalStore::Writes::onCaller)
            return runHere(work);
        return submitFile(path, data, std::move(work));
    }

    Done remove(const FileLocalStore::Options& store, const QString& path) {
        auto work = [path] { removeFileAt(path); };
        if (store.writes == FileLocalStore::Writes::onCaller)
            return runHere(work);
        return submitFile(path, std::nullopt, std::move(work));
    }

    Done clear(const FileLocalStore::Options& store, const QString& folder) {
        auto work = [folder] { clearFolderAt(folder); };
        if (store.writes == FileLocalStore::Writes::onCaller)
            return runHere(work);
        // One lock spans the marking and the queuing. Otherwise a write could slip in before the
        // clear and not be marked, though the clear will delete its file.
        std::unique_lock lock(mutex_);
        // What was written below the folder before is gone once the clear has run.
        for (auto& [path, file] : files_)
            if (within(folder, path))
                file.content.reset();
        // A count, since the same folder can be cleared again while an earlier clear still waits.
        ++clears_[folder];
        auto settle = [this, folder] {
            const auto it = clears_.find(folder);
            if (--it->second == 0)
                clears_.erase(it);
        };
        return submitLocked(lock, std::move(work), std::move(settle));
    }

    Known lookup(const QString& path) const {
        std::lock_guard guard(mutex_);
        return lookupLocked(path);
    }

    // The plain files directly in `folder`, given a function that lists them on disk.
    QStringList list(const QString& folder, const std::function<QStringList()>& onDisk) const {
        // Taken before the disk is read: a change finishing in between is then counted twice,
        // never missed.
        const QString prefix =
            folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
        // Maps each name with a pending change to whether the file will exist once that change is
        // done.
        std::map<QString, bool> named;
        std::vector<QString> clearing;
        {
            std::lock_guard guard(mutex_);
            // The map is sorted by path, so everything below the folder lies in one run that
            // starts here.
            for (auto it = files_.lower_bound(prefix);
                 it != files_.end() && it->first.startsWith(prefix); ++it) {
                const QString name = it->first.mid(prefix.size());
                // A further separator means the file lies in a subfolder, which is not listed.
                if (!name.contains(QDir::separator()))
                    named[name] = it->second.content.has_value();
            }
            for (const auto& entry : clears_)
                clearing.push_back(entry.first);
        }
        QStringList names;
        for (const QString& name : onDisk()) {
            // For these names the queue outranks the disk. The last loop adds the ones that will
            // exist, so no name comes twice.
            if (named.contains(name))
                continue;
            const QString path = prefix + name;
            // Still on disk but about to be cleared counts as gone. A file written again after the
            // clear was skipped above, because the queue names it.
            const bool cleared = std::any_of(clearing.begin(), clearing.end(),
                                             [&](const QString& f) { return within(f, path); });
            if (!cleared)
                names.append(name);
        }
        for (const auto& [name, present] : named)
            if (present && !name.endsWith(QLatin1String(".tmp")))
                names.append(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    void drain() {
        std::unique_lock lock(mutex_);
        // Waits on the counter and not on an empty jobs_, because the job being run has already
        // left the deque.
        idle_.wait(lock, [this] { return unfinished_ == 0; });
    }

private:
    // `content` is the outcome expected after all changes recorded so far, later clears included;
    // `queued` counts this path's own changes that have not settled.
    struct File {
        std::optional<Bytes> content;
        int queued = 0;
    };
    struct Job {
        std::function<void()> work;
        std::function<void()> settle; // runs under the lock once the work is done or failed
        std::shared_ptr<QPromise<std::exception_ptr>> promise;
    };

    // Puts a failure into the future just as the queue does, so callers handle both ways alike.
    static Done runHere(const std::function<void()>& work) {
        QPromise<std::exception_ptr> promise;
        promise.start();
        try {
            work();
            promise.addResult(std::exception_ptr());
        } catch (...) {
            promise.addResult(std::current_exception());
        }
        promise.finish();
        return promise.future();
    }

    Done submitFile(const QString& path, std::optional<Bytes> content, std::function<void()> work) {
        std::unique_lock lock(mutex_);
        File& file = files_[path];
        // The latest change wins at once: after writes of A and then B, reads see B while A is
        // still waiting. `queued` goes to 2, and the entry stays until both have settled.
        file.content = std::move(content);
        ++file.queued;
        auto settle = [this, path] {
            // Looked up again because the map may have changed since. At zero the entry goes and
            // lookups ask the disk again, also after a failed change, whose expected content never
            // arrived.
            const auto it = files_.find(path);
            if (--it->second.queued == 0)
                files_.erase(it);
        };
        return submitLocked(lock, std::move(work), std::move(settle));
    }

    // Takes a lock already held and releases it, so that for readers and the worker the recorded
    // outcome and the queued job appear together.
    Done submitLocked(std::unique_lock<std::mutex>& lock, std::function<void()> work,
                      std::function<void()> settle) {
        auto promise = std::make_shared<QPromise<std::exception_ptr>>();
        promise->start();
        Done done = promise->future();
        jobs_.push_back({std::move(work), std::move(settle), std::move(promise)});
        ++unfinished_;
        // The new thread first waits in run() for the lock held here, so it finds the job just
        // added.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        lock.unlock();
        wake_.notify_one();
        return done;
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Waking with no jobs means stopping_ is set. While jobs remain the loop goes on, so a
            // stop still runs everything queued.
            if (jobs_.empty())
                return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            // The disk work runs unlocked, so lookups and new changes need not wait for it.
            lock.unlock();
            std::exception_ptr error;
            try {
                job.work();
            } catch (...) {
                // Carried to the caller through the promise; an exception leaving the thread
                // function would end the process.
                error = std::current_exception();
            }
            lock.lock();
            job.settle();
            lock.unlock();
            // The outcome is out of the table before the caller hears of it.
            job.promise->addResult(error);
            job.promise->finish();
            // Frees the job's copy of the data before it counts as finished, so drain() returns
            // after that copy is gone.
            job = {};
            lock.lock();
            if (--unfinished_ == 0)
                idle_.notify_all();
        }
    }

    // The caller holds mutex_. File entries are asked before clears, because a write queued after
    // a clear survives it, while one queued earlier had its content reset by clear().
    Known lookupLocked(const QString& path) const {
        const auto it = files_.find(path);
        if (it != files_.end())
            return it->second.content;
        // The result here has an outer value with an empty inner one: known to be gone. The plain
        // nullopt at the end means the queue knows nothing.
        for (const auto& entry : clears_)
            if (within(entry.first, path))
                return std::optional<Bytes>();
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    int unfinished_ = 0;
    bool stopping_ = false;
    // Sorted by path, which the prefix scan in list() relies on.
    std::map<QString, File> files_;
    std::map<QString, int> clears_;
    std::thread thread_;
};

// Waits for a queued change on the caller's event loop and hands on its failure.
QCoro::Task<void> finished(ChangeQueue::Done done) {
    const std::exception_ptr error = co_await done;
    if (error)
        std::rethrow_exception(error);
}

// Blocks the calling thread until the change is done, where finished() only suspends a coroutine.
void waitFor(ChangeQueue::Done done) {
    done.waitForFinished();
    if (const std::exception_ptr error = done.result())
        std::rethrow_exception(error);
}

// The store under a prefix of its parent. Keys are checked here and again by the parent.
class SubStore final : public LocalStore {
public:
    SubStore(std::shared_ptr<LocalStore> parent, QString prefix)
        : parent_(std::move(parent))
        , prefix_(std::move(prefix)) {}

    QCoro::Task<std::optional<Bytes>> read(QString key) override {
        checkKey(key);
        co_return co_await parent_->read(joined(key));
    }
    QCoro::Task<void> write(QString key, Bytes data) override {
        checkKey(key);
        co_await parent_->write(joined(key), std::move(data));
    }
    QCoro::Task<void> remove(QString key) override {
        checkKey(key);
        co_await parent_->remove(joined(key));
    }
    QCoro::Task<bool> exists(QString key) override {
        checkKey(key);
        co_return co_await parent_->exists(joined(key));
    }
    QCoro::Task<QStringList> list(QString folder) override {
        const QString target = folderOf(folder);
        co_return co_await parent_->list(target);
    }
    QCoro::Task<void> clear(QString folder) override {
        const QString target = folderOf(folder);
        co_await parent_->clear(target);
    }

private:
    QString joined(const QString& key) const { return prefix_ + u'/' + key; }
    // Kept out of the coroutines: GCC 12 mis-destroys a conditional's temporary inside co_await.
    QString folderOf(const QString& folder) const {
        checkFolder(folder);
        // The prefix itself is the root here; joining an empty folder would leave a trailing
        // slash, which the key check refuses.
        if (folder.isEmpty())
            return prefix_;
        return joined(folder);
    }

    std::shared_ptr<LocalStore> parent_;
    QString prefix_;
};

} // namespace

LocalStore::~LocalStore() = default;

bool LocalStore::isStoreKey(const QString& key) {
    if (key.isEmpty())
        return false;
    // split keeps empty parts, so "/a", "a/" and "a//b" each yield one and are refused.
    for (const QStringView part : QStringView(key).split(u'/'))
        if (!isKeyPart(part))
            return false;
    return true;
}

void LocalStore::checkKey(const QString& key) {
    if (!isStoreKey(key))
        refuse(key);
}

void LocalStore::checkFolder(const QString& folder) {
    if (!folder.isEmpty())
        checkKey(folder);
}

std::shared_ptr<LocalStore> LocalStore::sub(const QString& prefix) {
    // An empty prefix adds nothing, so the store itself is returned. shared_from_this needs a
    // store owned by a shared_ptr, as create() makes it.
    if (prefix.isEmpty())
        return shared_from_this();
    checkKey(prefix);
    // The substore shares ownership of its parent, which therefore lives at least as long.
    return std::make_shared<SubStore>(shared_from_this(), prefix);
}

FileLocalStore::FileLocalStore(const QString& root)
    : FileLocalStore(root, Options{}) {}

// The queue compares paths as text, so "x/../store" and "store" have to end up as the same root
// for two stores to see each other's pending changes.
FileLocalStore::FileLocalStore(const QString& root, Options options)
    : root_(QDir::toNativeSeparators(QDir::cleanPath(QDir(root).absolutePath())))
    , options_(std::move(options)) {}

std::shared_ptr<FileLocalStore> FileLocalStore::create(const QString& root) {
    return std::make_shared<FileLocalStore>(root);
}

std::shared_ptr<FileLocalStore> FileLocalStore::create(const QString& root, Options options) {
    return std::make_shared<FileLocalStore>(root, std::move(options));
}

void FileLocalStore::drain() {
    // Waits for the changes of every store in the process, not just one.
    ChangeQueue::instance().drain();
}

QString FileLocalStore::pathOf(const QString& key) const {
    checkKey(key);
    return joinPath(root_, key.split(u'/'));
}

QString FileLocalStore::folderPath(const QString& folder) const {
    checkFolder(folder);
    return folder.isEmpty() ? root_ : joinPath(root_, folder.split(u'/'));
}

std::optional<Bytes> FileLocalStore::readNow(const QString& key) const {
    const QString path = pathOf(key);
    // No outer value leads on to the disk; an empty inner one is returned as a missing file.
    if (Known known = ChangeQueue::instance().lookup(path))
        return std::move(*known);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // fs::exists may change errno, so the error of the failed open is set aside. Only a
        // missing file reads as none; other failures are raised.
        const int saved = errno;
        if (!fs::exists(fsPath(path)))
            return std::nullopt;
        errno = saved;
        raiseErrno("read", path);
    }
    return file.readAll();
}

void FileLocalStore::writeNow(const QString& key, const Bytes& data) const {
    // A queued write also waits for everything submitted before it, since one thread runs all
    // changes in order.
    waitFor(ChangeQueue::instance().write(options_, pathOf(key), data));
}

void FileLocalStore::removeNow(const QString& key) const {
    waitFor(ChangeQueue::instance().remove(options_, pathOf(key)));
}

bool FileLocalStore::existsNow(const QString& key) const {
    const QString path = pathOf(key);
    if (const Known known = ChangeQueue::instance().lookup(path))
        return known->has_value();
    // Folders do not count: with only "a/b" stored, "a" does not exist as a key.
    return fs::is_regular_file(fsPath(path));
}

QStringList FileLocalStore::listNow(const QString& folder) const {
    const QString path = folderPath(folder);
    auto onDisk = [&path] {
        const fs::path dir = fsPath(path);
        QStringList names;
        // A folder nobody has written to yet lists as empty instead of failing.
        if (!fs::is_directory(dir))
            return names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            // symlink_status does not follow links, so links are left out along with subfolders.
            if (!fs::is_regular_file(entry.symlink_status()))
                continue;
            const QString name = fromFsName(entry.path().filename());
            if (!name.endsWith(QLatin1String(".tmp")))
                names.append(name);
        }
        return names;
    };
    return ChangeQueue::instance().list(path, onDisk);
}

void FileLocalStore::clearNow(const QString& folder) const {
    waitFor(ChangeQueue::instance().clear(options_, folderPath(folder)));
}

QCoro::Task<std::optional<Bytes>> FileLocalStore::read(QString key) {
    // Runs wholly on the calling thread; only changes go through the queue.
    co_return readNow(key);
}

QCoro::Task<void> FileLocalStore::write(QString key, Bytes data) {
    // The change is submitted before the coroutine first suspends, so when it is queued, a read
    // made during the wait already sees the new data.
    auto waiting = finished(ChangeQueue::instance().write(options_, pathOf(key), data));
    co_await std::move(waiting);
}

QCoro::Task<void> FileLocalStore::remove(QString key) {
    auto waiting = finished(ChangeQueue::instance().remove(options_, pathOf(key)));
    co_await std::move(waiting);
}

QCoro::Task<bool> FileLocalStore::exists(QString key) {
    co_return existsNow(key);
}

QCoro::Task<QStringList> FileLocalStore::list(QString folder) {
    co_return listNow(folder);
}

QCoro::Task<void> FileLocalStore::clear(QString folder) {
    auto waiting = finished(ChangeQueue::instance().clear(options_, folderPath(folder)));
    co_await std::move(waiting);
}

std::shared_ptr<FileLocalStore> appStore() {
    // The language runs this initialiser once even when several threads call first; later calls
    // share the store.
    static const std::shared_ptr<FileLocalStore> store = [] {
        auto made = FileLocalStore::create(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        // Makes the root exist even before the first write, which would otherwise create it.
        makeFolders(fsPath(made->root()));
        return made;
    }();
    return store;
}
