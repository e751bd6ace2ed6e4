/*
 * Moves backup files between the app and places the user picks. Saving hands a large file to the
 * share sheet or asks for a target path and copies there, and picking returns the path the user
 * opened. The copy runs on a worker thread, which reports a failure as text that copyFileStreamed
 * raises again for the awaiting caller.
 */
#include "backup/device_backup_files.h"

#include "platform/harness.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <stdexcept>

FileShareSheet::~FileShareSheet() = default;

// An empty `harness` falls back to callsHere, so harness_ can be called without a check; the two
// choosers may stay empty and are tested before use.
DeviceBackupFiles::DeviceBackupFiles(SaveChooser save, OpenChooser open,
                                     std::shared_ptr<FileShareSheet> share,
                                     std::function<bool()> harness)
    : save_(std::move(save))
    , open_(std::move(open))
    , share_(std::move(share))
    , harness_(harness ? std::move(harness) : std::function<bool()>(callsHere)) {}

DeviceBackupFiles::~DeviceBackupFiles() = default;

QCoro::Task<bool> DeviceBackupFiles::save(QString file, QString name) {
    // The limit is exclusive: a file of exactly 209715200 bytes still goes to the save dialog.
    if (share_ && harness_() && QFileInfo(file).size() > kShareAbove) {
        auto sharing = share_->share(file, QStringLiteral("application/octet-stream"), name);
        const bool shared = co_await std::move(sharing);
        co_return shared;
    }
    if (!save_)
        co_return false;
    auto asking = save_(name);
    const std::optional<QString> target = co_await std::move(asking);
    if (!target || target->isEmpty())
        co_return false;
    auto copying = copyFileStreamed(file, *target);
    // A failed copy leaves save() as an exception, so false means that no target was chosen or the
    // sheet reported false, not that writing failed.
    co_await std::move(copying);
    co_return true;
}

QCoro::Task<std::optional<QString>> DeviceBackupFiles::pick() {
    if (!open_)
        co_return std::nullopt;
    auto asking = open_();
    std::optional<QString> chosen = co_await std::move(asking);
    // An empty path becomes none, so callers have one form of "nothing picked" to test.
    if (chosen && chosen->isEmpty())
        chosen.reset();
    co_return chosen;
}

namespace {

void copyPieces(const QString& from, const QString& to);

// The failure's text, or none.
std::optional<std::string> copyInPieces(const QString& from, const QString& to) {
    try {
        copyPieces(from, to);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

void copyPieces(const QString& from, const QString& to) {
    const QString temp = to + QStringLiteral(".tmp");
    const auto fail = [&temp](const char* what) {
        QFile::remove(temp);
        throw std::runtime_error(what);
    };
    QFile in(from);
    // Throws directly instead of through fail, because this run has not created the temp file yet.
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the backup");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("cannot write the copy");
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        // Short reads are fine, since exactly n bytes are written: a 2.5 MiB file may come as 1, 1
        // and 0.5 MiB, then 0 ends the loop.
        const qint64 n = in.read(piece.data(), piece.size());
        if (n < 0)
            fail("cannot read the backup");
        if (n == 0)
            break;
        if (out.write(piece.constData(), n) != n)
            fail("cannot write the copy");
    }
    // QFile buffers writes, so a full disk may show up here first; it must be caught before the
    // rename replaces a good target.
    if (!out.flush())
        fail("cannot write the copy");
    // Closed before the rename, because Windows may refuse to rename an open file.
    out.close();
    std::error_code error;
    // Unlike QFile::rename, this replaces an existing target. The error_code form does not throw
    // for a failed rename, so fail can still remove the temp file.
    std::filesystem::rename(std::filesystem::path(temp.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error)
        fail("cannot write the copy");
}

} // namespace

QCoro::Task<void> copyFileStreamed(QString from, QString to) {
    // The paths are captured by value, so the worker does not depend on this coroutine's frame.
    auto future = QtConcurrent::run([from, to] { return copyInPieces(from, to); });
    const std::optional<std::string> failure = co_await future;
    if (failure)
        throw std::runtime_error(*failure);
}
