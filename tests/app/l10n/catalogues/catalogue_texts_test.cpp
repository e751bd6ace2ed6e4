// The chat, calls, media, business, onboarding, shell and plus catalogues as shipped: known texts
// byte for byte, and the per-language rules that live between keys or inside a text, where no
// schema flag reaches.

#include "l10n_dispatch.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

using l10n_dispatch::dispatch;

// The rules below run over this list, so a language left out here would go unchecked by them.
const QStringList kCatalogueLanguages = {"ar", "ckb", "da", "de", "en", "es", "fa",
                                         "fi", "it",  "ku", "nb", "pt", "sv", "ur"};

QString text(const char* family, const char* key, const QString& lang,
             const QVariantList& args = {}) {
    // Family and key come first here because tests fix them and vary the language, while dispatch
    // wants the language in the middle.
    return dispatch(QString::fromLatin1(family), lang, QString::fromLatin1(key), args);
}

std::string where(const char* family, const char* key, const QString& lang) {
    return std::string(family) + "." + key + " [" + lang.toStdString() + "]";
}

// Searches the key table from the start and gives nullptr when the pair is not there, so callers
// have to check. The names are wrapped in std::string because comparing two char pointers would
// compare addresses.
const l10n_dispatch::KeyInfo* keyInfo(const char* family, const char* key) {
    for (const auto& k : l10n_dispatch::keyTable())
        if (std::string(k.family) == family && std::string(k.key) == key)
            return &k;
    return nullptr;
}

// Text arguments become distinct markers, whole numbers 7301, 7302…, so a test can find each one.
QVariantList markers(const l10n_dispatch::KeyInfo& k) {
    QVariantList args;
    for (int i = 0; i < k.argCount; ++i) {
        if (std::string(k.args[i].type) == "int")
            args << 7301 + i;
        else
            args << QString("⟦%1⟧").arg(QChar('a' + i));
    }
    return args;
}

// Must build the same marks as markers() above, or position() would search for something that was
// never passed in. Argument 1 is 7302 as a whole number and ⟦b⟧ as text.
QString marker(const l10n_dispatch::KeyInfo& k, int arg) {
    return std::string(k.args[arg].type) == "int" ? QString::number(7301 + arg)
                                                  : QString("⟦%1⟧").arg(QChar('a' + arg));
}

// Tells where a mark stands in a finished text. Only punctuation and spaces may follow it for
// "last", so "Call ⟦a⟧." counts as last and "⟦a⟧ is typing" as first. A text that is nothing but
// the mark counts as first, since that is tested earlier.
std::string position(const QString& rendered, const QString& mark) {
    const qsizetype at = rendered.indexOf(mark);
    // "absent" equals no position a rule can ask for, so a text that drops its argument fails.
    if (at < 0)
        return "absent";
    if (at == 0)
        return "first";
    const QString rest = rendered.mid(at + mark.size());
    for (const QChar c : rest)
        if (!c.isPunct() && !c.isSpace())
            return "inside";
    return "last";
}

nlohmann::ordered_json loadKnownTexts() {
    // The path comes from the environment, so the test works from whatever folder it is started
    // in, provided the variable is set.
    const QString path =
        qEnvironmentVariable("VARNOK_SOURCE_DIR") + "/tests/app/l10n/fixtures/known_texts.json";
    QFile f(path);
    // An unreadable file gives an empty value instead of an exception, and the caller's check for
    // "rows" turns that into a clear message.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return nlohmann::ordered_json::parse(f.readAll().toStdString());
}

