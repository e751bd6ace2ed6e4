#include "shell/device_backup.h"

#include "backup/backup_service.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>

QCoro::Task<std::shared_ptr<BackupService>>
startDeviceBackup(QString slot, ChatEngine* engine, TokenSource tokens, SecureValues& secure,
                  AppSettings& settings, QString appData, QString mediaBase, const Clock& clock,
                  Timers& timers) {
    auto client = std::make_unique<HttpBackupApi>(mediaBase, std::move(tokens), timers,
                                                  [&clock] { return clock.now(); });
    const QString work = joinPath(appData, SlotNames::backupWork(slot));
    auto service = std::make_shared<BackupService>(std::move(client), engine, &settings,
                                                   std::move(slot), &secure, work);
    co_await service->load();
    co_return service;
}
