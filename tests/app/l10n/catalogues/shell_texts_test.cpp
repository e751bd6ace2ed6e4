// The shell catalogue as shipped: counts at the numbers that pick each form, the few texts that
// must read alike across keys or languages, and the rules inside single texts.

#include "catalogue_cases.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace shell_texts {

// Checks the "shell" family, looked up through shell(), with at() naming key, language and count
// when a case fails. Tables of literal rows pin exact wording at the counts where a plural form
// changes, and loops over kShellLanguages hold the rules for the rest. Where a text takes several
// arguments their order matters: the count comes first, then the name, then the gift. Exceptions
// are compared both ways, so a language must be listed exactly when it departs from the rule.
const QStringList& kShellLanguages = catalogue_cases::allLanguages();

QString shell(const char* key, const QString& lang, const QVariantList& args = {}) {
    return l10n_dispatch::dispatch("shell", lang, QString::fromLatin1(key), args);
}

// Carries the count as well, since the same key can be right at one number and wrong at the next.
std::string at(const char* key, const QString& lang, int count) {
    return std::string("shell.") + key + " [" + lang.toStdString() + "] at " +
           std::to_string(count);
}

TEST(ShellTexts, PeopleCountsPickTheirFormAtEachCount) {
    // The Arabic counts sit on the edges of its plural classes, which go by the last two digits: 3
    // to 10 take one form, 11 to 99 another, and 100 to 102 a third. So 10 and 11 differ, as do 99
    // and 100, and 102 does not use the dual of 2, because that form belongs to the number 2
    // alone.
    const catalogue_cases::CountCase cases[] = {
        {"blockedCount", "en", 0, "No one"},
        {"blockedCount", "en", 1, "1 person"},
        {"blockedCount", "en", 2, "2 people"},
        {"blockedCount", "en", 25, "25 people"},
        {"blockedCount", "ar", 2, "شخصان"},
        {"blockedCount", "ar", 3, "3 أشخاص"},
        {"blockedCount", "ar", 10, "10 أشخاص"},
        {"blockedCount", "ar", 11, "11 شخصًا"},
        {"blockedCount", "ar", 99, "99 شخصًا"},
        {"blockedCount", "ar", 100, "100 شخص"},
        {"blockedCount", "ar", 102, "102 شخص"},
        {"attachmentsCleared", "en", 0, "Nothing to clear"},
        {"attachmentsCleared", "en", 1, "1 attachment cleared"},
        {"attachmentsCleared", "en", 25, "25 attachments cleared"},
        {"attachmentsCleared", "ar", 2, "تم مسح مرفقين"},
        {"attachmentsCleared", "ar", 7, "تم مسح 7 مرفقات"},
        {"attachmentsCleared", "ar", 25, "تم مسح 25 مرفقًا"},
        {"attachmentsCleared", "ar", 100, "تم مسح 100 مرفق"},
        {"contactsCount", "en", 0, "No one yet"},
        {"contactsCount", "en", 2, "2 people"},
        {"contactsCount", "ar", 101, "101 شخص"},
        {"contactsCount", "ckb", 2, "2 کەس"},
        {"contactsCount", "ku", 2, "2 kes"},
    };
    catalogue_cases::expectCountTexts("shell", cases);
    for (const char* key : {"blockedCount", "attachmentsCleared", "contactsCount"})
        for (const QString& lang : kShellLanguages) {
            // These three keys word their zero, as in "No one" or "Nothing to clear", so no digit
            // may appear.
            EXPECT_FALSE(catalogue_cases::hasDigit(shell(key, lang, {0}))) << at(key, lang, 0);
            // Arabic says one person or one attachment in words; every other language has to show
            // the 1.
            EXPECT_EQ(shell(key, lang, {1}).contains('1'), lang != "ar") << at(key, lang, 1);
        }
}

TEST(ShellTexts, ZeroInPortugueseAndPersianNeverShowsOne) {
    // passkeyCount joins the three keys above because it has no wording for zero: it prints a 0,
    // and the risk is that it picks the singular form that says 1.
    for (const char* key : {"passkeyCount", "blockedCount", "attachmentsCleared", "contactsCount"})
        for (const QString& lang : {QString("pt"), QString("fa")})
            EXPECT_FALSE(shell(key, lang, {0}).contains('1')) << at(key, lang, 0);
    // Pins the plural noun after 0, which the search for a 1 above would not notice.
    EXPECT_EQ(shell("passkeyCount", "pt", {0}), "0 chaves de acesso adicionadas");
    EXPECT_EQ(shell("passkeyCount", "fa", {0}), "0 کلید عبور اضافه شده");
}

