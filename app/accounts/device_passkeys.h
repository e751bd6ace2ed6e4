#pragma once

#include "platform/json.h"

#include <QCoro/QCoroTask>

class ApiError;

// How the platform authenticator reports a failure.
enum class PasskeyFailure {
    unsupported,        // no passkeys on this platform, or this device is not supported
    timeout,            // the dialog timed out
    domain,             // the sign-in domain is not associated with the app
    noCredential,       // no passkey of the service on this device
    excludedCredential, // the device already holds a passkey for the account
    cancelled,          // the user cancelled, or the credential was not authenticated
    other,
};

// The failure as callers see it: ApiError with status 0 and one of the passkey codes.
ApiError passkeyError(PasskeyFailure failure);

// The platform passkey authenticator. Options and answers are WebAuthn JSON objects: the server
// ceremony's "publicKey" member goes in, the registration or assertion response comes out. Every
// failure of the authenticator is an ApiError made by passkeyError.
class DevicePasskeys {
public:
    virtual ~DevicePasskeys();
    virtual QCoro::Task<Json> create(Json publicKeyOptions) = 0;
    virtual QCoro::Task<Json> get(Json publicKeyOptions) = 0;
};

// This desktop has no platform authenticator: both calls fail as unsupported, which callers see
// as "passkeys_unavailable".
class UnavailablePasskeys final : public DevicePasskeys {
public:
    QCoro::Task<Json> create(Json publicKeyOptions) override;
    QCoro::Task<Json> get(Json publicKeyOptions) override;
};