TEST(KnownTexts, SampleAndExactTextsRenderByteForByte) {
    const auto fixture = loadKnownTexts();
    ASSERT_TRUE(fixture.contains("rows")) << "known_texts.json not found or empty";
    // An empty list would let the loop below pass without testing a single text.
    ASSERT_FALSE(fixture["rows"].empty());
    for (const auto& row : fixture["rows"]) {
        QVariantList args;
        // Whole numbers in the fixture are passed as int and everything else is read as a string.
        // A fraction or a boolean would make get throw, so rows may hold only these two kinds.
        for (const auto& a : row["args"])
            args << (a.is_number_integer()
                         ? QVariant(a.get<int>())
                         : QVariant(QString::fromStdString(a.get<std::string>())));
        const std::string family = row["family"].get<std::string>();
        const std::string key = row["key"].get<std::string>();
        const QString lang = QString::fromStdString(row["lang"].get<std::string>());
        const QString got =
            dispatch(QString::fromStdString(family), lang, QString::fromStdString(key), args);
        EXPECT_EQ(got.toStdString(), row["expected"].get<std::string>())
            << where(family.c_str(), key.c_str(), lang) << " args " << row["args"].dump();
    }
}

TEST(CatalogueRules, CallRowLabelJoinsWithTheLanguagesComma) {
    // These four use the Arabic comma U+060C, which looks like a reversed Latin one and is easily
    // mixed up. Kurdish "ku" is not among them and joins with the Latin comma.
    const std::set<QString> arabicComma = {"ar", "ckb", "fa", "ur"};
    for (const QString& lang : kCatalogueLanguages) {
        const QString sep = arabicComma.count(lang) ? "، " : ", ";
        EXPECT_EQ(text("calls", "rowSemantics", lang, {"N", "K", "S", "T"}),
                  "N" + sep + "K" + sep + "S" + sep + "T")
            << lang.toStdString();
    }
}

TEST(CatalogueRules, ShortCallLengthPutsTheLanguagesUnitAfterTheNumber) {
    const std::map<QString, QString> units = {
        {"ar", " ث"}, {"ckb", " چ"}, {"fa", " ثانیه"}, {"ku", " ç"}, {"ur", " سیکنڈ"}};
    // Languages missing from the map share the Latin " s". The unit carries its own leading space,
    // so the comparison covers the gap as well.
    for (const QString& lang : kCatalogueLanguages) {
        const auto u = units.find(lang);
        const QString unit = u == units.end() ? QString(" s") : u->second;
        EXPECT_EQ(text("calls", "callLengthSeconds", lang, {45}), "45" + unit)
            << lang.toStdString();
        // Zero must keep the number and the same unit; no language may switch to a special wording
        // for it.
        EXPECT_EQ(text("calls", "callLengthSeconds", lang, {0}), "0" + unit) << lang.toStdString();
    }
}

TEST(CatalogueRules, NoMatchNoticeQuotesTheSearchWithTheLanguagesMarks) {
    struct Marks {
        QString open, close;
    };
    // Swedish uses the same mark on both sides, while German opens low and closes high. Languages
    // not listed use the straight quote.
    const std::map<QString, Marks> own = {
        {"de", {"„", "“"}}, {"fa", {"«", "»"}}, {"nb", {"«", "»"}}, {"sv", {"”", "”"}}};
    for (const QString& lang : kCatalogueLanguages) {
        const auto m = own.find(lang);
        const Marks marks = m == own.end() ? Marks{"\"", "\""} : m->second;
        const QString got = text("chat", "nothingMatches", lang, {"cats"});
        EXPECT_TRUE(got.contains(marks.open + "cats" + marks.close)) << lang.toStdString();
        if (lang == "ur") {
            EXPECT_TRUE(got.startsWith("\"cats\"")) << "the quoted search comes first in Urdu";
        }
        // Exactly two straight quotes means that the search is quoted once and nothing else in the
        // text is.
        if (m == own.end()) {
            EXPECT_EQ(got.count('"'), 2) << lang.toStdString();
        }
    }
}

TEST(CatalogueRules, UploadPercentageUsesArabicPercentSignOnlyInArabic) {
    for (const QString& lang : kCatalogueLanguages) {
        // The end of the text is compared, so nothing may follow the sign. Arabic has no gap
        // between number and sign, the others do.
        const QString got = text("chat", "sendingProgress", lang, {42});
        if (lang == "ar") {
            EXPECT_TRUE(got.endsWith("42٪")) << "ar writes the percentage directly before ٪";
        } else {
            EXPECT_TRUE(got.endsWith("42 %")) << lang.toStdString();
        }
    }
    EXPECT_TRUE(text("chat", "sendingProgress", "nb", {42}).startsWith("Sender … "));
}

