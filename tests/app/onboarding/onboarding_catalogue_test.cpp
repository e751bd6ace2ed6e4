/*
 * Checks the sentences people read, one step after the mapping from error codes to keys. An
 * ApiError goes through messageFor together with a catalogue, and the finished text is compared
 * word for word, numbers and plural forms included. Other tests call the catalogue directly, look
 * up another language, or ask for a catalogue through a context that has no scope. A change of
 * wording in the English catalogue therefore has to be made here too.
 */
#include "api/api_error.h"
#include "l10n/l10n_locale.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "onboarding/error_messages.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Hands the catalogue to the caller as a unique_ptr. A test that uses it in several statements
// must keep the pointer in a variable, as a reference taken from the temporary would dangle after
// its statement.
std::unique_ptr<OnboardingL10n> english() {
    return lookupOnboardingL10n(Locale(QStringLiteral("en")));
}

// Expected text is stored as UTF-8 and converted with fromUtf8 at the comparison.
struct TextRow {
    const char* code;
    std::optional<std::chrono::seconds> wait;
    const char* english;
};

TEST(OnboardingCatalogue, EveryFailureShowsItsEnglishText) {
    // The three resend_wait rows cover both plural forms and the absent wait, which reads as 1
    // second; an absent wait for retry_later reads as 60 seconds. Some codes share a sentence on
    // purpose of the mapping: invalid_recovery reads like invalid_enrollment, and
    // invalid_device_key like device_key_failed. account_suspended has its own test because its
    // text ends in a configured value.
    const TextRow rows[] = {
        {"birth_incomplete", {}, "Choose your birth month and year."},
        {"birth_future", {}, "That date is in the future."},
        {"phone_missing", {}, "Enter your mobile number."},
        {"resend_wait", 1s, "You can ask for a new code in 1 second."},
        {"resend_wait", 30s, "You can ask for a new code in 30 seconds."},
        {"resend_wait", {}, "You can ask for a new code in 1 second."},
        {"code_incomplete", {}, "Enter all 6 digits of the code."},
        {"network", {}, "Can't reach Varnok. Check your connection and try again."},
        {"invalid_phone",
         {},
         "That number doesn't look like a mobile number. Check it and try again."},
        {"retry_later", 0s, "Too many tries. Wait 0 seconds and try again."},
        {"retry_later", 7s, "Too many tries. Wait 7 seconds and try again."},
        {"retry_later", {}, "Too many tries. Wait 60 seconds and try again."},
        {"invalid_code", {}, "That code didn't work. Check it, or ask for a new one."},
        {"invalid_proof", {}, "That took too long. Ask for a new code."},
        {"passkeys_unavailable",
         {},
         "This phone can't use passkeys. Update it, or turn on a screen lock, and try again."},
        {"passkey_cancelled", {}, "Cancelled. Try again when you are ready."},
        {"no_passkey", {}, "No Varnok passkey on this phone. Use your mobile number instead."},
        {"passkey_exists", {}, "This phone already has a passkey for your account."},
        {"passkey_timeout", {}, "That took too long. Try again."},
        {"passkey_domain", {}, "This build isn't linked to the Varnok sign-in domain yet."},
        {"passkey_failed", {}, "The passkey couldn't be created or used. Try again."},
        {"passkey_suspended",
         {},
         "This passkey was turned off for your safety. Use your mobile number to set the phone "
         "up again."},
        {"invalid_credential", {}, "That passkey wasn't accepted. Use your mobile number instead."},
        {"invalid_enrollment", {}, "That took too long. Start again with your mobile number."},
        {"device_key_failed", {}, "This phone couldn't create its security key. Try again."},
        {"invalid_device_key", {}, "This phone couldn't create its security key. Try again."},
        {"invalid_recovery", {}, "That took too long. Start again with your mobile number."},
        {"unsupported_country",
         {},
         "Varnok isn't open to numbers from this country yet. During the beta it works with "
         "Swedish numbers."},
        {"email_missing", {}, "Enter an e-mail address."},
        {"invalid_email", {}, "That doesn't look like an e-mail address."},
        {"not_found", {}, "Test accounts with e-mail are closed. Use your mobile number."},
        {"account_on_phone",
         {},
         "This account is already on this phone. Switch to it under Accounts instead."},
        {"no_such_code", {}, "Something went wrong. Try again."},
    };
    const auto l10n = english();
    for (const TextRow& r : rows)
        EXPECT_EQ(messageFor(ApiError(400, QString::fromLatin1(r.code), r.wait), *l10n),
                  QString::fromUtf8(r.english))
            << r.code;
}

