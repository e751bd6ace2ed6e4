#pragma once

#include "onboarding/identity_seam.h"

#include <QCoro/QCoroTask>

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

// The failure as the screens see it: status 0 and one of the passkey codes.
onboarding::ApiError passkeyError(PasskeyFailure failure);

// The platform passkey authenticator. Options and answers are WebAuthn JSON objects: the
// server's "publicKey" member goes in, the registration or assertion response comes out.
// Every failure is an ApiError made by passkeyError.
class PasskeyAuthenticator {
public:
    virtual ~PasskeyAuthenticator() = default;
    virtual QCoro::Task<Json> create(Json options) = 0;
    virtual QCoro::Task<Json> get(Json options) = 0;
};

// Linux has no platform authenticator: both calls fail as unsupported.
class UnavailableAuthenticator final : public PasskeyAuthenticator {
public:
    QCoro::Task<Json> create(Json options) override;
    QCoro::Task<Json> get(Json options) override;
};

// The passkey sign-in of one account slot.
class IdentityPasskeys {
public:
    IdentityPasskeys(onboarding::IdentityApi& identity, PasskeyAuthenticator& device)
        : identity_(identity)
        , device_(device) {}
    virtual ~IdentityPasskeys() = default;

    // Begin, ask the authenticator, finish; afterwards the slot's session manager holds the
    // session. Server failures pass through as they came.
    virtual QCoro::Task<void> signIn();

private:
    onboarding::IdentityApi& identity_;
    PasskeyAuthenticator& device_;
};