TEST(CatalogueRules, UsernameHintKeepsEnglishInSoraniAndPersianOnly) {
    const QString en = text("chat", "usernameHint", "en");
    EXPECT_EQ(en, "@username");
    for (const QString& lang : kCatalogueLanguages) {
        const QString got = text("chat", "usernameHint", lang);
        EXPECT_TRUE(got.startsWith('@')) << lang.toStdString();
        // English is in this branch only because it is compared with itself; any other language
        // that still shows the English hint fails below.
        if (lang == "ckb" || lang == "fa" || lang == "en") {
            EXPECT_EQ(got, en) << lang.toStdString();
        } else {
            EXPECT_NE(got, en) << lang.toStdString();
        }
        // Arabic and Urdu must show an underscore in their hint, a mark the English sample does
        // not have.
        if (lang == "ar" || lang == "ur") {
            EXPECT_TRUE(got.contains('_')) << lang.toStdString();
        }
    }
}

TEST(CatalogueRules, FixedNumbersAndPlatformNamesSurviveTranslation) {
    struct Row {
        const char* family;
        const char* key;
        QStringList must;
    } rows[] = {
        {"calls", "callFull", {"32"}},
        {"chat", "emergencyHint", {"112"}},
        {"chat", "protectedChatHint", {"Android", "iPhone"}},
        {"chat", "errorAccountTooNew", {"24"}},
        {"chat", "groupPublicHint", {"16"}},
        {"chat", "groupAgeRestricted", {"16"}},
        {"business", "errorMinor", {"18"}},
        {"business", "seatCodeSteps", {"3"}},
    };
    // The numbers are searched as Western digits, so a translation that spells out 16 or writes it
    // in Arabic digits fails. A row may name several pieces, and each of them has to be present.
    for (const auto& row : rows)
        for (const QString& lang : kCatalogueLanguages)
            for (const QString& m : row.must)
                EXPECT_TRUE(text(row.family, row.key, lang).contains(m))
                    << where(row.family, row.key, lang) << " lacks " << m.toStdString();
}

TEST(CatalogueRules, PrivacyHintsOpenWithOneStateWordPerLanguage) {
    // The first key of each list supplies the word that the others in that list are measured
    // against.
    const char* onHints[] = {"adminsOnlyHint", "hideMembersHint"};
    const char* offHints[] = {"memberReactionsHint", "memberDirectHint", "showHandlesHint",
                              "readReceiptsHereHint"};
    const std::map<QString, std::pair<QString, QString>> fixedWords = {
        {"en", {"On:", "Off:"}}, {"de", {"An:", "Aus:"}}, {"sv", {"På:", "Av:"}}};
    for (const QString& lang : kCatalogueLanguages) {
        // Takes everything up to and including the first colon, so "On: only admins" gives "On:".
        // Without a colon indexOf returns −1, the length becomes 0 and the empty result is caught
        // by the checks below.
        auto stateWord = [&](const char* key) {
            const QString t = text("chat", key, lang);
            return t.left(t.indexOf(':') + 1);
        };
        const QString on = stateWord(onHints[0]);
        const QString off = stateWord(offHints[0]);
        ASSERT_FALSE(on.isEmpty()) << lang.toStdString();
        ASSERT_FALSE(off.isEmpty()) << lang.toStdString();
        // Equal words would pass the comparisons within both lists and still leave the reader
        // unable to tell the two states apart.
        EXPECT_NE(on, off) << lang.toStdString();
        for (const char* k : onHints)
            EXPECT_EQ(stateWord(k), on) << where("chat", k, lang);
        for (const char* k : offHints)
            EXPECT_EQ(stateWord(k), off) << where("chat", k, lang);
        // Only three languages have their words written down here; for the rest it is enough that
        // the hints agree with each other.
        const auto fixed = fixedWords.find(lang);
        if (fixed != fixedWords.end()) {
            EXPECT_EQ(on, fixed->second.first);
            EXPECT_EQ(off, fixed->second.second);
        }
    }
}