TEST(ShellTexts, TextSizeStepsSpaceThePercentSignWhereTheLanguageDoes) {
    // Languages that put a space between number and percent sign.
    const std::set<QString> spaced = {"da", "de", "es", "fi", "nb", "sv"};
    for (const QString& lang : kShellLanguages)
        for (int step : {85, 100, 115, 130}) {
            const QString sign = spaced.count(lang) ? " %" : "%";
            // The whole text is compared, so 85 must give "85 %" in German and "85%" in English,
            // with ASCII digits and the ordinary percent sign in Arabic and Persian too.
            EXPECT_EQ(shell("textSizeStep", lang, {step}), QString::number(step) + sign)
                << at("textSizeStep", lang, step);
        }
}

TEST(ShellTexts, QrCodeLabelAddsTheAtSignToTheBareUsername) {
    for (const QString& lang : kShellLanguages) {
        // The name goes in without an at sign; the text adds it, so passing "@mira" would show it
        // twice.
        const QString got = shell("myQrSemantics", lang, {"mira"});
        EXPECT_EQ(got.count("@mira"), 1) << lang.toStdString();
        if (lang == "ur") {
            EXPECT_TRUE(got.startsWith("@mira")) << "Urdu names the user first";
        } else {
            EXPECT_TRUE(got.endsWith("@mira")) << lang.toStdString();
        }
        // U+200E is an invisible left-to-right mark. An at sign has no direction of its own, and
        // the mark keeps it on the left of the name within right-to-left text; only the Persian
        // row is expected to carry it.
        EXPECT_EQ(got.contains(QChar(0x200E) + QString("@mira")), lang == "fa")
            << lang.toStdString();
    }
}

TEST(ShellTexts, ComputerAndPlatformStandTogetherNameFirst) {
    for (const char* key : {"linkConfirmBody", "newComputerBody"})
        for (const QString& lang : kShellLanguages) {
            const QString got = shell(key, lang, {"Desk", "Linux"});
            // Name, separator and platform are matched as one string, so a translation may move
            // the pair but not split or swap it.
            EXPECT_EQ(got.count(QString::fromUtf8("Desk · Linux")), 1)
                << key << " " << lang.toStdString();
            // The sentence opens with the computer's name except in Arabic, where other words come
            // first.
            EXPECT_EQ(got.startsWith("Desk"), lang != "ar") << key << " " << lang.toStdString();
        }
}

TEST(ShellTexts, KeysThatShareTheirWordingReadAlike) {
    // Each pair holds two keys that must give the same text in every language, so a new
    // translation of one has to be made in the other too. Both turnOn keys are paired with
    // authenticatorConfirm, which ties all three together.
    struct Pair {
        const char* key;
        const char* same;
    } pairs[] = {
        {"turnOn", "authenticatorConfirm"}, {"turnOnButton", "authenticatorConfirm"},
        {"contactsTitle", "reachContacts"}, {"tabCalls", "reachCalls"},
        {"tabProfile", "profileTab"},       {"updateLater", "cancel"},
    };
    for (const auto& p : pairs)
        for (const QString& lang : kShellLanguages)
            EXPECT_EQ(shell(p.key, lang), shell(p.same, lang))
                << p.key << " and " << p.same << " [" << lang.toStdString() << "]";
    // This text only joins its two arguments, so a single literal fits all languages.
    for (const QString& lang : kShellLanguages)
        EXPECT_EQ(shell("notifyForAccount", lang, {"Work", "Hi"}), QString::fromUtf8("Work · Hi"));
}

