// The Discover catalogue as shipped: counts at the numbers that pick each form, where the
// arguments stand in each language, and the marks some languages put around a handle.

#include "catalogue_cases.h"

#include <gtest/gtest.h>
#include <string>

namespace discover_texts {

const QStringList& kDiscoverLanguages = catalogue_cases::allLanguages();

QString discover(const char* key, const QString& lang, const QVariantList& args = {}) {
    return l10n_dispatch::dispatch("discover", lang, QString::fromLatin1(key), args);
}

std::string discoverAt(const char* key, const QString& lang) {
    return std::string("discover.") + key + " [" + lang.toStdString() + "]";
}

TEST(DiscoverTexts, ReachBadgeCountsPickTheirFormAtEachCount) {
    const catalogue_cases::CountCase cases[] = {
        {"disappearsHours", "en", 1, "Disappears in 1 hour"},
        {"disappearsHours", "en", 47, "Disappears in 47 hours"},
        {"disappearsHours", "ar", 1, "يختفي بعد ساعة"},
        {"disappearsHours", "ar", 2, "يختفي بعد ساعتين"},
        {"disappearsHours", "ar", 3, "يختفي بعد 3 ساعات"},
        {"disappearsHours", "ar", 10, "يختفي بعد 10 ساعات"},
        {"disappearsHours", "ar", 11, "يختفي بعد 11 ساعة"},
        {"disappearsHours", "ar", 47, "يختفي بعد 47 ساعة"},
        {"disappearsDays", "en", 0, "Disappears in 0 days"},
        {"disappearsDays", "ar", 0, "يختفي اليوم"},
        {"disappearsDays", "ar", 102, "يختفي بعد 102 يوم"},
        {"disappearsDays", "ckb", 0, "دوای 0 ڕۆژ ون دەبێت"},
        {"disappearsDays", "ckb", 2, "دوای 2 ڕۆژ ون دەبێت"},
        {"disappearsDays", "ckb", 21, "دوای 21 ڕۆژ ون دەبێت"},
        {"disappearsDays", "ku", 0, "Di 0 rojan de winda dibe"},
        {"disappearsDays", "ku", 2, "Di 2 rojan de winda dibe"},
        {"disappearsDays", "ku", 21, "Di 21 rojan de winda dibe"},
        {"disappearsHours", "ku", 21, "Di 21 saetan de winda dibe"},
    };
    catalogue_cases::expectCountTexts("discover", cases);
    for (const QString& lang : kDiscoverLanguages) {
        for (const char* key : {"disappearsHours", "disappearsDays"}) {
            EXPECT_EQ(discover(key, lang, {1}).contains('1'), lang != "ar") << discoverAt(key, lang);
            EXPECT_TRUE(discover(key, lang, {1000}).contains("1000")) << discoverAt(key, lang);
            EXPECT_FALSE(discover(key, lang, {0}).contains('1')) << discoverAt(key, lang);
        }
    }
}

TEST(DiscoverTexts, PhotoCounterPutsThePositionFirstExceptInUrdu) {
    for (const QString& lang : kDiscoverLanguages) {
        const QString got = discover("photoOf", lang, {1, 2});
        EXPECT_EQ(got.indexOf('1') < got.indexOf('2'), lang != "ur") << discoverAt("photoOf", lang);
    }
    EXPECT_EQ(discover("photoOf", "fi", {3, 12}), "3/12");
}

TEST(DiscoverTexts, HandlesTakeOneAtSignAndTheMarkOnlyInPersian) {
    const QChar lrm(0x200E);
    for (const QString& lang : kDiscoverLanguages) {
        for (const char* key : {"whyFollowing", "shareText"}) {
            const QString got = discover(key, lang, {"mira", "https://v.example/r/1"});
            EXPECT_EQ(got.count("@mira"), 1) << discoverAt(key, lang);
            EXPECT_EQ(got.contains(lrm + QString("@mira")), lang == "fa") << discoverAt(key, lang);
            EXPECT_EQ(got.count(lrm), lang == "fa" ? 1 : 0) << discoverAt(key, lang);
        }
        const QString shared = discover("shareText", lang, {"mira", "https://v.example/r/1"});
        EXPECT_TRUE(shared.endsWith("https://v.example/r/1")) << discoverAt("shareText", lang);
        EXPECT_TRUE(shared.contains("Varnok")) << discoverAt("shareText", lang);
        EXPECT_EQ(shared.startsWith("Varnok"), lang == "ur") << discoverAt("shareText", lang);
    }
    EXPECT_EQ(discover("whyFollowing", "en", {""}), "You follow @.");
    EXPECT_EQ(discover("whyFollowing", "fa", {""}),
              QString::fromUtf8("شما \u200e@ را دنبال می\u200cکنید."));
    EXPECT_EQ(discover("shareText", "fi", {"mira", "L"}), "@mira Varnokissa: L");
}

TEST(AdsTexts, TheConfiguredAddressIsTheSameInEveryLanguage) {
    const QString english = l10n_dispatch::dispatch("ads", "en", "adsLearnMore", {});
    const QString address = english.mid(english.indexOf("https://"));
    ASSERT_TRUE(address.startsWith("https://")) << english.toStdString();
    for (const QString& lang : kDiscoverLanguages) {
        const QString got = l10n_dispatch::dispatch("ads", lang, "adsLearnMore", {});
        EXPECT_TRUE(got.endsWith(address)) << "ads.adsLearnMore [" << lang.toStdString() << "]";
        EXPECT_EQ(got.count("https://"), 1) << "ads.adsLearnMore [" << lang.toStdString() << "]";
    }
}

TEST(AdsTexts, BusinessNamesGoInUnchangedAndUnmarked) {
    for (const QString& lang : kDiscoverLanguages)
        for (const char* key : {"adsBlockedDone", "adsUnblocked", "adsPaidBy"}) {
            const QString got = l10n_dispatch::dispatch("ads", lang, key, {"Acme Ltd"});
            EXPECT_EQ(got.count("Acme Ltd"), 1) << "ads." << key << " [" << lang.toStdString() << "]";
            for (const QChar c : got)
                EXPECT_FALSE(c.category() == QChar::Other_Format && c != QChar(0x200C))
                    << "ads." << key << " [" << lang.toStdString() << "] holds a direction mark";
        }
}

} // namespace discover_texts
