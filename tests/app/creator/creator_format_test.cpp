// Figures, durations, dates and failure texts of the creator screens, in several languages.
#include "api/api_error.h"
#include "creator/creator_format.h"
#include "discover/comment_records.h"
#include "kit/scoped_env.h"
#include "l10n/locale_scope.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace creator;

namespace {

// Compares the text functions of the creator screens with fixed expected strings, language by
// language. A test asks the fixture for a BuildContext in a named locale and passes it to the
// function under test, mostly row by row from a small table. A figure the app may not show arrives
// as nullopt and reads "<5", while a partial one gets a star. The failure texts are tested in
// English, with errors wrapped in exception pointers.
struct CreatorFormat : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so a locale fixed in one test does not reach
    // the next.
    std::unique_ptr<LocaleScope> scope = std::make_unique<LocaleScope>(appDelegates());

    // The scope keeps the locale after the call returns. The locale name test relies on that when
    // it compares creatorLocale(sv) with scope->locale().
    BuildContext in(const char* locale) {
        scope->setFixedLocale(Locale::parse(QString::fromLatin1(locale)));
        return contextOf(*scope);
    }
};

// Spells a string out as code points, so a mismatch in invisible characters can be read in the
// failure output. toUcs4 joins surrogate pairs first, and short values are padded to four digits:
// "%" gives U+0025.
QString codePoints(const QString& s) {
    QStringList out;
    for (const char32_t c : s.toUcs4())
        out << QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
    return out.join(u' ');
}

} // namespace

TEST_F(CreatorFormat, LocaleNameHasLanguageScriptAndCountry) {
    EXPECT_EQ(creatorLocaleOf(Locale("en", "", "US")), "en_US");
    EXPECT_EQ(creatorLocaleOf(Locale("sv")), "sv");
    EXPECT_EQ(creatorLocaleOf(Locale("ku", "Arab", "IQ")), "ku_Arab_IQ");
    const BuildContext sv = in("sv_SE");
    EXPECT_EQ(creatorLocale(sv), creatorLocaleOf(scope->locale()));
    EXPECT_EQ(creatorLocale(BuildContext{}), "en");
}

