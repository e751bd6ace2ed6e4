/*
 * Wires the backup service of one slot to its surroundings: the app root's save and open dialogs,
 * an HTTP client on the media server and a work folder of the slot's own. Both choosers look their
 * dialog up at each request, so one mounted after the service was built is still found. The
 * service is handed out only once its load has finished.
 */
#include "shell/device_backup.h"

#include "backup/backup_service.h"
#include "backup/device_backup_files.h"
#include "media/file_pick_request.h"
#include "media/save_dialog_request.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>

std::shared_ptr<DeviceBackupFiles> appBackupFiles() {
    DeviceBackupFiles::SaveChooser save =
        [](QString suggested) -> QCoro::Task<std::optional<QString>> {
        SaveDialogRequest* request = SaveDialogRequest::installed();
        if (!request)
            co_return std::nullopt;
        auto asking = request->chooser()(std::move(suggested));
        std::optional<QString> chosen = co_await std::move(asking);
        co_return chosen;
    };
    DeviceBackupFiles::OpenChooser open = []() -> QCoro::Task<std::optional<QString>> {
        FilePickRequest* request = FilePickRequest::installed();
        if (!request)
            co_return std::nullopt;
        auto asking = request->ask(
            {QStringLiteral("Varnok backup (*.varnokbackup)"), QStringLiteral("All files (*)")},
            false);
        // An empty list gives the same nullopt as a dialog that is not mounted; of several files
        // only the first counts.
        const QStringList files = co_await std::move(asking);
        co_return files.isEmpty() ? std::nullopt : std::optional<QString>(files.front());
    };
    return std::make_shared<DeviceBackupFiles>(std::move(save), std::move(open));
}

QCoro::Task<std::shared_ptr<BackupService>>
startDeviceBackup(QString slot, ChatEngine* engine, TokenSource tokens, SecureValues& secure,
                  AppSettings& settings, QString appData, QString mediaBase, const Clock& clock,
                  Timers& timers) {
    // The clock is captured by reference, so it has to outlive the client.
    auto client = std::make_unique<HttpBackupApi>(mediaBase, std::move(tokens), timers,
                                                  [&clock] { return clock.now(); });
    // Built before the slot is moved into the service below.
    const QString work = joinPath(appData, SlotNames::backupWork(slot));
    BackupServiceParts parts;
    parts.files = appBackupFiles();
    auto service = std::make_shared<BackupService>(std::move(client), engine, &settings,
                                                   std::move(slot), &secure, work, parts);
    co_await service->load();
    co_return service;
}
