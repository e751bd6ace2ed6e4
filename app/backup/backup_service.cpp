#include "backup/backup_service.h"

#include <QCoro/QCoroTask>

BackupService::BackupService(QObject* parent)
    : QObject(parent) {}

QCoro::Task<void> BackupService::load() {
    co_return;
}

QCoro::Task<bool> BackupService::runIfDue() {
    co_return false;
}
