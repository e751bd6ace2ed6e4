// The blocked-words screen: what a typed line adds, when Save is enabled, and what a save keeps.
#include "comments_support.h"
#include "discover/comments/blocked_words_screen.h"
#include "kit/await.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using comments_support::english;
using comments_support::World;

namespace {

// Runs the blocked-words screen without its page, against scripted answers to GET and PUT on this
// one path. WordsWorld scripts the GET, builds the screen and finishes the load in its
// constructor, so a test starts from a loaded or failed screen. Words then go in through setField
// and are committed by add or save, and the checks read the list, the flags, the sent body and the
// messages said. A test that saves scripts the PUT first.
const char* kFilterPath = "/v1/me/comment-filter";

// The screen refers to the base's api. As a member of the derived struct it is destroyed before
// the base, so that reference stays good.
struct WordsWorld : World {
    std::unique_ptr<BlockedWordsScreen> screen;
    // By default the load succeeds with an empty list. A status of 500 gives a failed load
    // whatever the body holds.
    explicit WordsWorld(QByteArray loaded = R"({"words":[]})", int status = 200) {
        // The answer must be in place before load() asks for it.
        on("GET", kFilterPath, status, std::move(loaded));
        screen = std::make_unique<BlockedWordsScreen>(*api, english(), sayer());
        kit::await(screen->load());
    }
    QStringList words() const { return screen->words().value_or(QStringList{"<none>"}); }
};

} // namespace

TEST(BlockedWords, AddSplitsAtCommasTrimsLowerCasesAndDropsWhatBreaksARule) {
    // One character that takes two UTF-16 units, so the limit can be tested in units: 48 letters
    // and this make exactly 50.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char* name;
        QString typed;
        QStringList want;
    };
    // "A, a ,  A" splits into three pieces that trim and lower-case to the same "a", so one word
    // stays. Thirty dotted capitals fit the field but are dropped at 60 units, while 51 plain
    // letters are cut to 50 by the field and kept.
    const std::vector<Case> cases{
        {"one word three times", QStringLiteral("A, a ,  A"), {"a"}},
        {"only commas", QStringLiteral(",,"), {}},
        {"a 51-unit line is cut by the field",
         QString(51, QLatin1Char('x')),
         {QString(50, QLatin1Char('x'))}},
        {"a 50-unit piece", QString(50, QLatin1Char('x')), {QString(50, QLatin1Char('x'))}},
        // Lower-cased, each dotted capital I becomes two units: 60 is past the limit.
        {"dotted capitals past the limit", QString(30, QChar(0x0130)), {}},
        {"emoji at the edge",
         QString(48, QLatin1Char('e')) + emoji,
         {QString(48, QLatin1Char('e')) + emoji}},
    };
    for (const Case& c : cases) {
        WordsWorld w;
        // The field itself holds at most 50 units; the piece is measured after lower-casing.
        w.screen->setField(c.typed);
        w.screen->add();
        EXPECT_EQ(w.words(), c.want) << c.name;
        // Adding empties the field even when every piece was dropped.
        EXPECT_EQ(w.screen->field(), QString()) << c.name;
        // The screen counts as changed only if a word was really added, so the cases that add
        // nothing leave it unchanged.
        EXPECT_EQ(w.screen->isChanged(), !c.want.isEmpty()) << c.name;
    }
}

TEST(BlockedWords, TheFieldCutsAtFiftyUnitsNeverInsideAPair) {
    WordsWorld w;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 49 letters and a two-unit emoji make 51 units. A cut at 50 would leave half the emoji, so it
    // goes as a whole and 49 units remain.
    w.screen->setField(QString(49, QLatin1Char('a')) + emoji);
    EXPECT_EQ(w.screen->field(), QString(49, QLatin1Char('a')));
    w.screen->setField(QString(60, QLatin1Char('b')));
    EXPECT_EQ(w.screen->field().size(), 50);
}

TEST(BlockedWords, AtAHundredWordsTheFieldIsDisabledAndFurtherPiecesAreDropped) {
    WordsWorld w;
    // Fifty units per line at most: type the hundred and five words in several lines.
    for (int from = 0; from < 105; from += 10) {
        QStringList line;
        for (int i = from; i < from + 10; ++i)
            line << QStringLiteral("w%1").arg(i);
        w.screen->setField(line.join(QLatin1Char(',')));
        w.screen->add();
    }
    ASSERT_EQ(w.words().size(), 100);
    // The first hundred stay in the order typed; the last round, from w100 on, is dropped.
    EXPECT_EQ(w.words().last(), QStringLiteral("w99"));
    EXPECT_FALSE(w.screen->fieldEnabled());
    EXPECT_EQ(w.screen->countText(), QStringLiteral("100 of 100 words"));
}

