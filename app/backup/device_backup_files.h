#pragma once

#include <QCoro/QCoroFwd>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Hands a finished file to the platform's share sheet (the text one is platform/share_sheet.h);
// false when the user dismissed it.
class FileShareSheet {
public:
    virtual ~FileShareSheet();
    virtual QCoro::Task<bool> share(QString file, QString type, QString name) = 0;
};

// Where backups leave the computer as files and come back from them.
class DeviceBackupFiles {
public:
    // The save dialog with a suggested name: the chosen path, or none when cancelled.
    using SaveChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggested)>;
    // The open dialog for one file: its local path, or none.
    using OpenChooser = std::function<QCoro::Task<std::optional<QString>>()>;

    static constexpr qint64 kShareAbove = 209715200;

    // Without a share sheet (Linux has none) a large file goes through the save dialog too.
    DeviceBackupFiles(SaveChooser save, OpenChooser open,
                      std::shared_ptr<FileShareSheet> share = {},
                      std::function<bool()> harness = {});
    virtual ~DeviceBackupFiles();

    // Whether the user saved it.
    virtual QCoro::Task<bool> save(QString file, QString name);
    virtual QCoro::Task<std::optional<QString>> pick();

private:
    SaveChooser save_;
    OpenChooser open_;
    std::shared_ptr<FileShareSheet> share_;
    std::function<bool()> harness_;
};

// Copies `from` to `to` on a worker in 1 MiB pieces through "<to>.tmp", flushed and renamed over
// the target, so the file is never held in memory and a half copy never has the target's name.
// A failure removes the ".tmp" and raises std::runtime_error.
QCoro::Task<void> copyFileStreamed(QString from, QString to);
