// The Discover catalogue as shipped: counts at the numbers that pick each form, where the
// arguments stand in each language, and the marks some languages put around a handle.

#include "catalogue_cases.h"

#include <gtest/gtest.h>
#include <set>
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

TEST(DiscoverTexts, CommentLinesPlaceTheirArgumentsAsEachLanguageDoes) {
    const QChar lrm(0x200E);
    const std::set<QString> wordFirst = {"de", "ku", "ur"};
    for (const QString& lang : kDiscoverLanguages) {
        const QString replying = discover("replyingTo", lang, {"mira"});
        EXPECT_EQ(replying.count("@mira"), 1) << discoverAt("replyingTo", lang);
        EXPECT_EQ(replying.startsWith("@mira"), lang == "ur") << discoverAt("replyingTo", lang);
        EXPECT_EQ(replying.endsWith("@mira"), lang != "ur") << discoverAt("replyingTo", lang);
        EXPECT_EQ(replying.contains(lrm), lang == "fa") << discoverAt("replyingTo", lang);
        EXPECT_EQ(discover("blockedWordRemove", lang, {"spoiler"}).startsWith("spoiler"),
                  wordFirst.count(lang) == 1)
            << discoverAt("blockedWordRemove", lang);
        const QString zero = discover("blockedWordsCount", lang, {0, 100});
        EXPECT_EQ(zero.indexOf('0') < zero.indexOf("100"), lang != "ur")
            << discoverAt("blockedWordsCount", lang);
        const QString refused = discover("commentRefused", lang, {"Hate, Spam"});
        EXPECT_TRUE(refused.endsWith("Hate, Spam")) << discoverAt("commentRefused", lang);
        for (int count : {0, 1, 2, 5, 11, 100})
            EXPECT_FALSE(catalogue_cases::hasDigit(discover("chipHearts", lang, {count})))
                << discoverAt("chipHearts", lang) << " at " << count;
    }
    EXPECT_EQ(discover("replyingTo", "en", {""}), "Replying to @");
    const catalogue_cases::CountCase held[] = {
        {"heldCommentsTitle", "en", 1, "1 held comment"},
        {"heldCommentsTitle", "ar", 1, "تعليق محتجز واحد"},
        {"heldCommentsTitle", "ar", 3, "3 تعليقات محتجزة"},
        {"heldCommentsTitle", "ar", 11, "11 تعليقًا محتجزًا"},
        {"chipHearts", "ar", 2, "قلبان"},
        {"chipHearts", "ar", 0, "قلب"},
        {"chipHearts", "de", 1, "Herz"},
        {"chipHearts", "de", 7, "Herzen"},
    };
    catalogue_cases::expectCountTexts("discover", held);
}

TEST(DiscoverTexts, RelativeTimesAndLikesPickTheirFormAtEachCount) {
    const catalogue_cases::CountCase cases[] = {
        {"agoMinutes", "ar", 10, "منذ 10 دقائق"}, {"agoMinutes", "ar", 59, "منذ 59 دقيقة"},
        {"agoHours", "ar", 23, "منذ 23 ساعة"},    {"agoDays", "ar", 6, "منذ 6 أيام"},
        {"agoDays", "en", 6, "6 days ago"},       {"likes", "ar", 1, "إعجاب واحد"},
        {"likes", "ar", 2, "إعجابان"},            {"likes", "ar", 103, "103 إعجابات"},
        {"likes", "ckb", 0, "0 پەسەندکردن"},      {"likes", "ku", 21, "21 ecibandin"},
    };
    catalogue_cases::expectCountTexts("discover", cases);
    // Portuguese and Persian count 0 with 1 but must not say 1 for nothing.
    for (const QString& lang : {QString("pt"), QString("fa")})
        for (const char* key : {"likes", "agoMinutes", "agoDays", "disappearsDays"})
            EXPECT_TRUE(discover(key, lang, {0}).contains('0')) << discoverAt(key, lang);
    EXPECT_EQ(discover("likes", "pt", {0}), "0 gostos");
    EXPECT_EQ(discover("likes", "fa", {0}), QString::fromUtf8("0 پسند"));
    for (const QString& lang : kDiscoverLanguages) {
        const QString today = discover("visitsToday", lang, {4});
        EXPECT_EQ(today.startsWith('4'), lang != "ur") << discoverAt("visitsToday", lang);
        const QString posted = discover("postingAs", lang, {"@mira"});
        const bool inside = lang == "ckb" || lang == "ku" || lang == "ur";
        EXPECT_EQ(posted.endsWith("@mira"), !inside) << discoverAt("postingAs", lang);
        EXPECT_TRUE(discover("last30Days", lang).contains("30")) << discoverAt("last30Days", lang);
    }
}

TEST(CreatorTexts, AnalyticsRangesAndHiddenCounts) {
    const catalogue_cases::CountCase ranges[] = {
        {"rangeDays", "en", 7, "7 days"},     {"rangeDays", "en", 28, "28 days"},
        {"rangeDays", "en", 90, "90 days"},   {"rangeDays", "en", 365, "365 days"},
        {"rangeDays", "en", 1, "1 day"},      {"rangeDays", "ar", 7, "7 أيام"},
        {"rangeDays", "ar", 28, "28 يومًا"},  {"rangeDays", "ar", 90, "90 يومًا"},
        {"rangeDays", "ar", 365, "365 يومًا"}, {"rangeDays", "ar", 1, "يوم واحد"},
        {"rangeDays", "ar", 2, "يومان"},
    };
    catalogue_cases::expectCountTexts("creator", ranges);
    for (const QString& lang : kDiscoverLanguages) {
        const auto creator = [&](const char* key, const QVariantList& args = {}) {
            return l10n_dispatch::dispatch("creator", lang, QString::fromLatin1(key), args);
        };
        EXPECT_EQ(creator("underFive"), "<5") << lang.toStdString();
        EXPECT_TRUE(creator("viewsCount", {"<5"}).endsWith("<5")) << lang.toStdString();
        EXPECT_TRUE(creator("viewsCount", {"12*"}).endsWith("12*")) << lang.toStdString();
        EXPECT_FALSE(creator("rangeDays", {0}).contains('1')) << lang.toStdString();
        const QString count = creator("moderatorsCount", {3, 5});
        EXPECT_EQ(count.indexOf('3') < count.indexOf('5'), lang != "ur") << lang.toStdString();
        for (const char* key : {"leaveTitle", "moderatingInvite", "removeModeratorTitle"})
            EXPECT_EQ(creator(key, {"@mira"}).count("@mira"), 1) << key << " " << lang.toStdString();
    }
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
