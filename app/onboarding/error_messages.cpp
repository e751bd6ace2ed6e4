#include "onboarding/error_messages.h"

#include "api/api_error.h"

#include <QHash>

namespace {

const QHash<QString, QString>& keys() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("birth_incomplete"), QStringLiteral("errorBirthIncomplete")},
        {QStringLiteral("birth_future"), QStringLiteral("errorBirthFuture")},
        {QStringLiteral("phone_missing"), QStringLiteral("errorPhoneMissing")},
        {QStringLiteral("code_incomplete"), QStringLiteral("errorCodeIncomplete")},
        {QStringLiteral("network"), QStringLiteral("errorNetwork")},
        {QStringLiteral("invalid_phone"), QStringLiteral("errorInvalidPhone")},
        {QStringLiteral("invalid_code"), QStringLiteral("errorInvalidCode")},
        {QStringLiteral("invalid_proof"), QStringLiteral("errorInvalidProof")},
        {QStringLiteral("passkeys_unavailable"), QStringLiteral("errorPasskeysUnavailable")},
        {QStringLiteral("passkey_cancelled"), QStringLiteral("errorPasskeyCancelled")},
        {QStringLiteral("no_passkey"), QStringLiteral("errorNoPasskey")},
        {QStringLiteral("passkey_exists"), QStringLiteral("errorPasskeyExists")},
        {QStringLiteral("passkey_timeout"), QStringLiteral("errorPasskeyTimeout")},
        {QStringLiteral("passkey_domain"), QStringLiteral("errorPasskeyDomain")},
        {QStringLiteral("passkey_failed"), QStringLiteral("errorPasskeyFailed")},
        {QStringLiteral("passkey_suspended"), QStringLiteral("errorPasskeySuspended")},
        {QStringLiteral("invalid_credential"), QStringLiteral("errorInvalidCredential")},
        {QStringLiteral("invalid_enrollment"), QStringLiteral("errorInvalidEnrollment")},
        {QStringLiteral("device_key_failed"), QStringLiteral("errorDeviceKey")},
        {QStringLiteral("invalid_device_key"), QStringLiteral("errorDeviceKey")},
        {QStringLiteral("invalid_recovery"), QStringLiteral("errorInvalidEnrollment")},
        {QStringLiteral("account_suspended"), QStringLiteral("errorAccountSuspended")},
        {QStringLiteral("unsupported_country"), QStringLiteral("errorUnsupportedCountry")},
        {QStringLiteral("email_missing"), QStringLiteral("errorEmailMissing")},
        {QStringLiteral("invalid_email"), QStringLiteral("errorInvalidEmail")},
        {QStringLiteral("not_found"), QStringLiteral("errorBetaClosed")},
        {QStringLiteral("account_on_phone"), QStringLiteral("errorAccountOnPhone")},
    };
    return table;
}

} // namespace

ErrorMessage errorMessageFor(const ApiError& error) {
    const auto seconds = [&](int fallback) {
        return error.wait() ? int(error.wait()->count()) : fallback;
    };
    if (error.error() == QLatin1String("resend_wait"))
        return {QStringLiteral("errorResendWait"), seconds(1)};
    if (error.error() == QLatin1String("retry_later"))
        return {QStringLiteral("errorRetryLater"), seconds(60)};
    return {keys().value(error.error(), QStringLiteral("errorGeneric")), std::nullopt};
}