TEST_F(CreatorFormat, PercentRoundsHalvesUpWithTheLocalesSign) {
    const BuildContext en = in("en");
    // 0.125 is an exact half, 12.5, and must give 13 where rounding to even would give 12. 29.0 /
    // 200 is 0.145, which binary cannot hold exactly, yet it must still round up as 14.5.
    struct Row {
        double ratio;
        const char* text;
    } rows[] = {
        {0.25, "25%"}, {0.125, "13%"}, {29.0 / 200, "15%"}, {0.005, "1%"}, {0.0049999, "0%"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(percentText(en, row.ratio), row.text) << row.ratio;
    EXPECT_EQ(percentText(en, std::nullopt), "<5");
    EXPECT_EQ(percentText(in("de"), 0.25), QString::fromUtf8("25\u00A0%"));
    // The result ends in U+061C, an invisible direction mark, which is why this row compares code
    // points instead of the visible text.
    EXPECT_EQ(codePoints(percentText(in("ar"), 0.25)), "U+0662 U+0665 U+066A U+061C");
    // For these locales just the presence of a text is checked, so their exact digits and signs
    // are left open.
    for (const char* unusual : {"ckb", "ku"})
        EXPECT_FALSE(percentText(in(unusual), 0.25).isEmpty()) << unusual;
}

TEST_F(CreatorFormat, CountsGroupByLocaleAndMarkPartialFigures) {
    struct Row {
        const char* locale;
        const char* text;
    } rows[] = {
        {"en", "12,345"},
        {"de", "12.345"},
        {"sv", "12\u00A0345"},
        {"ar", "\u0661\u0662\u066C\u0663\u0664\u0665"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(countText(in(row.locale), 12345), QString::fromUtf8(row.text)) << row.locale;
    const BuildContext en = in("en");
    EXPECT_EQ(countText(en, 12345, true), "12,345*");
    // Zero is a known figure and is written out; "<5" is kept for nullopt.
    EXPECT_EQ(countText(en, 0), "0");
    EXPECT_EQ(countText(en, std::nullopt, true), "<5") << "a withheld figure takes no star";
    for (const char* unusual : {"ckb", "ku", "xx"})
        EXPECT_FALSE(countText(in(unusual), 7).isEmpty()) << unusual;
}

// The quick path for counts must write what the number formatter writes: locales that group only
// from five digits on, and figures past 32 bits.
TEST_F(CreatorFormat, CountsKeepTheLocalesMinimumGroupingAndLargeFigures) {
    // Spanish leaves four digits ungrouped, so 9999 and 10000 sit on either side of its limit.
    // 2147483648 is one more than a signed 32-bit integer holds, so a narrowing on the way would
    // change the text.
    struct Row {
        const char* locale;
        int64_t count;
        const char* text;
    } rows[] = {
        {"es", 1234, "1234"},
        {"es", 12345, "12.345"},
        {"es", 9999, "9999"},
        {"es", 10000, "10.000"},
        {"en", 1234, "1,234"},
        {"en", 9876543210123, "9,876,543,210,123"},
        {"sv", 2147483648, "2\u00A0147\u00A0483\u00A0648"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(countText(in(row.locale), row.count), QString::fromUtf8(row.text))
            << row.locale << " " << row.count;
}

TEST_F(CreatorFormat, DurationsRoundInWholeSecondsAndStayLeftToRight) {
    const BuildContext en = in("en");
    // Rounding comes before the split into units: 59500 ms becomes 60 s and reads "1:00", never
    // "0:60". Hours do not wrap into days, so 90061 s reads 25:01:01.
    struct Row {
        int64_t ms;
        const char* text;
    } rows[] = {
        {59499, "0:59"},      {59500, "1:00"},      {7000, "0:07"},         {750000, "12:30"},
        {3600000, "1:00:00"}, {3723000, "1:02:03"}, {90061000, "25:01:01"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(durationText(en, row.ms), row.text) << row.ms;
    EXPECT_EQ(durationText(en, std::nullopt, true), "<5");
    // U+2066 and U+2069 isolate the time as left-to-right text inside Arabic. The star for a
    // partial figure stands outside the isolate.
    EXPECT_EQ(durationText(in("ar"), 65000, true), QString::fromUtf8("\u20661:05\u2069*"));
}

TEST_F(CreatorFormat, DatesFollowTheLocaleAndTheDevicesZone) {
    // Stockholm is one hour ahead of UTC in early March, so 16:30Z reads 17:30.
    const kit::ScopedEnv tz("TZ", "Europe/Stockholm");
    const Time t = *parseIso(u"2025-03-01T16:30:00Z");
    EXPECT_EQ(whenText(in("en"), t), QString::fromUtf8("Mar 1, 2025 17:30"));
    EXPECT_EQ(dateText(in("en"), t), QString::fromUtf8("Mar 1, 2025"));
    EXPECT_TRUE(whenText(in("fi"), t).endsWith("17.30")) << whenText(in("fi"), t).toStdString();
    EXPECT_EQ(whenText(in("xx"), t), whenText(in("en"), t)) << "an unknown locale formats as en";
    // Persian writes the Persian calendar: 1 March 2025 is 11 Esfand 1403.
    const QString fa = dateText(in("fa"), t);
    EXPECT_TRUE(fa.contains(QString::fromUtf8("\u06F1\u06F4\u06F0\u06F3"))) << fa.toStdString();
    {
        const kit::ScopedEnv utc("TZ", "UTC");
        EXPECT_EQ(whenText(in("en"), t), QString::fromUtf8("Mar 1, 2025 16:30"))
            << "a changed zone makes new formatters";
    }
}

TEST_F(CreatorFormat, FailuresMatchTheirCodeFirstThenTheirStatus) {
    const BuildContext en = in("en");
    // The two 404 rows show the order: not_scheduled gets its own text, while an unknown code
    // falls back to the text for the status. Without a match for either, the general text appears.
    struct Row {
        int status;
        const char* code;
        const char* text;
    } rows[] = {
        {400, "bad_schedule", "Choose a time in the future, at most 90 days ahead."},
        {409, "too_many_moderators", "You have the most moderators allowed. Remove one first."},
        {409, "already_asked", "You've already asked this account."},
        {409, "own_account", "You can't ask yourself."},
        {403, "age_restricted", "Comments are for people 16 and over."},
        {403, "not_a_moderator", "You're not a moderator for this profile."},
        {409, "wrong_state", "Someone already handled this comment."},
        {409, "not_scheduled", "It has already been posted."},
        {404, "not_scheduled", "It has already been posted."},
        {404, "unexpected", "It's no longer there."},
        {429, "unexpected", "Too many tries. Wait a moment."},
        {0, "network", "Something went wrong. Try again."},
        {500, "unexpected", "Something went wrong. Try again."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(creatorError(en, std::make_exception_ptr(ApiError(row.status, row.code))),
                  row.text)
            << row.status << " " << row.code;
    EXPECT_EQ(creatorError(en, std::make_exception_ptr(std::runtime_error("x"))),
              "Something went wrong. Try again.");
    // No row above has status 422, so this text can come from the code alone.
    EXPECT_EQ(creatorError(en, std::make_exception_ptr(CommentRefused(422, "wrong_state", {}))),
              "Someone already handled this comment.")
        << "subclasses match like ApiError";
    // An empty exception_ptr must not be rethrown, so it has to be caught before the error's type
    // is looked at.
    EXPECT_EQ(creatorError(en, nullptr), "Something went wrong. Try again.");
}