TEST(CatalogueRules, MonthAbbreviationsSplitIntoTwelveNamesInEveryLanguage) {
    for (const QString& lang : kCatalogueLanguages) {
        // split keeps empty parts, so a doubled or trailing space shows up both as a thirteenth
        // part and as an empty name. Whoever splits this text needs single spaces and month names
        // without a space inside.
        const QStringList names = text("chat", "monthsShort", lang).split(' ');
        EXPECT_EQ(names.size(), 12) << lang.toStdString();
        for (const QString& n : names)
            EXPECT_FALSE(n.isEmpty()) << lang.toStdString();
    }
}

TEST(CatalogueRules, EndToEndNoteReadsTheSameInChatAndCalls) {
    // The sentence is stored once in each family, and nothing but this comparison keeps the two
    // copies alike.
    for (const QString& lang : kCatalogueLanguages)
        EXPECT_EQ(text("chat", "endToEndEncrypted", lang), text("calls", "endToEndEncrypted", lang))
            << lang.toStdString();
}

TEST(CatalogueRules, ArgumentsStandWhereEachLanguagePutsThem) {
    // "rest" applies to every language not named in the row; "notFirst" means inside or last.
    struct Rule {
        const char* family;
        const char* key;
        // Index of the argument the row speaks about. A text with two arguments, such as
        // openMedia, gets one row for each.
        int arg;
        std::map<std::string, QStringList> at;
        const char* rest;
    };
    // Every language but Arabic, for the notices that put the name first in all the others.
    const QStringList all13 = {"ckb", "da", "de", "en", "es", "fa", "fi",
                               "it",  "ku", "nb", "pt", "sv", "ur"};
    // Read a row as exceptions plus a default: for callName German and Urdu begin with the name,
    // Kurdish has it inside and every other language ends with it. A translation that moves the
    // name needs its language moved here too.
    std::vector<Rule> rules = {
        {"calls", "callName", 0, {{"first", {"de", "ur"}}, {"inside", {"ku"}}}, "last"},
        {"calls", "barRingingOut", 0, {{"first", {"de", "ur"}}, {"inside", {"ku"}}}, "notFirst"},
        {"calls", "answerOnPhone", 0, {{"first", {"ur"}}}, "notFirst"},
        {"calls", "callLengthSeconds", 0, {}, "first"},
        {"chat", "statusReadBy", 0, {{"first", {"ckb", "ku", "ur"}}}, "notFirst"},
        {"chat", "typingName", 0, {}, "first"},
        {"chat", "fileSave", 0, {}, "first"},
        {"chat", "reactionCountMine", 0, {}, "first"},
        {"chat", "unreadCount", 0, {}, "first"},
        {"chat", "replyingTo", 0, {{"first", {"ur"}}}, "notFirst"},
        {"chat", "safetyNumberChangedBanner", 0, {{"first", {"ur"}}}, "notFirst"},
        {"chat", "disappearingMenu", 0, {}, "last"},
        {"chat", "disappearingSemantics", 0, {}, "last"},
        {"chat", "pinnedSemantics", 0, {}, "last"},
        {"chat", "blockTitle", 0, {{"first", {"ckb", "de", "fa", "ku", "ur"}}}, "notFirst"},
        {"chat", "alsoBlock", 0, {{"first", {"ckb", "de", "fa", "ku", "ur"}}}, "notFirst"},
        {"chat", "blockName", 0, {{"first", {"de", "ku", "ur"}}}, "notFirst"},
        {"chat", "reportName", 0, {{"first", {"de", "ku", "ur"}}}, "notFirst"},
        {"chat",
         "reported",
         0,
         {{"first", {"ckb", "da", "de", "fa", "ku", "nb", "pt", "sv", "ur"}}},
         "notFirst"},
        {"chat",
         "reportedAndBlocked",
         0,
         {{"first", {"ckb", "da", "de", "fa", "ku", "nb", "pt", "sv", "ur"}}},
         "notFirst"},
        {"chat", "unblockName", 0, {{"first", {"ur"}}}, "notFirst"},
        {"chat", "youBlocked", 0, {{"first", {"fa"}}}, "notFirst"},
        {"chat", "reactWith", 0, {{"first", {"ur"}}}, "notFirst"},
        {"chat", "noticeDeviceAdded", 0, {{"first", {"ur"}}}, "notFirst"},
        {"chat", "noticeDeviceRemoved", 0, {{"first", {"ur"}}}, "notFirst"},
        {"chat",
         "youVerified",
         0,
         {{"first", {"fa"}}, {"inside", {"ckb", "de", "ku", "ur"}}},
         "last"},
        {"chat", "lookUpUsername", 0, {{"inside", {"da", "de", "ku", "ur"}}}, "last"},
        {"chat", "compareSafetyNumber", 0, {}, "inside"},
        {"chat", "openMedia", 0, {{"first", {"de", "ku", "ur"}}}, "inside"},
        {"chat", "openMedia", 1, {{"inside", {"de", "ku"}}}, "last"},
        {"chat", "saveFileTooltip", 0, {{"first", {"de", "ku", "ur"}}}, "notFirst"},
        {"chat", "linkUntil", 0, {{"first", {"fi", "ur"}}}, "notFirst"},
        {"chat", "removeName", 0, {{"first", {"de", "ku", "ur"}}}, "notFirst"},
        {"chat", "linkUses", 0, {{"first", {"ckb", "de", "fa", "ku", "ur"}}}, "notFirst"},
        {"media", "gifTooBig", 0, {{"first", {"ur"}}}, "notFirst"},
        {"media", "voicePlay", 0, {}, "last"},
        {"media", "videoNotePlay", 0, {}, "last"},
        {"media", "videoNoteRecording", 0, {}, "last"},
        {"media", "videoNoteRecorded", 0, {}, "last"},
        {"media", "voiceRecordingLabel", 0, {}, "last"},
    };
    // Arabic has the name inside and all13 covers the rest, so all fourteen languages are named
    // and the default "first" is never reached.
    for (const char* notice :
         {"noticeProtectedOn", "noticeProtectedOff", "noticeMemberDirectOn",
          "noticeMemberDirectOff", "noticeHandlesOn", "noticeHandlesOff", "noticeCallsOn",
          "noticeCallsOff", "noticeAdminsOnlyOn", "noticeAdminsOnlyOff", "noticeReactionsOn",
          "noticeReactionsOff", "noticeMembersHidden", "noticeMembersShown", "noticeTimerOn",
          "noticeTimerOff"})
        rules.push_back({"chat", notice, 0, {{"inside", {"ar"}}, {"first", all13}}, "first"});
    for (const char* notice : {"noticeGroupVoice", "noticeGroupVideo", "noticeGroupCallsAdmins",
                               "noticeGroupCallsEveryone"})
        rules.push_back({"calls", notice, 0, {{"inside", {"ar"}}, {"first", all13}}, "first"});

    for (const auto& rule : rules) {
        const auto* k = keyInfo(rule.family, rule.key);
        // Stops at a misspelt key, since the loop below dereferences the pointer.
        ASSERT_NE(k, nullptr) << rule.family << "." << rule.key;
        for (const QString& lang : kCatalogueLanguages) {
            // Starts with the default and is replaced when the language is listed. No language
            // should stand under two positions in one row, because the later one in map order
            // would win.
            std::string want = rule.rest;
            for (const auto& [pos, langs] : rule.at)
                if (langs.contains(lang))
                    want = pos;
            // All arguments are filled with different marks, so finding one cannot be confused
            // with finding its neighbour.
            const QString got = text(rule.family, rule.key, lang, markers(*k));
            const std::string is = position(got, marker(*k, rule.arg));
            // The two accepted positions are spelled out, so "absent" fails here and does not slip
            // through as merely not first.
            if (want == "notFirst") {
                EXPECT_TRUE(is == "inside" || is == "last")
                    << where(rule.family, rule.key, lang) << " is " << is;
            } else {
                EXPECT_EQ(is, want) << where(rule.family, rule.key, lang);
            }
        }
    }
}