TEST(ShellTexts, WordsSomeLanguagesKeepFromEnglish) {
    // The set is exact: a listed language must return the English word, and an unlisted one must
    // return something else. A translation that takes up or drops the English word needs its set
    // changed.
    struct Row {
        const char* key;
        const char* text;
        std::set<QString> languages;
    } rows[] = {
        {"pushCheckOk", "OK", {"da", "de", "en", "es", "fi", "it", "nb", "pt", "sv"}},
        {"passkeyTitle", "Passkey", {"de", "en", "it", "ku", "sv"}},
        {"unnamedComputer", "Computer", {"da", "de", "en", "it"}},
    };
    for (const auto& row : rows)
        for (const QString& lang : kShellLanguages)
            EXPECT_EQ(shell(row.key, lang) == row.text, row.languages.count(lang) == 1)
                << row.key << " [" << lang.toStdString() << "]";
}

TEST(ShellTexts, FixedNumbersAndArgumentsSurviveTranslation) {
    for (const QString& lang : kShellLanguages) {
        EXPECT_TRUE(shell("mute8h", lang).contains('8')) << lang.toStdString();
        // One week is in words only in Arabic, while the 8 hours above are a digit everywhere.
        EXPECT_EQ(shell("mute1w", lang).contains('1'), lang != "ar") << lang.toStdString();
        EXPECT_TRUE(shell("linkTooMany", lang).contains('4')) << lang.toStdString();
        const QString rules = shell("usernameInvalid", lang);
        // Both limits of the username length are fixed in the wording, so they have to be changed
        // in every translation together.
        EXPECT_TRUE(rules.contains('3') && rules.contains("20")) << lang.toStdString();
        EXPECT_TRUE(shell("accountsFull", lang, {3}).contains('3')) << lang.toStdString();
        EXPECT_TRUE(shell("accountFallback", lang, {2}).contains('2')) << lang.toStdString();
        EXPECT_TRUE(shell("wallpaperChoice", lang, {6}).endsWith('6')) << lang.toStdString();
        const QString link = "https://varnok.invalid/u/mira";
        // The link must close the text: not even a full stop may follow it.
        EXPECT_TRUE(shell("inviteText", lang, {link}).endsWith(link)) << lang.toStdString();
        // A dash can take the place of the value, and it has to come through like any other
        // argument.
        EXPECT_TRUE(shell("recoveryPending", lang, {QString::fromUtf8("—")})
                        .contains(QString::fromUtf8("—")))
            << lang.toStdString();
    }
    EXPECT_EQ(shell("accountFallback", "en", {2}), "Account 2");
    EXPECT_EQ(shell("accountUnread", "en", {12}), "Unread: 12");
}

// The counted reels notices take the name (and the gift) after the count.
TEST(ShellTexts, ReelsNoticesPickTheirFormAtEachCount) {
    // The count means the people besides the one named, so 0 gives "Sara liked your reel" and 2
    // gives "Sara and 2 others". Arabic goes by the last two digits: 103 ends in 03 and takes the
    // same form as 10, while 102 falls in the class of 100.
    const catalogue_cases::CountCase cases[] = {
        {"reelsNoticeLikes", "en", 0, "Sara liked your reel"},
        {"reelsNoticeLikes", "en", 2, "Sara and 2 others liked your reel"},
        {"reelsNoticeLikes", "ar", 2, "أعجب Sara وشخصان آخران بمقطعك القصير"},
        {"reelsNoticeLikes", "ar", 10, "أعجب Sara و10 آخرين بمقطعك القصير"},
        {"reelsNoticeLikes", "ar", 99, "أعجب Sara و99 آخرًا بمقطعك القصير"},
        {"reelsNoticeLikes", "ar", 102, "أعجب Sara و102 آخر بمقطعك القصير"},
        {"reelsNoticeFollowers", "ar", 103, "بدأ Sara و103 آخرين بمتابعتك"},
        // No plural rule of their own: only 0 and 1 reach the zero and one forms.
        {"reelsNoticeFollowers", "ckb", 2, "Sara و 2 کەسی تر فۆڵۆویان کردیت"},
        {"reelsNoticeFollowers", "ku", 21, "Sara û 21 kesên din tu şopandî"},
        // Without a zero form, 0 coins show the other form, Persian and Portuguese included
        // (their one forms say 1); Arabic gifts have a zero form that leaves the coins out.
        {"reelsNoticeGift", "fa", 0, "Sara هدیهٔ Rose را برای شما فرستاد (0 سکه)"},
        {"reelsNoticeGift", "pt", 0, "Sara enviou-te o presente Rose (0 moedas)"},
        {"reelsNoticeGift", "de", 0, "Sara hat dir das Geschenk Rose geschickt (0 Coins)"},
        {"reelsNoticeGift", "en", 1, "Sara sent you a Rose (1 coin)"},
        {"reelsNoticeGift", "ar", 0, "أرسل إليك Sara Rose"},
        {"reelsNoticeGift", "ar", 2, "أرسل إليك Sara Rose (عملتان)"},
        {"reelsNoticeGift", "ar", 5, "أرسل إليك Sara Rose (5 عملات)"},
        {"reelsNoticeCoinsGranted", "ar", 0, "منحك Varnok 0 من العملات"},
        {"reelsNoticeCoinsGranted", "ar", 2, "منحك Varnok 2 من العملات"},
        {"reelsNoticeCoinsGranted", "pt", 0, "O Varnok deu-te 0 moedas"},
        {"reelsNoticeCoinsGranted", "sv", 0, "Varnok gav dig 0 mynt"},
        {"reelsNoticeCoinsGranted", "en", 40, "Varnok gave you 40 coins"},
    };
    // Runs its own loop because these texts need more than the count: the arguments are put
    // together for each key.
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // Braces make a list with the count as its one element; round brackets would take the
        // number as a length.
        QVariantList args{c.count};
        // The granted-coins text has no sender, so it gets the count alone.
        if (key != "reelsNoticeCoinsGranted")
            args << "Sara";
        // Must come after the name, as the gift is the third argument: {5, "Sara", "Rose"}.
        if (key == "reelsNoticeGift")
            args << "Rose";
        EXPECT_EQ(shell(c.key, c.lang, args).toStdString(), c.expected)
            << at(c.key, c.lang, c.count);
    }
}

