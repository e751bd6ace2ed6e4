/*
 * Builds the sign-in parts of one slot, ties them to each other and answers the desktop linker for
 * that slot. Access tokens given out here come from the session manager, which turns to the device
 * for a new sign-in, while the device works on that same session manager. Link calls go to the
 * identity server and enrolment goes to the device; an ApiError from either leaves as a
 * LinkFailure with its status, error and wait.
 */
#include "shell/account.h"

#include "accounts/device_account_host.h"
#include "accounts/device_passkeys.h"
#include "api/api_error.h"
#include "api/identity_api.h"
#include "platform/base64.h"
#include "storage/secure_session_store.h"

#include <QCoro/QCoroTask>

namespace {

LinkFailure asLinkFailure(const ApiError& e) {
    return LinkFailure(e.status(), e.error(), e.wait());
}

AccountActions::CreatePasskey creationOn(std::shared_ptr<DevicePasskeys> platform) {
    return [platform](Json options) { return platform->create(std::move(options)); };
}

} // namespace

// Initializers run in the header's declaration order: slot is set before the host is asked for its
// session and key, and sessions exists before the parts that take it. A null platformPasskeys
// becomes UnavailablePasskeys, so the dereference for passkeys has an object behind it.
Account::Account(QString slot_, IdentityApi& api, DeviceAccountHost& host, const Clock& clock,
                 QString deviceName, std::shared_ptr<DevicePasskeys> platformPasskeys,
                 AccountActions::Operation signOut,
                 std::optional<AccountActions::Operation> deleted)
    : platformPasskeys_(platformPasskeys ? std::move(platformPasskeys)
                                         : std::make_shared<UnavailablePasskeys>())
    , slot(std::move(slot_))
    , sessions(api, host.session(slot), clock)
    , device(api, host.deviceKey(slot), sessions, std::move(deviceName))
    , passkeys(api, *platformPasskeys_, sessions)
    , account(api, TokenSource([this] { return sessions.accessToken(); }), std::move(signOut),
              std::move(deleted), slot, creationOn(platformPasskeys_))
    , api_(api) {
    // Tied only here because sessions and device need each other, and device takes sessions at
    // construction. These lambdas hold this, so the Account must outlive their use.
    sessions.setRelogin([this](QString deviceId) { return device.signInAgain(deviceId); });
    account.setForcedRefresh(TokenSource([this] { return sessions.refreshNow(); }));
}

Account::~Account() = default;

TokenSource Account::tokens() {
    return [this] { return sessions.accessToken(); };
}

QCoro::Task<QByteArray> Account::publicKey() {
    const Bytes key = co_await device.publicKey();
    co_return key;
}

QCoro::Task<LinkCode> Account::linkBegin(QString deviceName, QString, QString keyDigest) {
    // A digest that does not decode is sent on as empty bytes.
    const Bytes digest = fromB64url(keyDigest).value_or(Bytes());
    std::optional<LinkFailure> failure;
    LinkStart start;
    try {
        start = co_await api_.linkBegin(deviceName, digest);
    } catch (const ApiError& e) {
        failure = asLinkFailure(e);
    }
    if (failure)
        throw *failure;
    co_return LinkCode{start.linkId, start.pollToken, start.expiresIn};
}

QCoro::Task<std::optional<QString>> Account::linkPoll(QString linkId, QString pollToken) {
    std::optional<LinkFailure> failure;
    // An empty token is an ordinary result and reaches the caller unchanged.
    std::optional<QString> token;
    try {
        token = co_await api_.linkPoll(linkId, pollToken);
    } catch (const ApiError& e) {
        failure = asLinkFailure(e);
    }
    if (failure)
        throw *failure;
    co_return token;
}

QCoro::Task<void> Account::enroll(QString enrollmentToken) {
    std::optional<LinkFailure> failure;
    try {
        co_await device.enroll(enrollmentToken);
    } catch (const ApiError& e) {
        failure = asLinkFailure(e);
    }
    if (failure)
        throw *failure;
}
