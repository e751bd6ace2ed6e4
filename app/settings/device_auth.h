#pragma once

#include <QCoro/QCoroFwd>

// The operating system's device authentication (fingerprint, PIN and the like).
class DeviceAuth {
public:
    virtual ~DeviceAuth() = default;
    // True when the user proved to be the device's owner.
    virtual QCoro::Task<bool> authenticate() = 0;
};

// Linux offers no device authentication to apps: every attempt is refused.
class UnavailableDeviceAuth final : public DeviceAuth {
public:
    QCoro::Task<bool> authenticate() override;
};
