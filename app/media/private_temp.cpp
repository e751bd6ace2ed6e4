/*
 * Provides a per-user temporary folder and reserves unique file names in it, with one
 * implementation for Windows and one for POSIX systems. A name is reserved by creating the empty
 * file itself, so checking and claiming are one step and two callers cannot get the same path.
 * Failures come back as false or none.
 */
#include "media/private_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>

#ifdef Q_OS_WIN
#include <QFile>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

#ifdef Q_OS_WIN

bool ensurePrivateFolder(const QString& folder) {
    return QDir().mkpath(folder);
}

std::optional<QString> privateTempFolder() {
    const QString folder = QDir::tempPath() + QStringLiteral("/varnok");
    if (!ensurePrivateFolder(folder))
        return std::nullopt;
    return QDir::toNativeSeparators(folder);
}

std::optional<QString> reserveTempFile(const QString& folder, const QString& ext,
                                       std::optional<int64_t> startMicros,
                                       const QString& prefix) {
    int64_t micros = startMicros.value_or(nowMicros());
    // A taken name moves on by one microsecond: if 1700000000000000 exists, 1700000000000001 is
    // tried next, up to 1000 names.
    for (int attempt = 0; attempt < 1000; ++attempt, ++micros) {
        const QString path = folder + QStringLiteral("/%1%2.%3").arg(prefix).arg(micros).arg(ext);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QDir::toNativeSeparators(path);
        // Opening failed though no file has this name, so the cause is not a collision and other
        // names would not help.
        if (!file.exists())
            return std::nullopt;
    }
    return std::nullopt;
}

#else

bool ensurePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path fails the directory test at
    // the end, even when it points to a folder.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        const QFileInfo info(folder);
        if (!QDir().mkpath(info.absolutePath()))
            return false;
        // EEXIST means another process made the folder in the meantime; the second lstat and the
        // final test then decide whether it is acceptable.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(path.constData(), &st) != 0)
            return false;
    }
    // An existing folder has to match exactly and is not repaired: one with mode 0755 or another
    // owner gives false.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

std::optional<QString> privateTempFolder() {
    QString folder;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        folder = runtime + QStringLiteral("/varnok");
    else
        folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                 QStringLiteral("/tmp");
    if (!ensurePrivateFolder(folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> reserveTempFile(const QString& folder, const QString& ext,
                                       std::optional<int64_t> startMicros,
                                       const QString& prefix) {
    int64_t micros = startMicros.value_or(nowMicros());
    for (int attempt = 0; attempt < 1000; ++attempt, ++micros) {
        const QString path = folder + QStringLiteral("/%1%2.%3").arg(prefix).arg(micros).arg(ext);
        // O_EXCL makes the call fail with EEXIST when the name is taken, which is what moves the
        // loop on; other errors end it.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

#endif
