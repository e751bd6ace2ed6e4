#pragma once

#include "accounts/account_actions.h"
#include "linking/link_service.h"
#include "passkeys/identity_passkeys.h"
#include "session/identity_device.h"
#include "session/session_manager.h"

#include <QString>
#include <memory>
#include <optional>

class Clock;
class DeviceAccountHost;
class DevicePasskeys;
class IdentityApi;

// One slot's sign-in parts, made together once: its session manager, its device identity with
// the identity server, its passkey sign-in and the account facade. The device re-logs in with its
// key when the refresh token is refused.
class Account final : public LinkService {
    // First: the passkey parts below use it.
    std::shared_ptr<DevicePasskeys> platformPasskeys_;

public:
    Account(QString slot, IdentityApi& api, DeviceAccountHost& host, const Clock& clock,
            QString deviceName, std::shared_ptr<DevicePasskeys> platformPasskeys,
            AccountActions::Operation signOut, std::optional<AccountActions::Operation> deleted);
    ~Account() override;

    const QString slot;
    SessionManager sessions;
    IdentityDevice device;
    IdentityPasskeys passkeys;
    AccountActions account;

    // The session manager's token source, for every client of this account.
    TokenSource tokens();

    // The desktop linker's view of this slot: the identity server's link calls and the device's
    // enrolment, with server failures as LinkFailure.
    LinkService& linkService() { return *this; }
    QCoro::Task<QByteArray> publicKey() override;
    QCoro::Task<LinkCode> linkBegin(QString deviceName, QString platform,
                                    QString keyDigest) override;
    QCoro::Task<std::optional<QString>> linkPoll(QString linkId, QString pollToken) override;
    QCoro::Task<void> enroll(QString enrollmentToken) override;

private:
    IdentityApi& api_;
};