TEST(CatalogueRules, PortugueseAndPersianZeroNeverTakesTheOneForm) {
    struct Key {
        const char* family;
        const char* key;
    } keys[] = {{"chat", "durationHours"}, {"chat", "durationDays"},   {"chat", "membersCount"},
                {"chat", "topicsCount"},   {"chat", "linkUses"},       {"calls", "callsTabMissed"},
                {"calls", "groupPeople"},  {"media", "videoNoteLimit"}};
    // Some plural rules put 0 in the same group as 1 for these two languages, which would show a
    // singular text for zero.
    for (const auto& k : keys)
        for (const QString& lang : {QString("pt"), QString("fa")}) {
            const QString zero = text(k.family, k.key, lang, {0});
            QString five = text(k.family, k.key, lang, {5});
            // The text for five, with its digit exchanged, is the plural form that zero must
            // match. This works only while the number is written as the digit 5 and no other 5
            // stands in the text. replace changes five itself, which is not used again.
            EXPECT_EQ(zero, five.replace("5", "0")) << where(k.family, k.key, lang);
            EXPECT_NE(zero, text(k.family, k.key, lang, {1})) << where(k.family, k.key, lang);
        }
}

TEST(CatalogueEdges, IsolatedNamesPassThroughWithOneIsolatePair) {
    // U+2068 and U+2069 open and close a Unicode isolate, which keeps a Latin name from disturbing
    // the order of right-to-left text around it. This name already brings its own pair.
    const QString name = QString(QChar(0x2068)) + "Sara" + QChar(0x2069);
    const char* keys[] = {"typingName", "replyingTo", "safetyNumberChangedBanner",
                          "blockTitle", "youBlocked", "reported",
                          "alsoBlock",  "removeName"};
    for (const QString& lang : {QString("ar"), QString("ckb"), QString("fa"), QString("ur")})
        for (const char* key : keys) {
            const QString got = text("chat", key, lang, {name});
            // A count of 2 would mean that the text wrapped the name again, and 0 that the pair
            // was stripped.
            EXPECT_EQ(got.count(QChar(0x2068)), 1) << where("chat", key, lang);
            EXPECT_EQ(got.count(QChar(0x2069)), 1) << where("chat", key, lang);
            EXPECT_TRUE(got.contains(name)) << where("chat", key, lang);
        }
}

