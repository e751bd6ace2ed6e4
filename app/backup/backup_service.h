#pragma once

#include "api/http_backup_api.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <memory>

class AppSettings;
class ChatEngine;
class SecureValues;

// One slot's chat backup. Until the backup subsystem lands it holds no settings, is never due and
// backs nothing up.
class BackupService : public QObject {
    Q_OBJECT

public:
    explicit BackupService(QObject* parent = nullptr);
    BackupService(std::unique_ptr<HttpBackupApi> client, ChatEngine* engine, AppSettings* settings, QString slot,
                  SecureValues* secure, QString workFolder, QObject* parent = nullptr);

    const QString& slot() const { return slot_; }
    const QString& workFolder() const { return workFolder_; }
    HttpBackupApi* client() const { return client_.get(); }

    // Reads the slot's backup settings and state: nothing to read yet.
    QCoro::Task<void> load();
    // True when a backup ran; none is ever due here.
    QCoro::Task<bool> runIfDue();
    // How often a due backup was asked for.
    int dueChecks() const { return dueChecks_; }

signals:
    void changed();

private:
    std::unique_ptr<HttpBackupApi> client_;
    ChatEngine* engine_ = nullptr;
    AppSettings* settings_ = nullptr;
    QString slot_;
    SecureValues* secure_ = nullptr;
    QString workFolder_;
    int dueChecks_ = 0;
};
