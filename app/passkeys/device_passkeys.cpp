/*
 * Turns authenticator failures into the codes the screens read, and runs sign-in as three awaited
 * steps: the server opens a ceremony, the authenticator answers its options, and the answer goes
 * back under the same ceremony id. An exception at one step skips those after it.
 */
#include "passkeys/device_passkeys.h"

onboarding::ApiError passkeyError(PasskeyFailure failure) {
    const char* code = "passkey_failed";
    switch (failure) {
    case PasskeyFailure::unsupported:
        code = "passkeys_unavailable";
        break;
    case PasskeyFailure::timeout:
        code = "passkey_timeout";
        break;
    case PasskeyFailure::domain:
        code = "passkey_domain";
        break;
    case PasskeyFailure::noCredential:
        code = "no_passkey";
        break;
    case PasskeyFailure::excludedCredential:
        code = "passkey_exists";
        break;
    case PasskeyFailure::cancelled:
        code = "passkey_cancelled";
        break;
    case PasskeyFailure::other:
        break;
    }
    return onboarding::ApiError(0, QString::fromLatin1(code));
}

QCoro::Task<Json> UnavailableAuthenticator::create(Json) {
    throw passkeyError(PasskeyFailure::unsupported);
    // Not reached, but a co_return makes this function a coroutine, so the throw surfaces where
    // the task is awaited and not at the call.
    co_return Json();
}

QCoro::Task<Json> UnavailableAuthenticator::get(Json) {
    throw passkeyError(PasskeyFailure::unsupported);
    co_return Json();
}

QCoro::Task<void> IdentityPasskeys::signIn() {
    const onboarding::Ceremony ceremony = co_await identity_.loginBegin();
    Json assertion = co_await device_.get(ceremony.publicKey);
    co_await identity_.loginFinishAndSignIn(ceremony.ceremonyId, std::move(assertion));
}
