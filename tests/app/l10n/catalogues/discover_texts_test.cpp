// The Discover catalogue as shipped: counts at the numbers that pick each form, where the
// arguments stand in each language, and the marks some languages put around a handle.

#include "catalogue_cases.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace discover_texts {

// The per-language loops in all the suites below walk this one list. A language added to it is
// held at once to the common behaviour in each loop, unless a condition there names it as an
// exception.
const QStringList& kDiscoverLanguages = catalogue_cases::allLanguages();

// Takes the key before the language, the reverse of dispatch, and fixes the family to "discover".
// The key is widened as Latin-1, so it must be plain ASCII like the ones used here. Texts that
// take no arguments leave args empty.
QString discover(const char* key, const QString& lang, const QVariantList& args = {}) {
    return l10n_dispatch::dispatch("discover", lang, QString::fromLatin1(key), args);
}

// Builds the label streamed into failures, for example "discover.likes [ar]". The EXPECT checks
// run in loops and go on after a failure, so without it a failure would not tell which key or
// language broke.
std::string discoverAt(const char* key, const QString& lang) {
    return std::string("discover.") + key + " [" + lang.toStdString() + "]";
}

TEST(DiscoverTexts, ReachBadgeCountsPickTheirFormAtEachCount) {
    // Each row gives key, language, count and the exact text. Arabic is sampled at the edges of
    // its plural forms: 1, 2, 3 to 10 and 11 to 99 each have their own, and the choice goes by the
    // last two digits. So 102 does not take the dual of 2 but the general form. The Kurdish rows
    // at 0, 2 and 21 show one wording for these counts, with 21 not treated like 1.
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
            // Arabic says one hour or one day in words, so a digit there means the wrong form was
            // picked. The other languages must show the 1.
            EXPECT_EQ(discover(key, lang, {1}).contains('1'), lang != "ar")
                << discoverAt(key, lang);
            // The four digits must stand together in ASCII, so a grouped "1,000" or local numerals
            // would fail.
            EXPECT_TRUE(discover(key, lang, {1000}).contains("1000")) << discoverAt(key, lang);
            // Some languages use the same plural form for 0 and 1. A form with a fixed "1" in its
            // text would then announce one hour when none is left, which this catches.
            EXPECT_FALSE(discover(key, lang, {0}).contains('1')) << discoverAt(key, lang);
        }
    }
}

TEST(DiscoverTexts, PhotoCounterPutsThePositionFirstExceptInUrdu) {
    for (const QString& lang : kDiscoverLanguages) {
        const QString got = discover("photoOf", lang, {1, 2});
        // Urdu names the total before the position, so photo 1 of 2 has its 2 first. Single-digit
        // arguments that differ keep the two searches from finding each other's number.
        EXPECT_EQ(got.indexOf('1') < got.indexOf('2'), lang != "ur") << discoverAt("photoOf", lang);
    }
    EXPECT_EQ(discover("photoOf", "fi", {3, 12}), "3/12");
}

