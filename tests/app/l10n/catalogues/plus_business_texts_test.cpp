// The plus and business catalogues as shipped: the limits, the theme names and the inbox count,
// where the rule spans keys or languages.

#include "catalogue_cases.h"
#include "l10n/number_format.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace plus_business_texts {

// Checks the "plus" and "business" families through plusText(), which takes the family as its
// first argument. Most tests hand a sample value to every language and require it back unchanged,
// often exactly once. Whole sentences are compared where a count picks the form, and the group
// limit is checked against l10n::formatDecimal. Languages that depart from a rule are named in the
// condition itself, so both sides of the rule are tested.
const QStringList& kPlusLanguages = catalogue_cases::allLanguages();

QString plusText(const char* family, const char* key, const QString& lang,
                 const QVariantList& args = {}) {
    return l10n_dispatch::dispatch(QString::fromLatin1(family), lang, QString::fromLatin1(key),
                                   args);
}

TEST(PlusTexts, LimitsStayInAsciiDigitsInEveryLanguage) {
    for (const QString& lang : kPlusLanguages) {
        // The search is for ASCII characters, so a text that wrote the limit in Arabic or Persian
        // digits would fail.
        EXPECT_TRUE(plusText("plus", "pinLimitPlus", lang, {10}).contains("10"))
            << lang.toStdString();
        EXPECT_TRUE(plusText("plus", "folderLimit", lang, {20}).contains("20"))
            << lang.toStdString();
    }
}

TEST(PlusTexts, ThemeNamesKeepTheProductAndMonoWhereTheLanguageDoes) {
    // Languages written in Arabic script, which have their own form of this theme name; all others
    // must keep "Mono" letter for letter.
    const std::set<QString> ownMono = {"ar", "ckb", "fa", "ur"};
    for (const QString& lang : kPlusLanguages) {
        EXPECT_EQ(plusText("plus", "themeVarnok", lang), "Varnok") << lang.toStdString();
        EXPECT_EQ(plusText("plus", "themeMono", lang) == "Mono", !ownMono.count(lang))
            << lang.toStdString();
    }
}

TEST(BusinessTexts, InboxEntryIsTheBareTitleAtZeroAndCountsOpenCasesAfter) {
    // Zero drops both the separator and the number, while from 1 on the count follows " · ".
    EXPECT_EQ(plusText("business", "inboxEntry", "en", {0}), "Customer inbox");
    EXPECT_EQ(plusText("business", "inboxEntry", "en", {1}), "Customer inbox · 1 open");
    EXPECT_EQ(plusText("business", "inboxEntry", "en", {2}), "Customer inbox · 2 open");
    // Arabic has a dual, so two open cases are named in words without a digit.
    EXPECT_EQ(plusText("business", "inboxEntry", "ar", {2}), "صندوق العملاء · حالتان مفتوحتان");
    for (const QString& lang : kPlusLanguages) {
        // The entry is tied to a second key, inboxTitle: changing one translation without the
        // other breaks the checks at 0 and at 7.
        const QString title = plusText("business", "inboxTitle", lang);
        EXPECT_EQ(plusText("business", "inboxEntry", lang, {0}), title) << lang.toStdString();
        EXPECT_TRUE(plusText("business", "inboxEntry", lang, {7}).startsWith(title + " · "))
            << lang.toStdString();
        // Only Arabic words the single case; elsewhere the digit must be visible.
        EXPECT_EQ(plusText("business", "inboxEntry", lang, {1}).contains('1'), lang != "ar")
            << lang.toStdString();
    }
}

TEST(BusinessTexts, RemovedNoticeNamesTheBusinessOnce) {
    // The ampersand makes this a test of escaping too: a name that came back as "&amp;" would no
    // longer match.
    for (const QString& lang : kPlusLanguages)
        EXPECT_EQ(plusText("business", "removedTitle", lang, {"Desk & Co"}).count("Desk & Co"), 1)
            << lang.toStdString();
}

