#include "storage/local_store.h"

#include "platform/paths.h"
#include "storage/argument_error.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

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

[[noreturn]] void raiseErrno(const char* what, const QString& path) {
    throw fs::filesystem_error(what, fsPath(path), std::error_code(errno, std::generic_category()));
}

// Creates every missing folder of `path`, private to the user.
void makeFolders(const fs::path& path) {
    if (path.empty() || fs::is_directory(path))
        return;
    makeFolders(path.parent_path());
#ifdef Q_OS_UNIX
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
    std::shared_ptr<std::mutex> lockFor(const std::string& path) {
        std::lock_guard guard(mutex_);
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

void writeFileSynced(const QString& tmp, const Bytes& data) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(tmp);
    // A leftover of a crashed write may carry other rights; start afresh so the rename keeps 0600.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        raiseErrno("remove stale temporary", tmp);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        raiseErrno("open temporary", tmp);
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            raiseErrno("write temporary", tmp);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        raiseErrno("sync temporary", tmp);
    }
    if (::close(fd) != 0)
        raiseErrno("close temporary", tmp);
#else
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fs::filesystem_error("open temporary", fsPath(tmp),
                                   std::make_error_code(std::errc::io_error));
    if (file.write(data) != data.size() || !file.flush())
        throw fs::filesystem_error("write temporary", fsPath(tmp),
                                   std::make_error_code(std::errc::io_error));
    file.close();
#endif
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
    if (prefix.isEmpty())
        return shared_from_this();
    checkKey(prefix);
    return std::make_shared<SubStore>(shared_from_this(), prefix);
}

FileLocalStore::FileLocalStore(const QString& root)
    : root_(QDir::toNativeSeparators(QDir::cleanPath(QDir(root).absolutePath()))) {}

std::shared_ptr<FileLocalStore> FileLocalStore::create(const QString& root) {
    return std::make_shared<FileLocalStore>(root);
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const int saved = errno;
        if (!fs::exists(fsPath(path)))
            return std::nullopt;
        errno = saved;
        raiseErrno("read", path);
    }
    return file.readAll();
}

void FileLocalStore::writeNow(const QString& key, const Bytes& data) const {
    const QString path = pathOf(key);
    const fs::path target = fsPath(path);
    makeFolders(target.parent_path());
    const auto lock = pathLocks().lockFor(target.lexically_normal().string());
    std::lock_guard guard(*lock);
    const QString tmp = path + QStringLiteral(".tmp");
    writeFileSynced(tmp, data);
    fs::rename(fsPath(tmp), target);
}

void FileLocalStore::removeNow(const QString& key) const {
    fs::remove(fsPath(pathOf(key)));
}

bool FileLocalStore::existsNow(const QString& key) const {
    return fs::is_regular_file(fsPath(pathOf(key)));
}

QStringList FileLocalStore::listNow(const QString& folder) const {
    const fs::path dir = fsPath(folderPath(folder));
    QStringList names;
    if (!fs::is_directory(dir))
        return names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (!fs::is_regular_file(entry.symlink_status()))
            continue;
        const QString name = fromFsName(entry.path().filename());
        if (!name.endsWith(QLatin1String(".tmp")))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void FileLocalStore::clearNow(const QString& folder) const {
    const fs::path dir = fsPath(folderPath(folder));
    if (fs::exists(fs::symlink_status(dir)))
        fs::remove_all(dir);
}

QCoro::Task<std::optional<Bytes>> FileLocalStore::read(QString key) {
    co_return readNow(key);
}

QCoro::Task<void> FileLocalStore::write(QString key, Bytes data) {
    writeNow(key, data);
    co_return;
}

QCoro::Task<void> FileLocalStore::remove(QString key) {
    removeNow(key);
    co_return;
}

QCoro::Task<bool> FileLocalStore::exists(QString key) {
    co_return existsNow(key);
}

QCoro::Task<QStringList> FileLocalStore::list(QString folder) {
    co_return listNow(folder);
}

QCoro::Task<void> FileLocalStore::clear(QString folder) {
    clearNow(folder);
    co_return;
}

std::shared_ptr<FileLocalStore> appStore() {
    static const std::shared_ptr<FileLocalStore> store = [] {
        auto made = FileLocalStore::create(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        makeFolders(fsPath(made->root()));
        return made;
    }();
    return store;
}
