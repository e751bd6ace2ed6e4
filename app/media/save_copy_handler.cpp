/*
 * Saves a copy of a file, or of bytes in memory, to a target path. The channel handler checks the
 * arguments, cleans the suggested name, waits for the chooser and then copies on a worker thread.
 * Both kinds of source go through streamThroughSibling, which fills a hidden file beside the
 * target and renames it only when every step before has succeeded.
 */
#include "media/save_copy_handler.h"

#include "platform/ids.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

QString safeSuggestedName(const QString& name) {
    QString last = name;
    // Both separators count on every platform, since the name may come from another system:
    // "a/b\c.txt" gives "c.txt". lastIndexOf gives -1 for a missing one, so the maximum is the
    // last separator there is.
    const qsizetype cut =
        std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        last = last.mid(cut + 1);
    QString out;
    for (const QChar c : last) {
        // The two slashes need no test here: the cut above has already dropped them.
        if (c.category() == QChar::Other_Control || QStringView(u":*?\"<>|").contains(c))
            continue;
        out.append(c);
    }
    qsizetype begin = 0;
    qsizetype end = out.size();
    auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    // Only the ends are trimmed: " ..report.pdf. " becomes "report.pdf", while ".." becomes empty
    // and ends as "file".
    while (begin < end && trimmed(out[begin]))
        ++begin;
    while (end > begin && trimmed(out[end - 1]))
        --end;
    out = out.mid(begin, end - begin);
    return out.isEmpty() ? QStringLiteral("file") : out;
}

namespace {

bool streamThroughSibling(QIODevice& in, const QString& target) {
    const QFileInfo info(target);
    // The same folder keeps the rename within one file system, and the id keeps two saves to one
    // target apart. "/tmp/a.pdf" is written as "/tmp/.a.pdf.", the id, then ".part".
    const QString sibling = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                            QLatin1Char('.') + newId() + QStringLiteral(".part");
    QFile out(sibling);
#ifdef Q_OS_WIN
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
#else
    // Opened by hand so that the file has mode 0600 from its creation, and so that an existing
    // file or link of that name makes the call fail.
    const int fd = ::open(QFile::encodeName(sibling).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Only a successful open takes over the descriptor, so the failure path closes it itself.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(sibling);
        return false;
    }
#endif
    QByteArray block(1 << 20, Qt::Uninitialized);
    bool ok = true;
    while (ok) {
        const qint64 n = in.read(block.data(), block.size());
        // A negative count is a read error and fails the copy. Zero is the end and leaves ok true,
        // so an empty source gives an empty target.
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        // A short write, as on a full disk, counts as a failure.
        ok = out.write(block.constData(), n) == n;
    }
    ok = ok && out.flush();
#ifndef Q_OS_WIN
    // fsync covers only what the system already has, so it must follow the flush of QFile's own
    // buffer.
    ok = ok && ::fsync(out.handle()) == 0;
#endif
    // Closed before the rename, because Windows does not rename a file that is open this way.
    out.close();
    if (ok) {
        // QFile::rename does not replace an existing file, so the target has to go first. With no
        // target yet, remove fails and the result is ignored.
        QFile::remove(target);
        ok = QFile::rename(sibling, target);
    }
    if (!ok)
        QFile::remove(sibling);
    return ok;
}

} // namespace

bool copyThroughSibling(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return streamThroughSibling(in, target);
}

bool writeThroughSibling(const QByteArray& bytes, const QString& target) {
    QBuffer in;
    in.setData(bytes);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return streamThroughSibling(in, target);
}

void registerSaveCopyHandler(NativeChannels& channels, SaveTargetChooser chooser) {
    channels.registerHandler(
        QStringLiteral("tambrisol/files"),
        [chooser = std::move(chooser)](QString method,
                                       ChannelValue args) -> QCoro::Task<ChannelValue> {
            // An unknown method is an exception, while bad arguments, a cancel and a failed copy
            // all answer false.
            if (method != QLatin1String("saveCopy"))
                throw std::invalid_argument("unknown method");
            const ChannelMap* map = args.get<ChannelMap>();
            const ChannelValue* path = map ? map->find(QStringLiteral("path")) : nullptr;
            const ChannelValue* name = map ? map->find(QStringLiteral("name")) : nullptr;
            // The path must be a string; the name may be missing, and is then suggested as "file".
            if (!path || !path->get<QString>())
                co_return ChannelValue(false);
            const QString source = *path->get<QString>();
            const QString suggested =
                safeSuggestedName(name && name->get<QString>() ? *name->get<QString>() : QString());
            const std::optional<QString> target = co_await chooser(suggested);
            if (!target || target->isEmpty())
                co_return ChannelValue(false);
            const bool saved = co_await QtConcurrent::run(copyThroughSibling, source, *target);
            co_return ChannelValue(saved);
        });
}
