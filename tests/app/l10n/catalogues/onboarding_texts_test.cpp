// The onboarding catalogue as shipped: the rules between keys and inside texts that the
// generator's lints cannot see (the known-texts fixture holds the exact rows).

#include "catalogue_cases.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace onboarding_texts {

// Looks up texts of the "onboarding" family with the onboarding() helper and checks rules that
// hold across languages. Most tests walk kOnboardingLanguages, and a small set names the languages
// that break a rule. The comparison then runs both ways: a listed language must differ and an
// unlisted one must not, so a reworded translation can require a change to the set. Exact
// sentences appear only where a count picks the form.
const QStringList& kOnboardingLanguages = catalogue_cases::allLanguages();

QString onboarding(const char* key, const QString& lang, const QVariantList& args = {}) {
    return l10n_dispatch::dispatch("onboarding", lang, QString::fromLatin1(key), args);
}

// Names the key and language in a failure message, for loops where the language alone would not
// show which text failed.
std::string at(const char* key, const QString& lang) {
    return std::string("onboarding.") + key + " [" + lang.toStdString() + "]";
}

TEST(OnboardingTexts, CodeSentToNumberAndToAddressShareWordingExceptWhereGrammarSplitsThem) {
    // Languages whose grammar needs separate wording for a number and an address; all others must
    // use one wording for both.
    const std::set<QString> worded = {"es", "fi", "it", "sv"};
    for (const QString& lang : kOnboardingLanguages) {
        // Both keys get the same argument, so a difference can only come from the wording around
        // it.
        const QString number = onboarding("codeSentToNumber", lang, {"X1"});
        const QString address = onboarding("codeSentToAddress", lang, {"X1"});
        if (worded.count(lang)) {
            EXPECT_NE(number, address) << lang.toStdString();
        } else {
            EXPECT_EQ(number, address) << lang.toStdString();
        }
    }
    // The spaces are part of the check: " a A" cannot be met by the "al" form that Spanish uses
    // before a number.
    EXPECT_TRUE(onboarding("codeSentToNumber", "es", {"N"}).contains(" al N"));
    EXPECT_TRUE(onboarding("codeSentToAddress", "es", {"A"}).contains(" a A"));
    EXPECT_TRUE(onboarding("codeSentToNumber", "fi", {"N"}).contains("numeroon N"));
    EXPECT_TRUE(onboarding("codeSentToAddress", "fi", {"A"}).contains("osoitteeseen A"));
}

TEST(OnboardingTexts, WaitsPickTheirFormAtTheCountsTheControllerPasses) {
    // The Arabic rows show why 0 and 2 need their own cases: there the text says "now" or uses the
    // dual and has no digit, while 60 is written as a number.
    const catalogue_cases::CountCase cases[] = {
        {"resendAvailableIn", "en", 0, "Available in 0 seconds"},
        {"resendAvailableIn", "en", 1, "Available in 1 second"},
        {"resendAvailableIn", "en", 2, "Available in 2 seconds"},
        {"resendAvailableIn", "ar", 0, "متاح الآن"},
        {"resendAvailableIn", "ar", 2, "متاح خلال ثانيتين"},
        {"errorRetryLater", "en", 0, "Too many tries. Wait 0 seconds and try again."},
        {"errorRetryLater", "en", 60, "Too many tries. Wait 60 seconds and try again."},
        {"errorRetryLater", "ar", 0, "محاولات كثيرة جدًا. حاول مرة أخرى."},
        {"errorRetryLater", "ar", 60, "محاولات كثيرة جدًا. انتظر 60 ثانية وحاول مرة أخرى."},
        {"errorResendWait", "en", 1, "You can ask for a new code in 1 second."},
        {"errorResendWait", "ar", 1, "يمكنك طلب رمز جديد خلال ثانية واحدة."},
        {"restoreWait", "en", 1, "Too many tries. Try again in 1 s."},
    };
    catalogue_cases::expectCountTexts("onboarding", cases);
    for (const QString& lang : kOnboardingLanguages) {
        // 60 must appear in ASCII digits in each language, whatever plural form it selects.
        EXPECT_TRUE(onboarding("errorRetryLater", lang, {60}).contains("60")) << lang.toStdString();
        const QString oneSecond = onboarding("errorResendWait", lang, {1});
        // Compares two yes/no values, so Arabic must spell the single second out and every other
        // language must show the digit.
        EXPECT_EQ(oneSecond.contains('1'), lang != "ar") << lang.toStdString();
    }
}

// Portuguese and Persian plural rules can put 0 in the same class as 1, which would give a
// singular text for a wait of zero.
TEST(OnboardingTexts, ZeroOfAWaitInPortugueseAndPersianIsNeverTheOneForm) {
    for (const char* key : {"resendAvailableIn", "errorResendWait", "errorRetryLater"})
        for (const QString& lang : {QString("pt"), QString("fa")}) {
            // Not const, because replace() edits the string in place. "Available in 5 seconds"
            // would turn into "Available in 0 seconds", which is then the text expected for 0.
            QString five = onboarding(key, lang, {5});
            EXPECT_EQ(onboarding(key, lang, {0}), five.replace("5", "0")) << at(key, lang);
        }
}

TEST(OnboardingTexts, RestoreDoneAtZeroNamesNoNumberInAnyLanguage) {
    for (const QString& lang : kOnboardingLanguages) {
        const QString zero = onboarding("restoreDone", lang, {0});
        // Zero needs wording of its own here, not a plural form with a 0 put into it.
        EXPECT_FALSE(catalogue_cases::hasDigit(zero)) << lang.toStdString();
        // The digit check alone would let through a one form that spells its number out, so zero
        // is also compared with the texts for 1 and 7.
        EXPECT_NE(zero, onboarding("restoreDone", lang, {1})) << lang.toStdString();
        EXPECT_NE(zero, onboarding("restoreDone", lang, {7})) << lang.toStdString();
    }
}