TEST(OnboardingCatalogue, SuspendedAccountEndsWithTheConfiguredSupportAddress) {
    // The temporary catalogue lives until the end of this full expression, and messageFor returns
    // a QString that is kept by value, so nothing refers to the catalogue afterwards.
    const QString text = messageFor(ApiError(403, QStringLiteral("account_suspended")), *english());
    EXPECT_TRUE(text.startsWith(QStringLiteral("This account is suspended after a review of "
                                               "reports about it. You can't sign in while it is "
                                               "suspended. To appeal, write to ")))
        << text.toStdString();
    // VARNOK_SUPPORT_EMAIL has to be a string literal macro, since it is joined to the blank and
    // the full stop at compile time. The test thus follows whatever address the build sets.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" " VARNOK_SUPPORT_EMAIL "."))) << text.toStdString();
    // A brace left in the text would mean that a placeholder came through unreplaced.
    EXPECT_FALSE(text.contains(QLatin1Char('{'))) << "the configured value was not filled in";
}

TEST(OnboardingCatalogue, CountsAndArgumentsReadAsInEnglish) {
    const auto l = english();
    // Zero takes the plural form in the countdowns ("0 seconds") and only 1 takes the singular.
    // restoreDone treats zero differently: it gives a sentence of its own instead of "0 messages
    // restored".
    const std::pair<QString, const char*> rows[] = {
        {l->stepOf(2, 3), "2 of 3"},
        {l->resendAvailableIn(0), "Available in 0 seconds"},
        {l->resendAvailableIn(1), "Available in 1 second"},
        {l->resendAvailableIn(2), "Available in 2 seconds"},
        {l->restoreDone(0), "Done. Everything was already on this phone."},
        {l->restoreDone(1), "1 message restored"},
        {l->restoreDone(2), "2 messages restored"},
        {l->restoreServerFound(QStringLiteral("2026-01-02"), QString()),
         "Backup from 2026-01-02 · "},
        {l->errorRetryLater(0), "Too many tries. Wait 0 seconds and try again."},
        {l->errorRetryLater(60), "Too many tries. Wait 60 seconds and try again."},
        {l->errorResendWait(1), "You can ask for a new code in 1 second."},
        {l->welcomeHeadline(), "Speak freely.\nConnect securely."},
        {l->notEligibleBody(QStringLiteral("Sweden")),
         "Varnok isn't open to your age group in Sweden yet. We'll be glad to welcome you when "
         "you're eligible."},
        {l->codeSentToNumber(QStringLiteral("+46701234567")),
         "We sent a 6-digit code to +46701234567."},
        {l->recoveryReadyOn(QStringLiteral("2026-01-08")),
         "This phone will be ready on 2026-01-08"},
        {l->restoreWait(5), "Too many tries. Try again in 5 s."},
        {l->continueLabel(), "Continue"},
        {l->countryLabel(), "Country"},
        {l->passwordLabel(), "Password"},
        {l->notNow(), "Not now"},
    };
    // fromUtf8 is needed here, as the backup row contains a middle dot, which is not ASCII.
    for (const auto& [actual, expected] : rows)
        EXPECT_EQ(actual, QString::fromUtf8(expected));
}

TEST(OnboardingCatalogue, ContextWithoutScopeGivesTheEnglishCatalogue) {
    const auto looked = english();
    // An empty BuildContext must still yield a usable catalogue. Texts are compared, not
    // addresses, because the fallback may be another object than the one looked up.
    const OnboardingL10n& fallback = L10nContext::onboardingL10n(BuildContext{});
    EXPECT_EQ(fallback.localeName(), looked->localeName());
    EXPECT_EQ(fallback.welcomeBody(), looked->welcomeBody());
    EXPECT_EQ(fallback.errorGeneric(), looked->errorGeneric());
    // A text with a count is compared as well, so the plural handling of both catalogues has to
    // agree, not just their fixed strings.
    EXPECT_EQ(fallback.resendAvailableIn(2), looked->resendAvailableIn(2));
}

TEST(OnboardingCatalogue, OtherLanguagesShowTheirOwnText) {
    const auto sv = lookupOnboardingL10n(Locale(QStringLiteral("sv")));
    EXPECT_EQ(sv->localeName(), QStringLiteral("sv"));
    EXPECT_EQ(sv->getStarted(), QStringLiteral("Kom igång"));
    // Were the two texts equal, the match above could not tell the Swedish catalogue from a fall
    // back to English.
    EXPECT_NE(sv->getStarted(), english()->getStarted());
}

} // namespace
