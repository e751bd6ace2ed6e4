#pragma once

#include <QCoro/QCoroFwd>
#include <QString>

// The device owner's authentication: on this desktop the login password, checked by the
// system's own authentication service.
class DeviceAuth {
public:
    virtual ~DeviceAuth() = default;
    // Whether this device can authenticate its owner at all.
    virtual QCoro::Task<bool> available() = 0;
    // Asks once, showing `reason`; true only when the owner proved to be there.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

// Whether the app lock can be switched on; any failure answers false.
QCoro::Task<bool> canLockApp(DeviceAuth* auth);
// One authentication with the reason shown; a cancel, a failure or an error answers false.
QCoro::Task<bool> deviceUnlock(DeviceAuth* auth, QString reason);

// Where the platform offers no way to check the owner: never available, every attempt refused.
class UnavailableDeviceAuth final : public DeviceAuth {
public:
    QCoro::Task<bool> available() override;
    QCoro::Task<bool> authenticate(QString reason) override;
};