TEST(ShellTexts, ReelsNoticesKeepTheirArgumentsAndNumbers) {
    for (const QString& lang : kShellLanguages) {
        for (const char* key : {"reelsNoticeFollowers", "reelsNoticeLikes"}) {
            EXPECT_FALSE(catalogue_cases::hasDigit(shell(key, lang, {0, "Sara"})))
                << at(key, lang, 0);
            // Arabic and Italian say "one other" in words, so a 1 must be absent there and present
            // everywhere else.
            const bool inWords = lang == "ar" || lang == "it";
            EXPECT_EQ(shell(key, lang, {1, "Sara"}).contains('1'), !inWords) << at(key, lang, 1);
            const QString many = shell(key, lang, {37, "Sara"});
            // Positions follow the stored order of characters, not the order on screen, so the
            // rule also holds for right-to-left languages. A missing 37 gives -1 and fails as
            // well.
            EXPECT_LT(many.indexOf("Sara"), many.indexOf("37")) << at(key, lang, 37);
        }
        // The three values must appear as sender, gift, coins; the two comparisons below chain
        // that order together.
        const QString gift = shell("reelsNoticeGift", lang, {37, "Sara", "Rose"});
        EXPECT_LT(gift.indexOf("Sara"), gift.indexOf("Rose")) << at("reelsNoticeGift", lang, 37);
        EXPECT_LT(gift.indexOf("Rose"), gift.indexOf("37")) << at("reelsNoticeGift", lang, 37);
        // Here Italian is no exception: only Arabic puts the single coin in words.
        EXPECT_EQ(shell("reelsNoticeGift", lang, {1, "Sara", "Rose"}).contains('1'), lang != "ar")
            << at("reelsNoticeGift", lang, 1);
        EXPECT_EQ(shell("reelsNoticeCoinsGranted", lang, {1}).contains('1'), lang != "ar")
            << at("reelsNoticeCoinsGranted", lang, 1);
        // The product name stays in Latin letters, also inside right-to-left texts.
        const QString granted = shell("reelsNoticeCoinsGranted", lang, {37});
        // 37 has no wording of its own in any language, so its ASCII digits must show next to the
        // name.
        EXPECT_TRUE(granted.contains("Varnok") && granted.contains("37"))
            << at("reelsNoticeCoinsGranted", lang, 37);
        EXPECT_TRUE(shell("reelsNoticeVarnokGift", lang, {"Rose"}).contains("Varnok"))
            << "shell.reelsNoticeVarnokGift [" << lang.toStdString() << "]";
        // The category name is the same word in every language, right-to-left ones included.
        EXPECT_EQ(shell("reelsCategory", lang), "Reels") << lang.toStdString();
        // Handle and text are only joined by the separator; the handle already has its at sign,
        // unlike the username in myQrSemantics.
        EXPECT_EQ(shell("handleAndText", lang, {"@amy", "hi"}), QString::fromUtf8("@amy · hi"))
            << lang.toStdString();
    }
}

} // namespace shell_texts

