/*
 * Covers the path from a locale text to a catalogue object. Locale::parse splits the text,
 * resolveAppLocale picks the app language from a preference list, and a family's lookup function
 * turns that language into a concrete catalogue class or throws UnsupportedLocaleError. The family
 * checks are one template driven by a macro that pairs codes with classes by position.
 */
#include "l10n/ads/ads_l10n.h"
#include "l10n/business/business_l10n.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/demo/demo_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/media/media_l10n.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "l10n/web/web_l10n.h"

#include <gtest/gtest.h>

namespace {

std::vector<Locale> locales(std::initializer_list<const char*> texts) {
    std::vector<Locale> out;
    for (const char* t : texts)
        out.push_back(Locale::parse(QString::fromUtf8(t)));
    return out;
}

TEST(LocaleParse, SplitsLanguageScriptAndCountryWhateverTheSeparator) {
    // Some parts are told by their shape, not their place: in ku-Arab the second part is a script,
    // in es-419 the digits are a country. The .UTF-8 suffix is dropped, and the joined text uses
    // underscores whichever separator came in.
    struct Row {
        const char* text;
        const char* language;
        const char* script;
        const char* country;
        const char* joined;
    } rows[] = {
        {"pt_BR", "pt", "", "BR", "pt_BR"},
        {"pt-BR", "pt", "", "BR", "pt_BR"},
        {"zh-Hant-TW", "zh", "Hant", "TW", "zh_Hant_TW"},
        {"ku-Arab", "ku", "Arab", "", "ku_Arab"},
        {"ku-Arab-IQ", "ku", "Arab", "IQ", "ku_Arab_IQ"},
        {"en_US.UTF-8", "en", "", "US", "en_US"},
        {"es-419", "es", "", "419", "es_419"},
        {"fr", "fr", "", "", "fr"},
        {"C", "C", "", "", "C"},
    };
    for (const Row& r : rows) {
        const Locale l = Locale::parse(QString::fromUtf8(r.text));
        EXPECT_EQ(l.language, QString::fromUtf8(r.language)) << r.text;
        EXPECT_EQ(l.script, QString::fromUtf8(r.script)) << r.text;
        EXPECT_EQ(l.country, QString::fromUtf8(r.country)) << r.text;
        EXPECT_EQ(l.toString(), QString::fromUtf8(r.joined)) << r.text;
    }
}

TEST(LocaleResolution, FirstSupportedPreferredLanguageWinsAndCountryNeverReachesTheResult) {
    // Preferences are tried in order and unsupported ones skipped: fr_FR, sv_SE gives sv. A list
    // with no match, or an empty one, ends at en. Related codes are mapped first, so nn_NO counts
    // as nb and kmr as ku.
    struct Row {
        std::vector<Locale> preferred;
        const char* expected;
    } rows[] = {
        {locales({"fr_FR", "sv_SE"}), "sv"},
        {locales({"en_US", "sv_SE"}), "en"},
        {locales({"zh_CN"}), "en"},
        {locales({}), "en"},
        {locales({"nn_NO"}), "nb"},
        {locales({"no"}), "nb"},
        {locales({"kmr"}), "ku"},
        {locales({"pt_BR"}), "pt"},
        {locales({"pt-PT"}), "pt"},
        {locales({"ar_EG"}), "ar"},
        {locales({"ku-Arab-IQ"}), "ku"},
        {locales({"ckb_IQ"}), "ckb"},
        {locales({"iw_IL", "de"}), "de"},
        {locales({"iw_IL"}), "en"},
        {locales({"C"}), "en"},
        {locales({"POSIX", "fa_IR"}), "fa"},
    };
    for (const Row& r : rows) {
        const Locale got = resolveAppLocale(r.preferred);
        EXPECT_EQ(got.toString(), QString::fromUtf8(r.expected));
        EXPECT_TRUE(got.script.isEmpty() && got.country.isEmpty());
    }
}

TEST(LocaleResolution, LanguageRulesMapSupportAndAcceptCodes) {
    // The three functions read a code differently. isSupportedLocale gets the parsed locale, so
    // nb_NO passes on its language nb, while appLanguage and isAppLanguage get the raw string,
    // where nb_NO is no known code and yields en and false. The alias no maps to nb but is not
    // itself supported.
    struct Row {
        const char* code;
        const char* appLanguage;
        bool supported;    // delegates' isSupported
        bool appLanguage_; // accepted by the settings store
    } rows[] = {
        {"no", "nb", false, false}, {"nn", "nb", false, false},     {"kmr", "ku", false, false},
        {"ku", "ku", true, true},   {"ku-Arab", "en", true, false}, {"ckb", "ckb", true, true},
        {"sv", "sv", true, true},   {"fr", "en", false, false},     {"nb_NO", "en", true, false},
        {"iw", "en", false, false}, {"C", "en", false, false},      {"", "en", false, false},
    };
    for (const Row& r : rows) {
        const QString code = QString::fromUtf8(r.code);
        EXPECT_EQ(appLanguage(code), QString::fromUtf8(r.appLanguage)) << r.code;
        EXPECT_EQ(isSupportedLocale(Locale::parse(code)), r.supported) << r.code;
        EXPECT_EQ(isAppLanguage(code), r.appLanguage_) << r.code;
    }
    // Retired codes are rewritten even though the app has no catalogue for the languages they
    // stand for.
    EXPECT_EQ(canonicalLanguage("iw"), "he");
    EXPECT_EQ(canonicalLanguage("in"), "id");
    EXPECT_EQ(canonicalLanguage("mo"), "ro");
    // No app language may be an alias, or canonicalising would turn it into another language.
    for (const QString& c : appLanguages())
        EXPECT_EQ(canonicalLanguage(c), c) << c.toStdString();
    EXPECT_EQ(appLanguages(), (QStringList{"en", "sv", "ar", "de", "es", "it", "pt", "da", "nb",
                                           "fi", "ur", "fa", "ckb", "ku"}));
}

// checkFamily reads this by position, so the order must match the class list in CHECK_FAMILY.
const char* const kCodes[] = {"ar", "ckb", "da", "de", "en", "es", "fa",
                              "fi", "it",  "ku", "nb", "pt", "sv", "ur"};

// The comma fold runs the lambda once per class, left to right, so i steps through kCodes in time
// with Langs: the first class is checked against ar, the second against ckb. Langs may not hold
// more classes than kCodes has codes, or the index runs past the array.
template <class Base, class... Langs>
void checkFamily(const char* typeName, std::unique_ptr<Base> (*lookup)(const Locale&)) {
    size_t i = 0;
    (
        [&] {
            const char* code = kCodes[i++];
            const auto c = lookup(Locale(QString::fromLatin1(code)));
            EXPECT_NE(dynamic_cast<const Langs*>(c.get()), nullptr) << typeName << " " << code;
            EXPECT_EQ(c->localeName(), QString::fromLatin1(code)) << typeName;
        }(),
        ...);
    EXPECT_EQ(lookup(Locale::parse("ar_EG"))->localeName(), "ar") << typeName;
    EXPECT_EQ(lookup(Locale::parse("ku-Latn-TR"))->localeName(), "ku") << typeName;
    // Reaching ADD_FAILURE means the lookup returned instead of throwing.
    try {
        lookup(Locale::parse("fr"));
        ADD_FAILURE() << typeName << " accepted fr";
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(typeName) +
                      ".delegate failed to load unsupported locale \"fr\". This is likely an issue "
                      "with the localizations generation tool. Please report it with a small "
                      "sample app and the catalogue generator's configuration.");
    }
}

