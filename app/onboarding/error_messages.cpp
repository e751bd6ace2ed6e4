/*
 * Maps the code of an ApiError to the text shown for it, in two steps. errorMessageFor turns the
 * code into a catalogue key, with seconds for the two waiting texts, and messageFor turns that key
 * into a call on the OnboardingL10n it is given. A code or key that a table lacks ends in the
 * generic text, so a new plain failure text needs an entry in both tables. Both tables are static,
 * built on first use and then only read.
 */
#include "onboarding/error_messages.h"

#include "api/api_error.h"
#include "l10n/onboarding/onboarding_l10n.h"

#include <QHash>

namespace {

// Error code to catalogue key. Codes may share a key: "device_key_failed" and "invalid_device_key"
// both give "errorDeviceKey", and "invalid_recovery" gives the same text as "invalid_enrollment".
// The two codes with a wait are absent because errorMessageFor handles them before it looks here.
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
    // A wait that is present is used as it is, even zero; the fallback counts only when there is
    // none. A "resend_wait" with 30 seconds gives {"errorResendWait", 30}, without a wait
    // {"errorResendWait", 1}.
    const auto seconds = [&](int fallback) {
        return error.wait() ? int(error.wait()->count()) : fallback;
    };
    if (error.error() == QLatin1String("resend_wait"))
        return {QStringLiteral("errorResendWait"), seconds(1)};
    if (error.error() == QLatin1String("retry_later"))
        return {QStringLiteral("errorRetryLater"), seconds(60)};
    // Codes match exactly, case included. An unlisted code gives "errorGeneric", and seconds stays
    // empty because these texts take no number.
    return {keys().value(error.error(), QStringLiteral("errorGeneric")), std::nullopt};
}

QString messageFor(const ApiError& error, const OnboardingL10n& l10n) {
    using Text = QString (OnboardingL10n::*)() const;
    // Catalogue key to the member function that returns its text. Text fits only const methods
    // without arguments, so the two texts that take seconds cannot be entries and are called
    // separately below. Every key that keys() can return needs a row here; a missing one would
    // still compile and show the generic text.
    static const QHash<QString, Text> texts = {
        {QStringLiteral("errorBirthIncomplete"), &OnboardingL10n::errorBirthIncomplete},
        {QStringLiteral("errorBirthFuture"), &OnboardingL10n::errorBirthFuture},
        {QStringLiteral("errorPhoneMissing"), &OnboardingL10n::errorPhoneMissing},
        {QStringLiteral("errorCodeIncomplete"), &OnboardingL10n::errorCodeIncomplete},
        {QStringLiteral("errorNetwork"), &OnboardingL10n::errorNetwork},
        {QStringLiteral("errorInvalidPhone"), &OnboardingL10n::errorInvalidPhone},
        {QStringLiteral("errorInvalidCode"), &OnboardingL10n::errorInvalidCode},
        {QStringLiteral("errorInvalidProof"), &OnboardingL10n::errorInvalidProof},
        {QStringLiteral("errorPasskeysUnavailable"), &OnboardingL10n::errorPasskeysUnavailable},
        {QStringLiteral("errorPasskeyCancelled"), &OnboardingL10n::errorPasskeyCancelled},
        {QStringLiteral("errorNoPasskey"), &OnboardingL10n::errorNoPasskey},
        {QStringLiteral("errorPasskeyExists"), &OnboardingL10n::errorPasskeyExists},
        {QStringLiteral("errorPasskeyTimeout"), &OnboardingL10n::errorPasskeyTimeout},
        {QStringLiteral("errorPasskeyDomain"), &OnboardingL10n::errorPasskeyDomain},
        {QStringLiteral("errorPasskeyFailed"), &OnboardingL10n::errorPasskeyFailed},
        {QStringLiteral("errorPasskeySuspended"), &OnboardingL10n::errorPasskeySuspended},
        {QStringLiteral("errorInvalidCredential"), &OnboardingL10n::errorInvalidCredential},
        {QStringLiteral("errorInvalidEnrollment"), &OnboardingL10n::errorInvalidEnrollment},
        {QStringLiteral("errorDeviceKey"), &OnboardingL10n::errorDeviceKey},
        {QStringLiteral("errorAccountSuspended"), &OnboardingL10n::errorAccountSuspended},
        {QStringLiteral("errorUnsupportedCountry"), &OnboardingL10n::errorUnsupportedCountry},
        {QStringLiteral("errorEmailMissing"), &OnboardingL10n::errorEmailMissing},
        {QStringLiteral("errorInvalidEmail"), &OnboardingL10n::errorInvalidEmail},
        {QStringLiteral("errorBetaClosed"), &OnboardingL10n::errorBetaClosed},
        {QStringLiteral("errorAccountOnPhone"), &OnboardingL10n::errorAccountOnPhone},
    };
    const ErrorMessage message = errorMessageFor(error);
    // errorMessageFor sets seconds for both waiting keys, so value_or only repeats its fallbacks
    // and keeps an empty optional from being read.
    if (message.key == QLatin1String("errorResendWait"))
        return l10n.errorResendWait(message.seconds.value_or(1));
    if (message.key == QLatin1String("errorRetryLater"))
        return l10n.errorRetryLater(message.seconds.value_or(60));
    // The pointer is bound to l10n only at the call, so the static table holds nothing of one
    // catalogue and serves whichever language is passed in.
    const Text text = texts.value(message.key, &OnboardingL10n::errorGeneric);
    return (l10n.*text)();
}
