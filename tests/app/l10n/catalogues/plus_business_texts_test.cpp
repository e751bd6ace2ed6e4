// The plus and business catalogues as shipped: the limits, the theme names and the inbox count,
// where the rule spans keys or languages.

#include "catalogue_cases.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace plus_business_texts {

const QStringList& kPlusLanguages = catalogue_cases::allLanguages();

QString plusText(const char* family, const char* key, const QString& lang,
                 const QVariantList& args = {}) {
    return l10n_dispatch::dispatch(QString::fromLatin1(family), lang, QString::fromLatin1(key),
                                   args);
}

TEST(PlusTexts, LimitsStayInAsciiDigitsInEveryLanguage) {
    for (const QString& lang : kPlusLanguages) {
        EXPECT_TRUE(plusText("plus", "pinLimitPlus", lang, {10}).contains("10"))
            << lang.toStdString();
        EXPECT_TRUE(plusText("plus", "folderLimit", lang, {20}).contains("20"))
            << lang.toStdString();
    }
}

TEST(PlusTexts, ThemeNamesKeepTheProductAndMonoWhereTheLanguageDoes) {
    const std::set<QString> ownMono = {"ar", "ckb", "fa", "ur"};
    for (const QString& lang : kPlusLanguages) {
        EXPECT_EQ(plusText("plus", "themeVarnok", lang), "Varnok") << lang.toStdString();
        EXPECT_EQ(plusText("plus", "themeMono", lang) == "Mono", !ownMono.count(lang))
            << lang.toStdString();
    }
}

TEST(BusinessTexts, InboxEntryIsTheBareTitleAtZeroAndCountsOpenCasesAfter) {
    EXPECT_EQ(plusText("business", "inboxEntry", "en", {0}), "Customer inbox");
    EXPECT_EQ(plusText("business", "inboxEntry", "en", {1}), "Customer inbox · 1 open");
    EXPECT_EQ(plusText("business", "inboxEntry", "en", {2}), "Customer inbox · 2 open");
    EXPECT_EQ(plusText("business", "inboxEntry", "ar", {2}), "صندوق العملاء · حالتان مفتوحتان");
    for (const QString& lang : kPlusLanguages) {
        const QString title = plusText("business", "inboxTitle", lang);
        EXPECT_EQ(plusText("business", "inboxEntry", lang, {0}), title) << lang.toStdString();
        EXPECT_TRUE(plusText("business", "inboxEntry", lang, {7}).startsWith(title + " · "))
            << lang.toStdString();
        EXPECT_EQ(plusText("business", "inboxEntry", lang, {1}).contains('1'), lang != "ar")
            << lang.toStdString();
    }
}

TEST(BusinessTexts, RemovedNoticeNamesTheBusinessOnce) {
    for (const QString& lang : kPlusLanguages)
        EXPECT_EQ(plusText("business", "removedTitle", lang, {"Desk & Co"}).count("Desk & Co"), 1)
            << lang.toStdString();
}

TEST(BusinessTexts, RemoveSeatQuestionReadsAsTheDeviceOneButInSpanish) {
    // Spanish marks a person as object ("a"), so only there the two questions part.
    for (const QString& lang : kPlusLanguages)
        EXPECT_EQ(plusText("business", "removeSeatTitle", lang, {"Desk"}) ==
                      plusText("business", "removeDeviceTitle", lang, {"Desk"}),
                  lang != "es")
            << lang.toStdString();
}

TEST(BusinessTexts, OffsetsAndTimesGoInUnchanged) {
    EXPECT_EQ(plusText("business", "timeZone", "en", {"+01:00"}), "Time zone: UTC+01:00");
    EXPECT_EQ(plusText("business", "timeZone", "en", {"-05:30"}), "Time zone: UTC-05:30");
    EXPECT_EQ(plusText("business", "seatCodeLeft", "en", {"2:05"}), "Valid for 2:05");
    for (const QString& lang : kPlusLanguages) {
        EXPECT_EQ(plusText("business", "timeZone", lang, {"-05:30"}).count("UTC-05:30"), 1)
            << lang.toStdString();
        EXPECT_EQ(plusText("business", "seatCodeLeft", lang, {"2:05"}).count("2:05"), 1)
            << lang.toStdString();
        EXPECT_EQ(plusText("business", "lastSeen", lang, {"16.12. 14:30"}).count("16.12. 14:30"), 1)
            << lang.toStdString();
    }
}

} // namespace plus_business_texts