TEST(CatalogueEdges, TimerMenuWithoutTimerEndsWithTheOffWord) {
    for (const QString& lang : kCatalogueLanguages) {
        // The menu has no separate text for a timer that is off: the "off" word is passed in the
        // place of the duration and must stay at the end.
        const QString off = text("chat", "off", lang);
        ASSERT_FALSE(off.isEmpty()) << lang.toStdString();
        EXPECT_TRUE(text("chat", "disappearingMenu", lang, {off}).endsWith(off))
            << lang.toStdString();
    }
}

TEST(CatalogueEdges, GroupedSafetyNumberArrivesWhole) {
    QStringList groups;
    // The remainder is taken before 10000 is added, so each group lies between 10000 and 99999 and
    // has five digits. The last one is 11 × 7919 + 10000 = 97109.
    for (int i = 0; i < 12; ++i)
        groups << QString("%1").arg(10000 + i * 7919 % 90000, 5, 10, QChar('0'));
    const QString grouped = groups.join(' ');
    // Twelve groups of 5 digits and 11 spaces make 60 + 11 = 71.
    ASSERT_EQ(grouped.size(), 71);
    for (const QString& lang : kCatalogueLanguages) {
        const QString got = text("chat", "safetyNumberSemantics", lang, {grouped});
        EXPECT_TRUE(got.contains(grouped)) << lang.toStdString();
        qsizetype digits = 0;
        for (const QChar c : got)
            digits += c.isDigit() ? 1 : 0;
        // Only the digits of the number itself may appear, so a translation must not mention a
        // count such as 60 or 12 in the same text.
        EXPECT_EQ(digits, 60) << lang.toStdString();
    }
}