namespace shell_texts {

// The backup page's telling rows; "{when}"/"{size}" and "{min}" stand where the values go.
TEST(ShellTexts, BackupTextsMatchTheirRowsInEveryLanguage) {
    struct Row {
        const char* lang;
        const char* last;
        const char* tooShort;
        const char* off;
    } rows[] = {
        {"ar", "آخر نسخة احتياطية: W · S", "8 أحرف على الأقل", "متوقف"},
        {"ckb", "دوایین یەدەگ: W · S", "لانیکەم 8 پیت", "ناچالاک"},
        {"da", "Seneste sikkerhedskopi: W · S", "Mindst 8 tegn", "Fra"},
        {"de", "Letztes Backup: W · S", "Mindestens 8 Zeichen", "Aus"},
        {"en", "Last backup: W · S", "At least 8 characters", "Off"},
        {"es", "Última copia: W · S", "Al menos 8 caracteres", "Desactivado"},
        {"fa", "آخرین پشتیبان: W · S", "دست\u200cکم 8 نویسه", "خاموش"},
        {"fi", "Viimeisin varmuuskopio: W · S", "Vähintään 8 merkkiä", "Pois"},
        {"it", "Ultimo backup: W · S", "Almeno 8 caratteri", "Disattivato"},
        {"ku", "Yedeka dawî: W · S", "Herî kêm 8 tîp", "Girtî"},
        {"nb", "Siste sikkerhetskopi: W · S", "Minst 8 tegn", "Av"},
        {"pt", "Última cópia: W · S", "Pelo menos 8 caracteres", "Desligado"},
        {"sv", "Senaste säkerhetskopia: W · S", "Minst 8 tecken", "Av"},
        {"ur", "آخری بیک اپ: W · S", "کم از کم 8 حروف", "بند"},
    };
    for (const auto& r : rows) {
        // Different letters for the two arguments make a swapped order visible: "S · W" would
        // fail.
        EXPECT_EQ(shell("backupLast", r.lang, {"W", "S"}).toStdString(), r.last) << r.lang;
        // The 8 is passed in as an argument and must come out as an ASCII digit, also in the
        // Arabic and Persian rows.
        EXPECT_EQ(shell("backupPasswordTooShort", r.lang, {8}).toStdString(), r.tooShort) << r.lang;
        EXPECT_EQ(shell("off", r.lang).toStdString(), r.off) << r.lang;
    }
}

TEST(ShellTexts, BackupNumbersStayAsciiAndTheProductKeepsItsName) {
    // Texts that state the length of the key in their own wording; they take no argument, so each
    // translation has to carry the 64 itself.
    const char* key64[] = {"backupKeyTitle", "backupUseKey", "backupUsesKey"};
    for (const QString& lang : kShellLanguages) {
        for (const char* key : key64)
            EXPECT_TRUE(shell(key, lang).contains("64"))
                << key << " [" << lang.toStdString() << "]";
        // This 50 is fixed in the text as well, so a changed limit means editing every language.
        EXPECT_TRUE(shell("backupServerHint", lang).contains("50")) << lang.toStdString();
        // The name must stay in Latin letters, whatever script surrounds it.
        for (const char* key : {"backupServer", "backupLostWarning", "backupTurnOffBody"})
            EXPECT_TRUE(shell(key, lang).contains("Varnok"))
                << key << " [" << lang.toStdString() << "]";
        // A long date or size must not move the separator: the values stay in order.
        const QString last = shell("backupLast", lang, {"16 Dec 2026, 21:40", "1.2 MB"});
        // The date has a comma, a colon and spaces of its own. Matching the whole end of the text
        // shows that both values arrive uncut, in order, and with nothing after the size.
        EXPECT_TRUE(last.endsWith(QString::fromUtf8("16 Dec 2026, 21:40 · 1.2 MB")))
            << lang.toStdString();
    }
}

} // namespace shell_texts
