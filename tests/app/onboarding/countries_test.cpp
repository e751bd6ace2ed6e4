/*
 * Checks how typed phone numbers become E.164 strings and how the country table is looked up,
 * named and sorted. The number cases run as one parameterised test per row, each finding its
 * country by code before converting the text. The other tests read the real table, so their
 * expected size, end rows and names must change together with the country data. A failed lookup is
 * expected to fall back, to Sweden for a code and to English for a language, instead of reporting
 * an error.
 */
#include "onboarding/countries.h"

#include <gtest/gtest.h>

namespace {

struct E164Case {
    const char* what;
    const char* country;
    QString typed;
    const char* expected;
};

class ToE164 : public ::testing::TestWithParam<E164Case> {};

TEST_P(ToE164, TypedNumberBecomesE164) {
    const E164Case& c = GetParam();
    EXPECT_EQ(toE164(countryByCode(QString::fromLatin1(c.country)), c.typed),
              QString::fromLatin1(c.expected))
        << c.what;
}

// For "070-123 45 67" in SE the separators and the leading zero go and +46 is put in front, giving
// +46701234567. A leading + or 00 keeps the typed calling code instead, so 0046 does not become
// +460046. Tests are named by index because GoogleTest accepts only letters, digits and
// underscores there, and the descriptions hold blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToE164,
    ::testing::Values(
        E164Case{"national form with a leading zero, blanks and a dash", "SE",
                 QStringLiteral("070-123 45 67"), "+46701234567"},
        E164Case{"00 prefix", "SE", QStringLiteral("0046 70 123 45 67"), "+46701234567"},
        E164Case{"own calling code after a leading blank keeps it whatever the country", "SE",
                 QStringLiteral(" +1 212 555 0100"), "+12125550100"},
        E164Case{"plus after a no-break space still counts (Unicode trim)", "DE",
                 QStringLiteral("\u00A0+46 70 123"), "+4670123"},
        E164Case{"zero in brackets loses brackets and zero", "SE", QStringLiteral("(0)70 123"),
                 "+4670123"},
        E164Case{"several leading zeros all go", "GB", QStringLiteral("00"), "+"},
        E164Case{"empty input gives the calling code alone", "SE", QString(), "+46"},
        E164Case{"Arabic-Indic digits are not digits here", "SE",
                 QStringLiteral("\u0667\u0660 123"), "+46123"},
        E164Case{"a plus later in the text is not a prefix", "SE", QStringLiteral("070+123"),
                 "+4670123"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Countries, TableHasEveryRowWithNamesAttached) {
    const auto& all = allCountries();
    // An assertion, so that front() and back() are not reached on an empty list.
    ASSERT_EQ(all.size(), 245);
    EXPECT_EQ(all.front().code(), QStringLiteral("AC"));
    EXPECT_EQ(all.back().code(), QStringLiteral("ZW"));
    // Every row must have found its generated names: Sweden in Swedish differs from English.
    for (const Country& c : all)
        EXPECT_FALSE(c.nameIn(QStringLiteral("sv")).isEmpty()) << c.code().toStdString();
    EXPECT_EQ(countryByCode(QStringLiteral("DE")).nameIn(QStringLiteral("de")),
              QStringLiteral("Deutschland"));
}

TEST(Countries, UnknownOrLowerCaseCodeFallsBackToSweden) {
    for (const char* code : {"se", "QQ", "", "SEX"}) {
        const Country c = countryByCode(QString::fromLatin1(code));
        EXPECT_EQ(c.code(), QStringLiteral("SE")) << code;
        EXPECT_EQ(c.dial(), QStringLiteral("46"));
    }
    EXPECT_EQ(Country().code(), QStringLiteral("SE"));
    // A known code keeps its own calling code, which shows that the fallback is not taken for
    // everything.
    EXPECT_EQ(countryByCode(QStringLiteral("US")).dial(), QStringLiteral("1"));
}

TEST(Countries, NameInFallsBackToEnglish) {
    const Country ascension = countryByCode(QStringLiteral("AC"));
    struct Row {
        const char* language;
        QString expected;
    };
    // The last two rows, ku and xx, must give the same text as en, which is the fallback at work.
    for (const Row& r :
         {Row{"sv", QStringLiteral("Ascension")}, Row{"da", QStringLiteral("Ascensionøen")},
          Row{"fi", QStringLiteral("Ascension-saari")},
          Row{"es", QStringLiteral("Isla de la Ascensión")},
          Row{"it", QStringLiteral("Isola Ascensione")},
          Row{"pt", QStringLiteral("Ilha de Ascensão")},
          Row{"en", QStringLiteral("Ascension Island")},
          Row{"ku", QStringLiteral("Ascension Island")},
          Row{"xx", QStringLiteral("Ascension Island")}})
        EXPECT_EQ(ascension.nameIn(QString::fromLatin1(r.language)), r.expected) << r.language;
}

TEST(Countries, CountryNameUsesTheLanguageBeforeTheUnderscore) {
    const Country se = countryByCode(QStringLiteral("SE"));
    EXPECT_EQ(countryName(QStringLiteral("pt_BR"), se), QStringLiteral("Suécia"));
    EXPECT_EQ(countryName(QStringLiteral("de"), se), QStringLiteral("Schweden"));
    EXPECT_EQ(countryName(QStringLiteral("en_US"), se), QStringLiteral("Sweden"));
}

TEST(Countries, SortIsCodeUnitOrderNotCollation) {
    const QList<Country> english = sortedCountries(QStringLiteral("en"));
    ASSERT_EQ(english.size(), 245);
    const auto indexOf = [&](const QList<Country>& list, const char* code) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].code() == QLatin1String(code))
                return i;
        // The cast keeps both return statements at qsizetype; a plain -1 would be an int and the
        // lambda's return type could not be deduced.
        return qsizetype(-1);
    };
    // Å is U+00C5 and Z is U+005A, so comparing code units puts it last, where an English
    // collation would place it among the As.
    EXPECT_GT(indexOf(english, "AX"), indexOf(english, "ZW")); // "Åland Islands" after "Zimbabwe"
    EXPECT_EQ(english.front().code(), QStringLiteral("AF"));   // Afghanistan
    for (qsizetype i = 1; i < english.size(); ++i)
        EXPECT_LE(english[i - 1].name(), english[i].name());
    // The order follows the interface language.
    const QList<Country> german = sortedCountries(QStringLiteral("de_DE"));
    EXPECT_LT(indexOf(german, "DE"), indexOf(german, "GB"));   // Deutschland before Vereinigtes …
    EXPECT_GT(indexOf(english, "DE"), indexOf(english, "CN")); // Germany after China
}

} // namespace
