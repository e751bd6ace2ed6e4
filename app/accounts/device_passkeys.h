#pragma once

#include "platform/json.h"

#include <QCoro/QCoroTask>

// The platform passkey authenticator: creates a passkey on this device from a registration
// ceremony's public-key options and gives its registration response. Failures are ApiError
// with status 0 and a passkey code.
class DevicePasskeys {
public:
    virtual ~DevicePasskeys();
    virtual QCoro::Task<Json> create(Json publicKeyOptions) = 0;
};

// This desktop has no platform authenticator: every creation fails with
// ApiError 0 "passkeys_unavailable".
class UnavailablePasskeys final : public DevicePasskeys {
public:
    QCoro::Task<Json> create(Json publicKeyOptions) override;
};
