#include "backup/backup_service.h"

#include <QCoro/QCoroTask>

BackupService::BackupService(QObject* parent)
    : QObject(parent) {}

BackupService::BackupService(std::unique_ptr<HttpBackupApi> client, ChatEngine* engine, AppSettings* settings,
                             QString slot, SecureValues* secure, QString workFolder,
                             QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
    , engine_(engine)
    , settings_(settings)
    , slot_(std::move(slot))
    , secure_(secure)
    , workFolder_(std::move(workFolder)) {}

QCoro::Task<void> BackupService::load() {
    co_return;
}

QCoro::Task<bool> BackupService::runIfDue() {
    ++dueChecks_;
    co_return false;
}
