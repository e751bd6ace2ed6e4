/*
 * Signs in with a passkey in four awaited steps; the session manager gets the session only after
 * the server has taken the assertion.
 */
#include "passkeys/identity_passkeys.h"

#include "accounts/device_passkeys.h"
#include "api/identity_api.h"
#include "session/session_manager.h"

#include <QCoro/QCoroTask>

QCoro::Task<void> IdentityPasskeys::signIn() {
    const Ceremony ceremony = co_await identity_.loginBegin();
    Json assertion = co_await device_.get(ceremony.publicKey);
    Session session = co_await identity_.loginFinish(ceremony.ceremonyId, std::move(assertion));
    co_await sessions_.signedIn(std::move(session));
}
