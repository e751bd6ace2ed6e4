#pragma once

#include <QCoro/QCoroFwd>

class DevicePasskeys;
class IdentityApi;
class SessionManager;

// The passkey sign-in of one account slot.
class IdentityPasskeys {
public:
    IdentityPasskeys(IdentityApi& identity, DevicePasskeys& device, SessionManager& sessions)
        : identity_(identity)
        , device_(device)
        , sessions_(sessions) {}

    // Begin, ask the authenticator, finish; afterwards the slot's session manager holds the new
    // session. Authenticator failures arrive as passkey codes, server failures as they came.
    QCoro::Task<void> signIn();

private:
    IdentityApi& identity_;
    DevicePasskeys& device_;
    SessionManager& sessions_;
};