TEST(OnboardingTexts, RestoreServerFoundKeepsTheSeparatorWithAnEmptySize) {
    for (const QString& lang : kOnboardingLanguages) {
        // The second argument is the size; a null string stands for a size that is not known.
        const QString got = onboarding("restoreServerFound", lang, {"2026-03-14", QString()});
        // The space after the dot counts: a text trimmed at its end fails here.
        EXPECT_TRUE(got.endsWith(QString::fromUtf8(" · "))) << lang.toStdString();
        EXPECT_TRUE(got.contains("2026-03-14")) << lang.toStdString();
    }
}

TEST(OnboardingTexts, WrongKeyAndWaitJoinIntoOneLine) {
    for (const QString& lang : kOnboardingLanguages) {
        // Neither text may carry a line break of its own, since the two are joined by a single
        // space and read as one line.
        const QString line =
            onboarding("restoreWrong", lang) + ' ' + onboarding("restoreWait", lang, {30});
        EXPECT_FALSE(line.contains('\n')) << lang.toStdString();
        EXPECT_TRUE(line.contains("30")) << lang.toStdString();
    }
}

TEST(OnboardingTexts, SuspendedAccountNamesOneSupportAddressEverywhere) {
    const QString en = onboarding("errorAccountSuspended", "en");
    // The address is taken from the English text, so that text must end with the address and one
    // closing character. With 40 characters and the last space at 24, start is 25 and mid() takes
    // 40 - 25 - 1 = 14 characters, leaving out the final full stop.
    const qsizetype start = en.lastIndexOf(' ') + 1;
    const QString address = en.mid(start, en.size() - start - 1);
    // Stops the test at once, since without an address the checks below would search for some
    // unrelated last word.
    ASSERT_TRUE(address.contains('@')) << en.toStdString();
    // Languages whose sentence goes on after the address; in the others the address and a full
    // stop must close the text.
    const std::set<QString> inside = {"fa", "ku", "nb", "ur"};
    for (const QString& lang : kOnboardingLanguages) {
        const QString got = onboarding("errorAccountSuspended", lang);
        EXPECT_EQ(got.count(address), 1) << lang.toStdString();
        EXPECT_EQ(got.endsWith(address + "."), !inside.count(lang)) << lang.toStdString();
    }
}

TEST(OnboardingTexts, FixedNumbersStayDigitsInTheWording) {
    // The numbers are part of the wording, not arguments. wordedIn lists the languages that spell
    // the number out; an empty set demands digits everywhere.
    struct Row {
        const char* key;
        const char* digits;
        std::set<QString> wordedIn;
    } rows[] = {
        {"smsOnlyText", "7", {}},
        {"recoveryReadyLater", "7", {}},
        {"desktopLinkTooMany", "4", {}},
        {"restoreEnterKey", "64", {}},
        {"restoreKeyLabel", "64", {}},
        {"authenticatorRecoveryText", "6", {"nb"}},
        {"authenticatorCodeHint", "6", {"nb"}},
        {"errorCodeIncomplete", "6", {"ar"}},
    };
    for (const auto& row : rows)
        for (const QString& lang : kOnboardingLanguages) {
            const bool has = onboarding(row.key, lang).contains(row.digits);
            // Fails in both directions, so a translation that changes from word to digit must also
            // leave wordedIn.
            EXPECT_EQ(has, !row.wordedIn.count(lang)) << at(row.key, lang);
        }
}

TEST(OnboardingTexts, IsolatedNumbersAndDatesPassThroughUnchanged) {
    // U+2066 and U+2069 open and close a left-to-right isolate, which keeps the groups of a phone
    // number in order inside right-to-left text.
    const QString number = QChar(0x2066) + QString("+46 70 123 45 67") + QChar(0x2069);
    for (const QString& lang : {QString("ar"), QString("ckb"), QString("fa"), QString("ur")})
        for (const char* key : {"codeSentToNumber", "codeHelpSubtitle", "resendBySms"}) {
            const QString got = onboarding(key, lang, {number});
            EXPECT_EQ(got.count(number), 1) << at(key, lang);
            // The opening mark is counted by itself as well, so a catalogue text that wrapped the
            // number in a second isolate would fail.
            EXPECT_EQ(got.count(QChar(0x2066)), 1) << at(key, lang);
        }
    for (const QString& lang : kOnboardingLanguages) {
        EXPECT_TRUE(onboarding("recoveryReadyOn", lang, {"2027-01-09"}).contains("2027-01-09"));
        // A null argument must still leave a text to show; what it says is not checked here.
        EXPECT_FALSE(onboarding("notEligibleBody", lang, {QString()}).isEmpty());
    }
}

TEST(OnboardingTexts, MonthsAreTwelveDistinctNamesInEveryLanguage) {
    const char* months[] = {"monthJanuary",   "monthFebruary", "monthMarch",    "monthApril",
                            "monthMay",       "monthJune",     "monthJuly",     "monthAugust",
                            "monthSeptember", "monthOctober",  "monthNovember", "monthDecember"};
    for (const QString& lang : kOnboardingLanguages) {
        // A set drops duplicates, so two months sharing a name in some language would leave 11
        // entries rather than 12.
        std::set<QString> names;
        for (const char* m : months)
            names.insert(onboarding(m, lang));
        EXPECT_EQ(names.size(), 12u) << lang.toStdString();
    }
}

} // namespace onboarding_texts