// F is pasted into the class and function names and also made a string, so CHECK_FAMILY(Ads)
// checks AdsL10nAr to AdsL10nUr through lookupAdsL10n, with "AdsL10n" as the type name.
#define CHECK_FAMILY(F)                                                                            \
    checkFamily<F##L10n, F##L10nAr, F##L10nCkb, F##L10nDa, F##L10nDe, F##L10nEn, F##L10nEs,        \
                F##L10nFa, F##L10nFi, F##L10nIt, F##L10nKu, F##L10nNb, F##L10nPt, F##L10nSv,       \
                F##L10nUr>(#F "L10n", &lookup##F##L10n)

TEST(Lookup, EveryFamilyMakesTheLanguageClassAndRefusesOtherLanguagesByName) {
    CHECK_FAMILY(Ads);
    CHECK_FAMILY(Business);
    CHECK_FAMILY(Calls);
    CHECK_FAMILY(Chat);
    CHECK_FAMILY(Creator);
    CHECK_FAMILY(Demo);
    CHECK_FAMILY(Discover);
    CHECK_FAMILY(Media);
    CHECK_FAMILY(Onboarding);
    CHECK_FAMILY(Plus);
    CHECK_FAMILY(Shell);
    CHECK_FAMILY(Web);
}

TEST(Lookup, LocaleTextInTheRefusalJoinsThePresentParts) {
    try {
        lookupChatL10n(Locale::parse("zh-Hant-TW"));
        FAIL();
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_NE(std::string(e.what()).find("unsupported locale \"zh_Hant_TW\"."),
                  std::string::npos);
    }
}

} // namespace