// Both questions get the same name, so comparing the results compares only the wording around it.
TEST(BusinessTexts, RemoveSeatQuestionReadsAsTheDeviceOneButInSpanish) {
    // Spanish marks a person as object ("a"), so only there the two questions part.
    for (const QString& lang : kPlusLanguages)
        EXPECT_EQ(plusText("business", "removeSeatTitle", lang, {"Desk"}) ==
                      plusText("business", "removeDeviceTitle", lang, {"Desk"}),
                  lang != "es")
            << lang.toStdString();
}

TEST(BusinessTexts, OffsetsAndTimesGoInUnchanged) {
    // The text supplies "UTC" and the argument brings its own sign. A plus fixed in the wording
    // would turn "-05:30" into "UTC+-05:30".
    EXPECT_EQ(plusText("business", "timeZone", "en", {"+01:00"}), "Time zone: UTC+01:00");
    EXPECT_EQ(plusText("business", "timeZone", "en", {"-05:30"}), "Time zone: UTC-05:30");
    EXPECT_EQ(plusText("business", "seatCodeLeft", "en", {"2:05"}), "Valid for 2:05");
    for (const QString& lang : kPlusLanguages) {
        // Searching for the joined string also demands that nothing, not even an invisible mark,
        // stands between "UTC" and the offset.
        EXPECT_EQ(plusText("business", "timeZone", lang, {"-05:30"}).count("UTC-05:30"), 1)
            << lang.toStdString();
        EXPECT_EQ(plusText("business", "seatCodeLeft", lang, {"2:05"}).count("2:05"), 1)
            << lang.toStdString();
        // Date and time arrive as one ready-made argument, so the catalogue may neither split nor
        // reorder them.
        EXPECT_EQ(plusText("business", "lastSeen", lang, {"16.12. 14:30"}).count("16.12. 14:30"), 1)
            << lang.toStdString();
    }
}

} // namespace plus_business_texts