TEST(BlockedWords, SaveIsEnabledOnlyWhenLoadedIdleAndChangedOrTyped) {
    struct Case {
        const char* name;
        bool loadFails;
        bool change;
        QString typed;
        bool want;
    };
    // Typed text counts only if it is more than blanks, and a failed load keeps Save off even with
    // text in the field.
    const std::vector<Case> cases{
        {"loaded, nothing", false, false, QString(), false},
        {"loaded, blank typed", false, false, QStringLiteral("   "), false},
        {"loaded, typed", false, false, QStringLiteral("x"), true},
        {"loaded, changed", false, true, QString(), true},
        {"failed, typed", true, false, QStringLiteral("x"), false},
    };
    for (const Case& c : cases) {
        WordsWorld w(R"({"words":["old"]})", c.loadFails ? 500 : 200);
        // Removing the one loaded word makes the list differ from the stored one.
        if (c.change)
            w.screen->remove(QStringLiteral("old"));
        w.screen->setField(c.typed);
        EXPECT_EQ(w.screen->saveEnabled(), c.want) << c.name;
    }
}

TEST(BlockedWords, SavingAddsTypedWordsFirstAndTakesTheStoredList) {
    WordsWorld w(R"({"words":["old"]})");
    // The answer holds "kept", which is not sent, so the final list shows that the screen took the
    // server's words over its own.
    w.on("PUT", kFilterPath, 200, R"({"words":["old","new","kept"]})");
    EXPECT_EQ(w.screen->countText(), QStringLiteral("1 of 100 words"));
    w.screen->setField(QStringLiteral("New"));
    // The task is kept instead of awaited at once, so the locked state during the request can be
    // checked.
    auto saving = w.screen->save();
    EXPECT_TRUE(w.screen->saving());
    EXPECT_FALSE(w.screen->fieldEnabled());
    EXPECT_FALSE(w.screen->removeEnabled());
    kit::await(std::move(saving));
    // "New" was never added by hand: save commits the field first, lower-cased and placed after
    // "old".
    EXPECT_EQ(w.bodyOf("PUT", kFilterPath), QByteArray(R"({"words":["old","new"]})"));
    EXPECT_EQ(w.words(), (QStringList{"old", "new", "kept"}));
    // The stored list is now the one to compare with, so nothing is left to save.
    EXPECT_FALSE(w.screen->isChanged());
    EXPECT_FALSE(w.screen->saveEnabled());
    EXPECT_EQ(w.said, QStringList{english().saved()});
}

TEST(BlockedWords, AnAnswerWithoutWordsKeepsTheSentListAndAFailureKeepsTheEdit) {
    WordsWorld w(R"({"words":[]})");
    // A success without a list: the words just sent then count as stored.
    w.on("PUT", kFilterPath, 200, "{}");
    w.screen->setField(QStringLiteral("a,b"));
    kit::await(w.screen->save());
    EXPECT_EQ(w.words(), (QStringList{"a", "b"}));

    // Scripts a new answer for the same request, so the second save is refused.
    w.on("PUT", kFilterPath, 429, R"({"error":"rate_limited"})");
    w.screen->remove(QStringLiteral("a"));
    kit::await(w.screen->save());
    EXPECT_EQ(w.words(), QStringList{"b"});
    // The edit is still unsaved after the refusal, so the screen stays changed and the user can
    // save again.
    EXPECT_TRUE(w.screen->isChanged());
    EXPECT_FALSE(w.screen->saving());
    EXPECT_EQ(w.said, (QStringList{english().saved(), english().retryLater()}));
}

TEST(BlockedWords, ChipsCarryTheirKeysAndALoadFailureShowsTheText) {
    // The number 3 in the list is kept as the word "3", which the key of the second chip shows.
    WordsWorld w(R"({"words":["a",3]})");
    const QVariantList chips = w.screen->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[1].toMap().value("key").toString(), QStringLiteral("blocked-3"));
    EXPECT_EQ(chips[0].toMap().value("removeText").toString(), QStringLiteral("Remove a"));
    EXPECT_EQ(w.screen->state(), QStringLiteral("list"));

    WordsWorld failed("{}", 500);
    EXPECT_EQ(failed.screen->state(), QStringLiteral("failed"));
    EXPECT_FALSE(failed.screen->saveEnabled());
    EXPECT_FALSE(failed.screen->fieldEnabled());
    failed.screen->setField(QStringLiteral("x"));
    failed.screen->add();
    // Typing and adding after a failed load must not start a list. This checks that there is none,
    // not that it is empty.
    EXPECT_FALSE(failed.screen->words());
}