TEST(DiscoverTexts, HandlesTakeOneAtSignAndTheMarkOnlyInPersian) {
    // U+200E is the invisible left-to-right mark. It keeps the at sign next to a Latin handle
    // inside right-to-left text.
    const QChar lrm(0x200E);
    for (const QString& lang : kDiscoverLanguages) {
        for (const char* key : {"whyFollowing", "shareText"}) {
            // The handle goes in bare, so "@mira" can come out only if the text supplies the at
            // sign. Both keys get the same two arguments, although whyFollowing needs just the
            // handle, as the calls after the loop show.
            const QString got = discover(key, lang, {"mira", "https://v.example/r/1"});
            EXPECT_EQ(got.count("@mira"), 1) << discoverAt(key, lang);
            EXPECT_EQ(got.contains(lrm + QString("@mira")), lang == "fa") << discoverAt(key, lang);
            // With the check before it, this pins the mark down: Persian has exactly one, directly
            // before the at sign, and no other language has any, not even the other right-to-left
            // ones.
            EXPECT_EQ(got.count(lrm), lang == "fa" ? 1 : 0) << discoverAt(key, lang);
        }
        const QString shared = discover("shareText", lang, {"mira", "https://v.example/r/1"});
        // The link has to come last, so that no punctuation or word ending can stick to it.
        EXPECT_TRUE(shared.endsWith("https://v.example/r/1")) << discoverAt("shareText", lang);
        // A substring search is needed because languages may inflect the name: Finnish writes
        // "Varnokissa", which still contains it.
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
    // Languages whose blockedWordRemove text opens with the blocked word itself. In the rest
    // something else must come first.
    const std::set<QString> wordFirst = {"de", "ku", "ur"};
    for (const QString& lang : kDiscoverLanguages) {
        const QString replying = discover("replyingTo", lang, {"mira"});
        EXPECT_EQ(replying.count("@mira"), 1) << discoverAt("replyingTo", lang);
        // Urdu puts the handle at the very start and the other languages at the very end, so this
        // check and the next are mirror images.
        EXPECT_EQ(replying.startsWith("@mira"), lang == "ur") << discoverAt("replyingTo", lang);
        EXPECT_EQ(replying.endsWith("@mira"), lang != "ur") << discoverAt("replyingTo", lang);
        EXPECT_EQ(replying.contains(lrm), lang == "fa") << discoverAt("replyingTo", lang);
        EXPECT_EQ(discover("blockedWordRemove", lang, {"spoiler"}).startsWith("spoiler"),
                  wordFirst.count(lang) == 1)
            << discoverAt("blockedWordRemove", lang);
        const QString zero = discover("blockedWordsCount", lang, {0, 100});
        // The search for '0' may hit a zero inside "100", and the comparison still holds. In "0 of
        // 100" the lone 0 is at index 0, before the 100. With the total first, "100" starts at 0
        // and the first '0' is at 1, so the comparison is false, as Urdu requires.
        EXPECT_EQ(zero.indexOf('0') < zero.indexOf("100"), lang != "ur")
            << discoverAt("blockedWordsCount", lang);
        const QString refused = discover("commentRefused", lang, {"Hate, Spam"});
        // The reasons arrive as one joined string and must close the text, with no full stop after
        // them.
        EXPECT_TRUE(refused.endsWith("Hate, Spam")) << discoverAt("commentRefused", lang);
        // The count passed to chipHearts just picks the word form and must not be printed. The
        // sample reaches each Arabic form: 0, 1, 2, few at 5, many at 11 and the general one at
        // 100.
        for (int count : {0, 1, 2, 5, 11, 100})
            EXPECT_FALSE(catalogue_cases::hasDigit(discover("chipHearts", lang, {count})))
                << discoverAt("chipHearts", lang) << " at " << count;
    }
    EXPECT_EQ(discover("replyingTo", "en", {""}), "Replying to @");
    // Arabic changes the noun as well as the number: one held comment is all words, 3 takes the
    // plural and 11 a singular with a different ending. The chipHearts rows show a bare word at
    // each count, with "قلب" for 0 and the dual for 2.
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
    // 103 ends in 03 and so takes the same Arabic plural as 3 to 10, unlike 102 in the badge
    // cases. 10 and 59 stand on either side of the step from few to many.
    const catalogue_cases::CountCase cases[] = {
        {"agoMinutes", "ar", 10, "منذ 10 دقائق"},
        {"agoMinutes", "ar", 59, "منذ 59 دقيقة"},
        {"agoHours", "ar", 23, "منذ 23 ساعة"},
        {"agoDays", "ar", 6, "منذ 6 أيام"},
        {"agoDays", "en", 6, "6 days ago"},
        {"likes", "ar", 1, "إعجاب واحد"},
        {"likes", "ar", 2, "إعجابان"},
        {"likes", "ar", 103, "103 إعجابات"},
        {"likes", "ckb", 0, "0 پەسەندکردن"},
        {"likes", "ku", 21, "21 ecibandin"},
    };
    catalogue_cases::expectCountTexts("discover", cases);
    // Portuguese and Persian count 0 with 1 but must not say 1 for nothing.
    for (const QString& lang : {QString("pt"), QString("fa")})
        for (const char* key : {"likes", "agoMinutes", "agoDays", "disappearsDays"})
            EXPECT_TRUE(discover(key, lang, {0}).contains('0')) << discoverAt(key, lang);
    // The exact texts show what the loop above can't: Portuguese pairs the 0 with the plural
    // "gostos", not with the singular.
    EXPECT_EQ(discover("likes", "pt", {0}), "0 gostos");
    EXPECT_EQ(discover("likes", "fa", {0}), QString::fromUtf8("0 پسند"));
    for (const QString& lang : kDiscoverLanguages) {
        const QString today = discover("visitsToday", lang, {4});
        EXPECT_EQ(today.startsWith('4'), lang != "ur") << discoverAt("visitsToday", lang);
        // Here the at sign is part of the argument, unlike replyingTo, where the text adds it. A
        // text that added its own would double it.
        const QString posted = discover("postingAs", lang, {"@mira"});
        // In these three languages words follow the handle, so it can't end the text.
        const bool inside = lang == "ckb" || lang == "ku" || lang == "ur";
        EXPECT_EQ(posted.endsWith("@mira"), !inside) << discoverAt("postingAs", lang);
        // The call passes no argument, so the 30 is written into each translation.
        EXPECT_TRUE(discover("last30Days", lang).contains("30")) << discoverAt("last30Days", lang);
    }
}

TEST(DiscoverTexts, TheFilterSetReadsAsTheChatOneButForSixKurdishWords) {
    QStringList filterKeys;
    // Picks the filter keys out of the shared key table by family and prefix, so a new "fx" key in
    // chat joins the comparison without being listed here.
    for (const auto& k : l10n_dispatch::keyTable())
        if (std::string(k.family) == "chat" && QString::fromLatin1(k.key).startsWith("fx"))
            filterKeys << QString::fromLatin1(k.key);
    // An ASSERT, because a list that came out empty would leave the loops below nothing to
    // compare. Adding or removing a chat filter key means changing this number.
    ASSERT_EQ(filterKeys.size(), 64);
    // Must stay in alphabetical order: the differing keys are sorted before the comparison, and
    // QStringList equality depends on order.
    const QStringList ownInSorani = {"fxFaceSearching", "fxLookLush",    "fxOriginal",
                                     "fxPlaceHint",     "fxStickerBolt", "fxStickerSmiley"};
    for (const QString& lang : kDiscoverLanguages) {
        QStringList differing;
        for (const QString& key : filterKeys) {
            // Asks for the same key in both families. Each filter key must therefore exist in
            // discover with some text, even where the wording is the same as in chat.
            const QString mine = l10n_dispatch::dispatch("discover", lang, key, {});
            EXPECT_FALSE(mine.isEmpty()) << "discover." << key.toStdString();
            if (mine != l10n_dispatch::dispatch("chat", lang, key, {}))
                differing << key;
        }
        differing.sort();
        // Works in both directions: a new difference fails in any language, and so does a Sorani
        // word that stops differing from chat. The message lists the keys that were found.
        EXPECT_EQ(differing, lang == "ckb" ? ownInSorani : QStringList())
            << lang.toStdString() << ": " << differing.join(", ").toStdString();
    }
    // Looks, frames, stickers and face stickers; the face tab's own controls are no names.
    const QRegularExpression nameKey(
        "^fx(Look|Frame|Sticker|Face)(?!None|Searching|Privacy|Slow)[A-Z]");
    // The pattern wants one of four prefixes and then a capital letter, with the lookahead ruling
    // out the listed control words. "fxLookLush" counts as a name, while "fxFaceSearching" is
    // ruled out and "fxPlaceHint" lacks the prefix.
    const int names = int(filterKeys.filter(nameKey).size());
    EXPECT_EQ(names, 33);
}

TEST(DiscoverTexts, LiveAndGiftTextsKeepTheirNumbersAndOrder) {
    // In these languages sendGiftCoins opens with the gift's name, and in the others something
    // stands before it.
    const std::set<QString> verbAfterGift = {"de", "ku", "ur"};
    // These two must not show the code "USD" in payoutRule, and all the others must.
    const std::set<QString> dollarInWords = {"ar", "fa"};
    for (const QString& lang : kDiscoverLanguages) {
        // With a count of 0 the text is the bare time, with no separator left hanging after it.
        EXPECT_EQ(discover("liveWhen", lang, {"20:00", 0}), "20:00")
            << discoverAt("liveWhen", lang);
        const QString one = discover("liveWhen", lang, {"20:00", 1});
        EXPECT_TRUE(one.startsWith("20:00 · ")) << discoverAt("liveWhen", lang);
        // The time "20:00" holds no 1, so a 1 found here can come only from the count. Arabic
        // writes it as a word.
        EXPECT_EQ(one.contains('1'), lang != "ar") << discoverAt("liveWhen", lang);
        // The spaces matter, since "20:00" itself contains a 2. The second condition accepts
        // languages where the number ends the text. Arabic has to show the digit here too.
        EXPECT_TRUE(discover("liveWhen", lang, {"20:00", 2}).contains(" 2 ") ||
                    discover("liveWhen", lang, {"20:00", 2}).endsWith(" 2"))
            << discoverAt("liveWhen", lang);
        const QString send = discover("sendGiftCoins", lang, {"Rose", 30});
        // The gift comes before its price in all languages, including those that move the verb.
        EXPECT_LT(send.indexOf("Rose"), send.indexOf("30")) << discoverAt("sendGiftCoins", lang);
        EXPECT_EQ(send.startsWith("Rose"), verbAfterGift.count(lang) == 1)
            << discoverAt("sendGiftCoins", lang);
        EXPECT_EQ(discover("payoutRule", lang, {50}).contains("USD"),
                  dollarInWords.count(lang) == 0)
            << discoverAt("payoutRule", lang);
        const QString followers = discover("liveNotAllowedFollowers", lang, {100, 42});
        // The order of the two numbers is fixed for all languages here, even Urdu, which turns
        // round the "x of y" texts.
        EXPECT_LT(followers.indexOf("100"), followers.indexOf("42"))
            << discoverAt("liveNotAllowedFollowers", lang);
        const QString from = discover("giftFrom", lang, {"mira"});
        EXPECT_EQ(from.count("@mira"), 1) << discoverAt("giftFrom", lang);
        EXPECT_EQ(from.contains(QChar(0x200E) + QString("@mira")), lang == "fa")
            << discoverAt("giftFrom", lang);
        // Zero is printed as a digit and closes the text in each language, with no special wording
        // for nobody on air.
        EXPECT_EQ(discover("onAirCount", lang, {0}).right(1), "0")
            << discoverAt("onAirCount", lang);
        for (const char* key : {"liveNotAllowedAge", "adultsOnlyCoins"})
            EXPECT_TRUE(discover(key, lang).contains("18")) << discoverAt(key, lang);
        // Just the name is checked here, and "1" and "2" merely fill the places for arguments.
        for (const char* key : {"giftFromVarnok", "bonusCoinsNote", "earnedSplit"})
            EXPECT_TRUE(discover(key, lang, {"1", "2"}).contains("Varnok"))
                << discoverAt(key, lang);
    }
    // Swedish keeps the digit at 1 while Arabic spells it out. The two zero rows cover Portuguese
    // and Persian, which must say 0 and not borrow a 1.
    const catalogue_cases::CountCase coins[] = {
        {"coinsYouHave", "en", 1, "You have 1 coin"}, {"coinsYouHave", "sv", 1, "Du har 1 mynt"},
        {"coinsYouHave", "pt", 0, "Tens 0 moedas"},   {"coinsYouHave", "fa", 0, "0 سکه دارید"},
        {"coinsYouHave", "ar", 1, "لديك عملة واحدة"},
    };
    catalogue_cases::expectCountTexts("discover", coins);
}

TEST(DiscoverTexts, ProfileCounterWordsHoldNoNumberAndCountsKeepTheirDigits) {
    for (const QString& lang : kDiscoverLanguages) {
        // The count selects the word and must stay out of the text. 21 and 100 are there for
        // Arabic, where they fall into the many and the general form.
        for (const char* key :
             {"chipFollowers", "chipFollowing", "chipHearts", "chipCoins", "chipGifts"})
            for (int count : {0, 1, 2, 3, 11, 21, 100})
                EXPECT_FALSE(catalogue_cases::hasDigit(discover(key, lang, {count})))
                    << discoverAt(key, lang) << " at " << count;
        for (const char* key : {"reelViews", "profileVisits", "shelfReels", "views"}) {
            // The same rule as for the badge texts: Arabic alone replaces 1 with a word, and 1000
            // must appear ungrouped.
            EXPECT_EQ(discover(key, lang, {1}).contains('1'), lang != "ar")
                << discoverAt(key, lang);
            EXPECT_TRUE(discover(key, lang, {1000}).contains("1000")) << discoverAt(key, lang);
        }
        for (const char* key : {"blockConfirm", "profileQrSemantics"}) {
            const QString got = discover(key, lang, {"mira"});
            EXPECT_EQ(got.count("@mira"), 1) << discoverAt(key, lang);
            // Checks that the Persian mark stands directly before the at sign and that no other
            // language has that pair.
            EXPECT_EQ(got.contains(QChar(0x200E) + QString("@mira")), lang == "fa")
                << discoverAt(key, lang);
        }
        const QString help = discover("handleHelp", lang);
        // The range "0–9" is matched with an en dash, so a translation that types a hyphen fails.
        EXPECT_TRUE(help.contains('3') && help.contains("30") && help.contains("0–9"))
            << discoverAt("handleHelp", lang);
        // This and the next two texts take no arguments. Their figures are written into each
        // translation, so a changed limit has to be edited in all languages.
        EXPECT_TRUE(discover("profileViewsHint", lang).contains("16"))
            << discoverAt("profileViewsHint", lang);
        EXPECT_TRUE(discover("tooManyShelves", lang).contains("20"))
            << discoverAt("tooManyShelves", lang);
        EXPECT_TRUE(discover("verifiedAdultsOnly", lang).contains("18"))
            << discoverAt("verifiedAdultsOnly", lang);
    }
    // Some words don't change with the count: English "following" and German "Follower" are the
    // same at 0 and 1. English otherwise gives 0 the plural, as in "0 views", while Arabic has a
    // text of its own for no views.
    const catalogue_cases::CountCase words[] = {
        {"chipFollowing", "en", 0, "following"},
        {"chipFollowing", "en", 1, "following"},
        {"chipFollowing", "en", 2, "following"},
        {"chipFollowers", "de", 1, "Follower"},
        {"chipFollowers", "de", 0, "Follower"},
        {"views", "ar", 0, "لا مشاهدات"},
        {"views", "en", 0, "0 views"},
        {"profileVisits", "en", 1, "1 profile visit"},
        {"profileVisits", "en", 0, "0 profile visits"},
        {"profileVisits", "en", 2, "2 profile visits"},
    };
    catalogue_cases::expectCountTexts("discover", words);
    // Portuguese and Persian count 0 with 1 but must not say 1 for nothing.
    for (const QString& lang : {QString("pt"), QString("fa")})
        for (const char* key : {"views", "reelViews", "profileVisits", "shelfReels"})
            EXPECT_FALSE(discover(key, lang, {0}).contains('1')) << discoverAt(key, lang);
}

TEST(DiscoverTexts, ReelCreationTextsKeepTheirFiguresAndOrder) {
    // Pairs that share their last two digits must share a form: 3 with 103, and 11 with 111. 100
    // ends in 00 and takes the general form, whose noun differs from both.
    const catalogue_cases::CountCase clips[] = {
        {"clipsCount", "ar", 3, "3 مقاطع"},
        {"clipsCount", "ar", 103, "103 مقاطع"},
        {"clipsCount", "ar", 11, "11 مقطعًا"},
        {"clipsCount", "ar", 111, "111 مقطعًا"},
        {"clipsCount", "ar", 100, "100 مقطع"},
        {"clipsCount", "en", 2, "2 clips"},
        {"draftsCount", "en", 1, "1 draft on this phone"},
        {"draftsCount", "en", 7, "7 drafts on this phone"},
    };
    catalogue_cases::expectCountTexts("discover", clips);
    // The arguments stay in the order used, total. Urdu turns them round in the text, so callers
    // must not swap them.
    EXPECT_EQ(discover("overlayCount", "ur", {2, 5}), QString::fromUtf8("5 میں سے 2 متن"));
    EXPECT_EQ(discover("overlayCount", "en", {2, 5}), "2 of 5 texts");
    EXPECT_EQ(discover("cameraRemaining", "en", {0}), "0 s left");
    // A total over the limit is shown as it is, not cut to 60. The 60 is part of the text, since
    // just one argument is passed.
    EXPECT_EQ(discover("clipsTotal", "en", {61}), "61 s of 60");
    // Pairs each text that takes no arguments with the figure its translations must contain in
    // digits.
    const struct {
        const char* key;
        const char* figure;
    } figures[] = {{"cameraFull", "60"},       {"clipsTooLong", "60"}, {"publicNotice", "60"},
                   {"pickPhotos", "10"},       {"expires24h", "24"},   {"expires7d", "7"},
                   {"allowDownloadHint", "18"}};
    for (const QString& lang : kDiscoverLanguages) {
        EXPECT_TRUE(discover("cameraRemaining", lang, {0}).contains('0'))
            << discoverAt("cameraRemaining", lang);
        for (const auto& f : figures)
            EXPECT_TRUE(discover(f.key, lang).contains(f.figure)) << discoverAt(f.key, lang);
        for (const char* key : {"cameraDenied", "contactsWarning", "captionsMakingHint"})
            EXPECT_TRUE(discover(key, lang).contains("Varnok")) << discoverAt(key, lang);
        // The limit must be spelled out here, the opposite of the texts in the figures table.
        EXPECT_FALSE(catalogue_cases::hasDigit(discover("tooManyScheduled", lang)))
            << discoverAt("tooManyScheduled", lang) << " writes three as a word";
        EXPECT_TRUE(discover("decisionRule", lang, {"Hate, Spam"}).endsWith("Hate, Spam"))
            << discoverAt("decisionRule", lang);
        // The times arrive already formatted, with decimal point and unit, and must come out
        // unchanged with the start before the end.
        const QString span = discover("overlayShown", lang, {"1.5 s", "4.0 s"});
        EXPECT_LT(span.indexOf("1.5 s"), span.indexOf("4.0 s")) << discoverAt("overlayShown", lang);
        // This is a number in a series, not a quantity, so Arabic must keep the digit 1 here,
        // unlike in its counted texts.
        EXPECT_TRUE(discover("clipNumber", lang, {1}).contains('1'))
            << discoverAt("clipNumber", lang);
    }
}

TEST(CreatorTexts, AnalyticsRangesAndHiddenCounts) {
    // 365 ends in 65 and takes the same Arabic form as 28 and 90, while 7 takes the plural for
    // few. 1 and 2 are words without digits.
    const catalogue_cases::CountCase ranges[] = {
        {"rangeDays", "en", 7, "7 days"},     {"rangeDays", "en", 28, "28 days"},
        {"rangeDays", "en", 90, "90 days"},   {"rangeDays", "en", 365, "365 days"},
        {"rangeDays", "en", 1, "1 day"},      {"rangeDays", "ar", 7, "7 أيام"},
        {"rangeDays", "ar", 28, "28 يومًا"},   {"rangeDays", "ar", 90, "90 يومًا"},
        {"rangeDays", "ar", 365, "365 يومًا"}, {"rangeDays", "ar", 1, "يوم واحد"},
        {"rangeDays", "ar", 2, "يومان"},
    };
    catalogue_cases::expectCountTexts("creator", ranges);
    for (const QString& lang : kDiscoverLanguages) {
        // Does for the creator family what discover does for its own. It is made anew in each pass
        // and refers to that pass's lang.
        const auto creator = [&](const char* key, const QVariantList& args = {}) {
            return l10n_dispatch::dispatch("creator", lang, QString::fromLatin1(key), args);
        };
        EXPECT_EQ(creator("underFive"), "<5") << lang.toStdString();
        // The count comes in as finished text, because it may be "<5" or carry a star. It must
        // stand last with its sign intact.
        EXPECT_TRUE(creator("viewsCount", {"<5"}).endsWith("<5")) << lang.toStdString();
        EXPECT_TRUE(creator("viewsCount", {"12*"}).endsWith("12*")) << lang.toStdString();
        EXPECT_FALSE(creator("rangeDays", {0}).contains('1')) << lang.toStdString();
        const QString count = creator("moderatorsCount", {3, 5});
        // Another "x of y" text, so Urdu again puts the total first.
        EXPECT_EQ(count.indexOf('3') < count.indexOf('5'), lang != "ur") << lang.toStdString();
        // The handle is passed with its at sign and must appear once in each of these texts.
        for (const char* key : {"leaveTitle", "moderatingInvite", "removeModeratorTitle"})
            EXPECT_EQ(creator(key, {"@mira"}).count("@mira"), 1)
                << key << " " << lang.toStdString();
    }
}

TEST(AdsTexts, TheConfiguredAddressIsTheSameInEveryLanguage) {
    const QString english = l10n_dispatch::dispatch("ads", "en", "adsLearnMore", {});
    const QString address = english.mid(english.indexOf("https://"));
    ASSERT_TRUE(address.startsWith("https://")) << english.toStdString();
    for (const QString& lang : kDiscoverLanguages) {
        const QString got = l10n_dispatch::dispatch("ads", lang, "adsLearnMore", {});
        // Together with the count below, this means one address per text, the same as the English
        // one and in last place.
        EXPECT_TRUE(got.endsWith(address)) << "ads.adsLearnMore [" << lang.toStdString() << "]";
        EXPECT_EQ(got.count("https://"), 1) << "ads.adsLearnMore [" << lang.toStdString() << "]";
    }
}

TEST(AdsTexts, BusinessNamesGoInUnchangedAndUnmarked) {
    for (const QString& lang : kDiscoverLanguages)
        for (const char* key : {"adsBlockedDone", "adsUnblocked", "adsPaidBy"}) {
            // The name has a space and two capitals, so a text that changed its case or split it
            // would fail the count.
            const QString got = l10n_dispatch::dispatch("ads", lang, key, {"Acme Ltd"});
            EXPECT_EQ(got.count("Acme Ltd"), 1)
                << "ads." << key << " [" << lang.toStdString() << "]";
            // Other_Format is the Unicode category that holds the invisible direction marks. The
            // zero-width non-joiner U+200C belongs to it as well but is ordinary Persian spelling,
            // so it is let through. Business names thus differ from handles, which do get a mark
            // in Persian.
            for (const QChar c : got)
                EXPECT_FALSE(c.category() == QChar::Other_Format && c != QChar(0x200C))
                    << "ads." << key << " [" << lang.toStdString() << "] holds a direction mark";
        }
}

} // namespace discover_texts
