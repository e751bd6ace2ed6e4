#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>

// The backup server's client; the backup subsystem gives it its calls.
class HttpBackupApi {};

// One slot's chat backup. Until the backup subsystem lands it holds no settings, is never due and
// backs nothing up.
class BackupService : public QObject {
    Q_OBJECT

public:
    explicit BackupService(QObject* parent = nullptr);

    // Reads the slot's backup settings and state: nothing to read yet.
    QCoro::Task<void> load();
    // True when a backup ran; none is ever due here.
    QCoro::Task<bool> runIfDue();

signals:
    void changed();
};
