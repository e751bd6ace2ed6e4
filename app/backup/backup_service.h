#pragma once

#include "api/http_backup_api.h"
#include "backup/backup_format.h"
#include "backup/restore_throttle.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class ChatEngine;
class Clock;
class Connectivity;
class DeviceBackupFiles;
class SecureValues;

enum class BackupSchedule { daily, weekly, monthly, off };
enum class BackupWhere { server, file };

const char* backupScheduleName(BackupSchedule s);
std::optional<BackupSchedule> backupScheduleNamed(const QString& name);
// The interval of a schedule; none for off.
std::optional<std::chrono::hours> backupInterval(BackupSchedule s);

// "varnok-backup-YYYY-MM-DD.varnokbackup" from the local date.
QString backupFileName(Time now);

// What the service needs besides the shell's parts; tests give their own.
struct BackupServiceParts {
    const Clock* clock = nullptr; // the system clock when none
    std::shared_ptr<DeviceBackupFiles> files;
    std::shared_ptr<Connectivity> connectivity; // the system's when none
    std::optional<bool> backsUpHere;            // callsHere() when none
    std::shared_ptr<const ChunkCipher> cipher;  // the native one when none
};

// One slot's chat backup: the key and settings in the secret store, the due rule, backups to
// the server or a file, key changes, and restores with a throttle on wrong keys.
class BackupService : public QObject {
    Q_OBJECT

public:
    explicit BackupService(QObject* parent = nullptr);
    BackupService(std::unique_ptr<HttpBackupApi> client, ChatEngine* engine, AppSettings* settings,
                  QString slot, SecureValues* secure, QString workFolder,
                  BackupServiceParts parts = {}, QObject* parent = nullptr);
    ~BackupService() override;

    const QString& slot() const { return slot_; }
    const QString& workFolder() const { return workFolder_; }
    HttpBackupApi* client() const { return client_.get(); }
    DeviceBackupFiles* files() const { return parts_.files.get(); }

    // --- state -----------------------------------------------------------------------------
    const std::optional<BackupKey>& key() const { return key_; }
    bool isOn() const { return key_.has_value(); }
    bool server() const { return server_; }
    bool attachments() const { return attachments_; }
    bool wifiOnly() const { return wifiOnly_; }
    BackupSchedule schedule() const { return schedule_; }
    const std::optional<Time>& lastAt() const { return lastAt_; }
    const std::optional<qint64>& lastSize() const { return lastSize_; }
    const std::optional<BackupWhere>& lastWhere() const { return lastWhere_; }
    const std::optional<Time>& serverAt() const { return serverAt_; }
    bool running() const { return running_; }
    // The failure of the last automatic or key-change backup.
    std::exception_ptr lastError() const { return lastError_; }
    bool backsUpHere() const { return backsUpHere_; }
    const RestoreThrottle& throttle() const { return throttle_; }
    // The time the throttle is read against.
    Time throttleNow() const { return now(); }

    bool isDue() const;
    std::optional<Time> nextDue() const;

    // --- verbs -----------------------------------------------------------------------------
    QCoro::Task<void> load();
    QCoro::Task<bool> runIfDue();
    QCoro::Task<bool> backUpNow(BackupWhere where);
    // A malformed code fails before anything is stored.
    QCoro::Task<void> turnOnWithCode(QString code);
    // ArgumentError "password too short" below 8 UTF-16 units.
    QCoro::Task<void> turnOnWithPassword(QString password);
    QCoro::Task<void> changeKey(std::optional<QString> code, std::optional<QString> password);
    QCoro::Task<void> turnOff();
    QCoro::Task<void> setServer(bool on);
    QCoro::Task<void> setAttachments(bool on);
    QCoro::Task<void> setWifiOnly(bool on);
    QCoro::Task<void> setSchedule(BackupSchedule schedule);

    // --- restore ---------------------------------------------------------------------------
    QCoro::Task<std::optional<RemoteBackup>> serverBackup();
    QCoro::Task<QString> downloadServerBackup();
    QCoro::Task<BackupKdf> needs(QString file);
    using Progress = std::function<void(uint64_t done, uint64_t total)>;
    // StateError "restore is running" while another restore runs.
    QCoro::Task<RestoreResult> restore(QString file, QString secret, Progress progress = {});
    // Deletes the file only when it lies inside the work folder (a downloaded copy).
    void discard(const QString& file);

    // How often a due backup was asked for.
    int dueChecks() const { return dueChecks_; }

signals:
    void changed();

private:
    Time now() const;
    QCoro::Task<void> save();
    QCoro::Task<void> keep(BackupKey key);
    QCoro::Task<void> defaults();
    QCoro::Task<void> restoreAppChatSettings(Json app);
    bool automatic() const;
    Json appChatSettings() const;
    void resetFields();
    QString stateEntry() const;
    void removeLeftovers();

    std::unique_ptr<HttpBackupApi> client_;
    ChatEngine* engine_ = nullptr;
    AppSettings* settings_ = nullptr;
    QString slot_;
    SecureValues* secure_ = nullptr;
    QString workFolder_;
    BackupServiceParts parts_;

    std::optional<BackupKey> key_;
    bool server_ = true;
    bool attachments_ = false;
    bool wifiOnly_ = false;
    BackupSchedule schedule_ = BackupSchedule::weekly;
    std::optional<Time> lastAt_;
    std::optional<qint64> lastSize_;
    std::optional<BackupWhere> lastWhere_;
    std::optional<Time> serverAt_;
    bool running_ = false;
    bool restoring_ = false;
    std::exception_ptr lastError_;
    bool backsUpHere_ = false;
    RestoreThrottle throttle_;
    int dueChecks_ = 0;
};
