#pragma once

#include <QString>
#include <optional>

class ApiError;
class OnboardingL10n;

// Which catalogue text explains a failure under an onboarding screen: the key of the
// onboarding catalogue and, for the plural texts, the number of seconds to show.
struct ErrorMessage {
    QString key;
    std::optional<int> seconds;

    friend bool operator==(const ErrorMessage&, const ErrorMessage&) = default;
};

// Codes without a text of their own give "errorGeneric". "resend_wait" shows 1 second and
// "retry_later" 60 seconds when the failure carries no wait.
ErrorMessage errorMessageFor(const ApiError& error);

// The text shown under a screen for the failure, in the catalogue's language.
QString messageFor(const ApiError& error, const OnboardingL10n& l10n);
