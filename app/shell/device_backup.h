#pragma once

#include "api/http_messaging_api.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <memory>

class AppSettings;
class Clock;
class Timers;
class BackupService;
class ChatEngine;
class SecureValues;

class DeviceBackupFiles;

// Backup files through the app root's save and open dialogs; none is chosen while they are not
// mounted.
std::shared_ptr<DeviceBackupFiles> appBackupFiles();

// The loaded backup service of a slot whose chat runs: its client on the media server, its work
// folder under the app-data folder.
QCoro::Task<std::shared_ptr<BackupService>>
startDeviceBackup(QString slot, ChatEngine* engine, TokenSource tokens, SecureValues& secure,
                  AppSettings& settings, QString appData, QString mediaBase, const Clock& clock,
                  Timers& timers);
