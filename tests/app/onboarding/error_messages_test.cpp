/*
 * Checks which text key and which number of seconds an API error code leads to. Each row builds an
 * ApiError from a code and an optional wait, passes it to errorMessageFor and compares both parts
 * of the result. An unknown or empty code must end in the generic text.
 */
#include "api/api_error.h"
#include "onboarding/error_messages.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One mapping: code and wait go in, key and seconds are expected out. An empty seconds means that
// the message carries no number, which differs from 0.
struct Row {
    const char* code;
    std::optional<std::chrono::seconds> wait;
    const char* key;
    std::optional<int> seconds;
};

TEST(ErrorMessages, EveryCodeMapsToItsText) {
    // The default replaces only an absent wait: retry_later without one gives 60, but with 0s it
    // gives 0. resend_wait without one gives 1.
    const Row rows[] = {
        {"birth_incomplete", {}, "errorBirthIncomplete", {}},
        {"birth_future", {}, "errorBirthFuture", {}},
        {"phone_missing", {}, "errorPhoneMissing", {}},
        {"resend_wait", 1s, "errorResendWait", 1},
        {"resend_wait", 30s, "errorResendWait", 30},
        {"resend_wait", {}, "errorResendWait", 1},
        {"code_incomplete", {}, "errorCodeIncomplete", {}},
        {"network", {}, "errorNetwork", {}},
        {"invalid_phone", {}, "errorInvalidPhone", {}},
        {"retry_later", 0s, "errorRetryLater", 0},
        {"retry_later", 7s, "errorRetryLater", 7},
        {"retry_later", {}, "errorRetryLater", 60},
        {"invalid_code", {}, "errorInvalidCode", {}},
        {"invalid_proof", {}, "errorInvalidProof", {}},
        {"passkeys_unavailable", {}, "errorPasskeysUnavailable", {}},
        {"passkey_cancelled", {}, "errorPasskeyCancelled", {}},
        {"no_passkey", {}, "errorNoPasskey", {}},
        {"passkey_exists", {}, "errorPasskeyExists", {}},
        {"passkey_timeout", {}, "errorPasskeyTimeout", {}},
        {"passkey_domain", {}, "errorPasskeyDomain", {}},
        {"passkey_failed", {}, "errorPasskeyFailed", {}},
        {"passkey_suspended", {}, "errorPasskeySuspended", {}},
        {"invalid_credential", {}, "errorInvalidCredential", {}},
        {"invalid_enrollment", {}, "errorInvalidEnrollment", {}},
        {"device_key_failed", {}, "errorDeviceKey", {}},
        {"invalid_device_key", {}, "errorDeviceKey", {}},
        {"invalid_recovery", {}, "errorInvalidEnrollment", {}},
        {"account_suspended", {}, "errorAccountSuspended", {}},
        {"unsupported_country", {}, "errorUnsupportedCountry", {}},
        {"email_missing", {}, "errorEmailMissing", {}},
        {"invalid_email", {}, "errorInvalidEmail", {}},
        {"not_found", {}, "errorBetaClosed", {}},
        {"account_on_phone", {}, "errorAccountOnPhone", {}},
        {"something_new", {}, "errorGeneric", {}},
        {"", {}, "errorGeneric", {}},
        // A wait on a code that shows no number is not shown.
        {"invalid_code", 5s, "errorInvalidCode", {}},
    };
    for (const Row& r : rows) {
        // The status is 0 in each row, so the code and the wait alone decide the result.
        const ErrorMessage m = errorMessageFor(ApiError(0, QString::fromLatin1(r.code), r.wait));
        EXPECT_EQ(m.key, QString::fromLatin1(r.key)) << r.code;
        // Both sides are optionals, so an empty expectation fails if a number is present, even 0.
        EXPECT_EQ(m.seconds, r.seconds) << r.code;
    }
}

} // namespace
