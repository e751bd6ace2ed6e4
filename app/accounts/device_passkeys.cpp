/*
 * Translates authenticator failures into ApiError codes and provides the authenticator that
 * refuses every request, using that same translation.
 */
#include "accounts/device_passkeys.h"

#include "api/api_error.h"

ApiError passkeyError(PasskeyFailure failure) {
    // This value remains for PasskeyFailure::other. The switch has no default label, so compilers
    // can warn when a new enumerator is not handled.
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
    return ApiError(0, QString::fromLatin1(code));
}

DevicePasskeys::~DevicePasskeys() = default;

QCoro::Task<Json> UnavailablePasskeys::create(Json) {
    throw passkeyError(PasskeyFailure::unsupported);
    // Never reached, but it makes the function a coroutine, so the exception arrives when the task
    // is awaited and not at the call itself.
    co_return Json();
}

QCoro::Task<Json> UnavailablePasskeys::get(Json) {
    throw passkeyError(PasskeyFailure::unsupported);
    co_return Json();
}
