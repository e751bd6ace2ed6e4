/*
 * Holds decimals, medium dates and byte sizes to literal texts per language. The decimal and byte
 * tests walk tables of a language code and its expected texts, and a failing row names itself in
 * the message. Non-ASCII expectations are written as escapes, so a no-break space or a Persian
 * digit can be told apart in the source.
 */
#include "l10n/number_format.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

TEST(DecimalFormat, GroupsByTheLanguagesPatternWithBorrowedSymbolsForKurdish) {
    struct Row {
        const char* lang;
        const char16_t* thousand;
        const char16_t* millions;
    } rows[] = {
        {"en", u"1,000", u"1,234,567"},
        {"ar", u"1,000", u"1,234,567"},
        {"ur", u"1,000", u"1,234,567"},
        {"ckb", u"1,000", u"1,234,567"},
        {"ku", u"1,000", u"1,234,567"},
        {"de", u"1.000", u"1.234.567"},
        {"da", u"1.000", u"1.234.567"},
        {"es", u"1.000", u"1.234.567"},
        {"it", u"1.000", u"1.234.567"},
        {"pt", u"1.000", u"1.234.567"},
        {"fi", u"1\u00a0000", u"1\u00a0234\u00a0567"},
        {"nb", u"1\u00a0000", u"1\u00a0234\u00a0567"},
        {"sv", u"1\u00a0000", u"1\u00a0234\u00a0567"},
        {"fa", u"\u06f1\u066c\u06f0\u06f0\u06f0",
         u"\u06f1\u066c\u06f2\u06f3\u06f4\u066c\u06f5\u06f6\u06f7"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(l10n::formatDecimal(QString::fromLatin1(r.lang), 1000),
                  QString::fromUtf16(r.thousand))
            << r.lang;
        EXPECT_EQ(l10n::formatDecimal(QString::fromLatin1(r.lang), 1234567),
                  QString::fromUtf16(r.millions))
            << r.lang;
    }
    // The table has no value without a group, so 999 and 0 are checked here; the minus sign goes
    // before the grouped digits.
    EXPECT_EQ(l10n::formatDecimal("en", 999), "999");
    EXPECT_EQ(l10n::formatDecimal("de", -1000), "-1.000");
    EXPECT_EQ(l10n::formatDecimal("en", 0), "0");
}

TEST(DateFormat, KurdishLanguagesUseTheirLendersLocale) {
    EXPECT_EQ(l10n::formatLocaleFor("ckb").language(), QLocale::Arabic);
    EXPECT_EQ(l10n::formatLocaleFor("ku").language(), QLocale::English);
    EXPECT_EQ(l10n::formatLocaleFor("sv").language(), QLocale::Swedish);
    const QDate d(2026, 3, 9);
    EXPECT_EQ(l10n::formatMediumDate("en", d), "Mar 9, 2026");
    // The German text only has to differ, which leaves its exact wording open.
    EXPECT_NE(l10n::formatMediumDate("de", d), l10n::formatMediumDate("en", d));
}

} // namespace

// Sizes: one fraction digit only below 10 of a unit, 1024 steps, halves away from zero, and the
// language's own separators and digits.
TEST(FormatBytes, ReadsEachSizeInTheLanguagesNumbers) {
    // 1280 bytes are 1.25 KB and round to 1.3. Unit and digit count are settled before rounding:
    // 10239 is just under 10 KB and keeps its fraction as 10.0, while 1048575 stays in KB as
    // 1,024. Sizes do not go past GB, so 1024 GB keeps that unit.
    struct Row {
        const char* lang;
        long long bytes;
        const char* text;
    } rows[] = {
        {"en", 0, "0 B"},
        {"en", 1023, "1,023 B"},
        {"en", 1024, "1.0 KB"},
        {"en", 1280, "1.3 KB"},
        {"en", 1536, "1.5 KB"},
        {"en", 10239, "10.0 KB"},
        {"en", 10240, "10 KB"},
        {"en", 1048575, "1,024 KB"},
        {"en", 1048576, "1.0 MB"},
        {"en", 5368709120LL, "5.0 GB"},
        {"en", 1099511627776LL, "1,024 GB"},
        {"de", 1536, "1,5 KB"},
        {"sv", 1023, "1\u00a0023 B"},
        {"fa", 1536, "\u06f1\u066b\u06f5 KB"},
        {"ku", 1536, "1.5 KB"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(l10n::formatBytes(r.bytes, QString::fromLatin1(r.lang)),
                  QString::fromUtf8(r.text))
            << r.lang << " " << r.bytes;
}