TEST(CatalogueEdges, EmptyNamesRenderWithoutError) {
    for (const QString& lang : kCatalogueLanguages) {
        // A null QString stands for a name that is not known. The sentence around it must still
        // come out, if with a gap.
        EXPECT_FALSE(text("chat", "compareSafetyNumber", lang, {QString()}).isEmpty());
        EXPECT_FALSE(text("chat", "youVerified", lang, {QString()}).isEmpty());
    }
}

TEST(CatalogueEdges, GifWordAndStickerTileShapeHoldInEveryLanguage) {
    for (const QString& lang : kCatalogueLanguages) {
        EXPECT_EQ(text("chat", "labelGif", lang), "GIF");
        EXPECT_EQ(text("media", "gifLabel", lang), "GIF");
        EXPECT_EQ(text("media", "expressionTabGif", lang), "GIF");
        EXPECT_EQ(text("chat", "qualityHd", lang), "HD");
        // One line break gives the button its two lines; none or two would change the shape of the
        // tile.
        EXPECT_EQ(text("media", "stickerCreateButton", lang).count('\n'), 1) << lang.toStdString();
        // The ending has to be the single character U+2026, and three full stops would fail.
        EXPECT_TRUE(text("chat", "fxFaceSearching", lang).endsWith(QChar(0x2026)));
    }
}

TEST(CatalogueEdges, VoiceMessageClockFollowsTheLiteralUnchanged) {
    const char* keys[] = {"voicePlay", "videoNotePlay", "videoNoteRecording", "videoNoteRecorded",
                          "voiceRecordingLabel"};
    for (const char* key : keys)
        for (const QString& lang : kCatalogueLanguages) {
            // The clock goes in as ready text, so the digits and the colon must come back as they
            // were in right-to-left languages too.
            const QString got = text("media", key, lang, {"12:30"});
            EXPECT_TRUE(got.endsWith("12:30")) << where("media", key, lang);
            // "12:30" alone has 5 characters, so a longer result proves that a label stands before
            // it.
            EXPECT_GT(got.size(), 5) << where("media", key, lang);
        }
}

TEST(CatalogueTotals, EveryFamilyHoldsItsKeysInEveryLanguage) {
    // Keyed by std::string, so equal family names share one counter even if the table holds them
    // at different addresses.
    std::map<std::string, int> counts;
    for (const auto& k : l10n_dispatch::keyTable()) {
        ++counts[k.family];
        // Only the families named here must exist in all fourteen languages; keys of other
        // families are counted but not held to it.
        if (std::string(k.family) == "chat" || std::string(k.family) == "calls" ||
            std::string(k.family) == "media" || std::string(k.family) == "business" ||
            std::string(k.family) == "onboarding" || std::string(k.family) == "discover" ||
            std::string(k.family) == "creator" || std::string(k.family) == "ads" ||
            std::string(k.family) == "shell" || std::string(k.family) == "plus") {
            EXPECT_EQ(k.languageCount, 14) << k.family << "." << k.key;
        }
    }
    // These are exact totals, so adding or removing a key means changing its number here as well.
    // A family that vanished from the table would read as 0 and fail too.
    EXPECT_EQ(counts["chat"], 428);
    EXPECT_EQ(counts["calls"], 107);
    EXPECT_EQ(counts["media"], 56);
    // chat refusals 2, seats 3, inbox, case panel and helpers 41, case sheets and customer marks
    // 13, settings and hours 15, seats, roles and codes 35, joining 7, the seat log 10
    EXPECT_EQ(counts["business"], 126);
    EXPECT_EQ(counts["onboarding"], 149);
    EXPECT_EQ(counts["plus"], 33);   // 29 named keys and the dialogs' own four
    EXPECT_EQ(counts["shell"], 360); // 325 named keys and 35 texts the screens name themselves
    EXPECT_EQ(counts["ads"], 35);
    EXPECT_EQ(counts["creator"], 107); // the 105 of the tools and the studio's entry and hint
    // 439 named keys, the texts the screens name themselves, the follow requests' "approve" and
    // the verified badge's waiting line
    EXPECT_EQ(counts["discover"], 530);
}

} // namespace