namespace plus_business_texts {

TEST(PlusTexts, TooLargeMessageHoldsTheSizeInParenthesesInEveryLanguage) {
    for (const QString& lang : kPlusLanguages) {
        const QString got = plusText("plus", "backupTooLargeMax", lang, {"1 KB"});
        // The brackets must be the ASCII pair and must touch the value on both sides.
        EXPECT_EQ(got.count("(1 KB)"), 1) << lang.toStdString();
        EXPECT_TRUE(got.contains("Varnok")) << lang.toStdString();
        // The brackets belong to the text and not to the argument, so an empty size leaves "()"
        // behind.
        EXPECT_TRUE(plusText("plus", "backupTooLargeMax", lang, {QString()}).contains("()"))
            << lang.toStdString();
        EXPECT_TRUE(plusText("plus", "backupServerAttachments", lang).contains("Varnok"))
            << lang.toStdString();
    }
}

TEST(BusinessTexts, StaffDevicesPickTheirFormAtEachCount) {
    const catalogue_cases::CountCase cases[] = {
        {"staffDevices", "en", 0, "0 staff devices can read and reply in this chat."},
        {"staffDevices", "en", 1, "1 staff device can read and reply in this chat."},
        {"staffDevices", "en", 2, "2 staff devices can read and reply in this chat."},
        {"staffDevices", "ar", 0, "لا توجد أجهزة موظفين في هذه المحادثة."},
        {"staffDevices", "ar", 1, "يمكن لجهاز موظف واحد القراءة والرد في هذه المحادثة."},
        {"staffDevices", "ar", 2, "يمكن لجهازَي موظفين القراءة والرد في هذه المحادثة."},
        {"staffDevices", "ar", 3, "يمكن لـ 3 أجهزة موظفين القراءة والرد في هذه المحادثة."},
        {"staffDevices", "ar", 11, "يمكن لـ 11 جهاز موظفين القراءة والرد في هذه المحادثة."},
        {"staffDevices", "ar", 100, "يمكن لـ 100 جهاز موظفين القراءة والرد في هذه المحادثة."},
        {"staffDevices", "de", 1,
         "1 Gerät von Mitarbeitenden kann in diesem Chat lesen und antworten."},
        {"staffDevices", "fa", 1, "1 دستگاه کارکنان می\u200cتواند در این گفتگو بخواند و پاسخ دهد."},
        {"staffDevices", "fa", 4,
         "4 دستگاه کارکنان می\u200cتوانند در این گفتگو بخوانند و پاسخ دهند."},
        {"staffDevices", "fi", 2,
         "2 henkilökunnan laitetta voi lukea ja vastata tässä keskustelussa."},
        {"staffDevices", "ur", 5, "عملے کی 5 ڈیوائسز اس چیٹ میں پڑھ اور جواب دے سکتی ہیں۔"},
        {"staffDevices", "pt", 0,
         "0 dispositivos de funcionários podem ler e responder nesta conversa."},
        {"staffDevices", "fa", 0,
         "0 دستگاه کارکنان می\u200cتوانند در این گفتگو بخوانند و پاسخ دهند."},
    };
    catalogue_cases::expectCountTexts("business", cases);
    for (const QString& lang : kPlusLanguages) {
        EXPECT_EQ(plusText("business", "staffDevices", lang, {1}).contains('1'), lang != "ar")
            << lang.toStdString();
        // 27 lies past the small counts with wording of their own, so each language has to print
        // it in ASCII digits.
        EXPECT_TRUE(plusText("business", "staffDevices", lang, {27}).contains("27"))
            << lang.toStdString();
    }
}

TEST(BusinessTexts, CustomerNoticeNamesTheEditionTheSameEverywhere) {
    for (const QString& lang : kPlusLanguages) {
        // The edition name is not translated, so one literal serves for all languages.
        EXPECT_EQ(plusText("business", "staffTitle", lang), "Varnok Business")
            << lang.toStdString();
        const QString body = plusText("business", "noticeBody", lang, {"Desk & Co"});
        EXPECT_EQ(body.count("Desk & Co"), 1) << lang.toStdString();
        // The sample business name does not contain the product name, so both matches must come
        // from the wording itself.
        EXPECT_EQ(body.count("Varnok"), 2) << lang.toStdString();
        // U+2068 opens a first-strong isolate. The notice must hold the business name without that
        // mark.
        EXPECT_FALSE(body.contains(QChar(0x2068))) << lang.toStdString();
    }
}

} // namespace plus_business_texts

namespace plus_business_texts {

// The one text that writes its number in the language's own digits and grouping.
TEST(PlusTexts, GroupLimitWritesTheNumberTheLanguagesWay) {
    // The argument is the plain number 1000; the grouping seen in the result is added on the way
    // to the text.
    EXPECT_EQ(plusText("plus", "groupLimitPlus", "en", {1000}),
              "You've created 1,000 groups, the most an account can create.");
    EXPECT_TRUE(plusText("plus", "groupLimitPlus", "de", {1000}).contains("1.000"));
    // Persian differs in both parts: its own digits and its own thousands separator, so "1,000"
    // would not match.
    EXPECT_TRUE(
        plusText("plus", "groupLimitPlus", "fa", {1000}).contains(QString::fromUtf8("۱٬۰۰۰")));
    for (const QString& lang : kPlusLanguages) {
        // The expected number comes from the formatter itself, so this loop checks that the text
        // agrees with it, while the literals above pin what it returns for three languages.
        const QString number = l10n::formatDecimal(lang, 1000);
        const QString got = plusText("plus", "groupLimitPlus", lang, {1000});
        EXPECT_EQ(got.count(number), 1) << lang.toStdString();
        // Only the ckb sentence opens with the number; the others have words before it.
        EXPECT_EQ(got.startsWith(number), lang == "ckb") << lang.toStdString();
    }
}

} // namespace plus_business_texts
