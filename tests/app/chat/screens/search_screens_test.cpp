/*
 * Checks the rows that the search, archived and request lists build from an in-memory engine, and
 * where a tap on them leads. Threads and messages are seeded through the fixture, then the rows
 * are read back as keys or ids, so one comparison covers both content and order. The search model
 * rebuilds its rows on setQuery(). A list model that is already alive takes in seeded changes
 * after engine.notify(). Taps end in recorders that the tests inspect.
 */
#include "chat/search_model.h"
#include "chat/thread_list_models.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"

namespace {

// Records where the search screen sends its taps.
struct RecordingSearchOpener : ChatOpener {
    QList<std::pair<QString, bool>> shown;
    void showConversation(const QString& id, bool replace) override { shown.append({id, replace}); }
};

// Records the threads a list opens.
struct RecordingListNavigator : ChatListNavigator {
    QStringList opened;
    bool openThread(const QString& id) override {
        opened.append(id);
        return true;
    }
};

class SearchScreens : public ScreenFixture {
protected:
    RecordingSearchOpener opener;
    RecordingListNavigator navigator;

    // A key is "search-thread-" or "search-message-" followed by the id, so comparing keys checks
    // the kind of each row as well as its place.
    static QStringList keys(const SearchScreenModel& m) {
        QStringList out;
        for (const SearchScreenModel::Row& r : m.rows())
            out.append(r.key);
        return out;
    }
    static QStringList ids(const ThreadRowsModel& m) {
        QStringList out;
        for (const ChatRow& r : m.rows())
            out.append(r.id);
        return out;
    }
};

// The query is trimmed and compared without regard to case. " bOb " finds Bob's thread by his name
// and the team by its title, then "BOB here" (5 minutes old) before "ask bob" (90 minutes). The
// newest message, "unrelated", does not match.
TEST_F(SearchScreens, TheQueryRebuildsThreadsFirstThenMessagesNewestFirst) {
    direct(QStringLiteral("bob"), kBob);
    group(QStringLiteral("team"), QStringLiteral("Bob fans"));
    group(QStringLiteral("untitled"));
    const QString older = say(QStringLiteral("team"), kCarol, QStringLiteral("ask bob"), 90).id;
    const QString newer = say(QStringLiteral("bob"), kBob, QStringLiteral("BOB here"), 5).id;
    say(QStringLiteral("bob"), kBob, QStringLiteral("unrelated"), 1);
    SearchScreenModel m(engine, ctx, clock, opener);

    struct Case {
        const char* query;
        QStringList keys;
        bool nothing;
    };
    // The cases run in order on one model, so each also shows that the rows of the query before it
    // are gone.
    const Case cases[] = {
        {"", {}, false},
        {"   ", {}, false}, // blank: no rows and no "nothing matches"
        {" bOb ",
         {"search-thread-bob", "search-thread-team", "search-message-" + newer,
          "search-message-" + older},
         false},
        // An untitled group matches the English word whatever it is called on screen.
        {"group", {"search-thread-untitled"}, false},
        {"zebra", {}, true},
    };
    for (const Case& c : cases) {
        m.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(keys(m), c.keys) << c.query;
        EXPECT_EQ(m.showNothing(), c.nothing) << c.query;
    }
    // Relies on "zebra" being the last case, since the text names the query the model holds now.
    EXPECT_EQ(m.nothingText(), L10nContext::chatL10n(ctx).nothingMatches(QStringLiteral("zebra")));
}

TEST_F(SearchScreens, RowsNameTheThreadAndWordMessageResultsWithTheirDayNotYesterday) {
    direct(QStringLiteral("bob"), kBob);
    group(QStringLiteral("untitled"));
    // 24 * 60 = 1440 minutes puts the message exactly one day back, where a label could read
    // "yesterday". The result must carry some other, non-empty time.
    say(QStringLiteral("untitled"), kBob, QStringLiteral("yesterday's plan"), 24 * 60);
    SearchScreenModel m(engine, ctx, clock, opener);
    m.setQuery(QStringLiteral("plan"));
    ASSERT_EQ(m.rows().size(), 1);
    const SearchScreenModel::Row& r = m.rows().first();
    // The group has no title, so the localized word for a group stands in for it.
    EXPECT_EQ(r.title, L10nContext::chatL10n(ctx).group());
    EXPECT_TRUE(r.group);
    EXPECT_EQ(r.subtitle, QStringLiteral("yesterday's plan"));
    EXPECT_FALSE(r.time.isEmpty());
    EXPECT_NE(r.time, L10nContext::chatL10n(ctx).yesterday());

    // Finds Bob's direct thread alone: he sent the message in the group, but a sender's name is
    // not searched. A thread result leaves subtitle and time empty.
    m.setQuery(QStringLiteral("bob"));
    ASSERT_EQ(m.rows().size(), 1);
    EXPECT_EQ(m.rows().first().title, QStringLiteral("Bob"));
    EXPECT_TRUE(m.rows().first().subtitle.isEmpty());
    EXPECT_TRUE(m.rows().first().time.isEmpty());
}

// Bob's messages are 0, 2, ... 298 minutes old and Carol's 1, 3, ... 299, so the two threads
// interleave. The newest 200 are those aged 0 to 199, a hundred from each. Neither thread's name
// contains "hit", so all the rows counted are messages.
TEST_F(SearchScreens, OnlyTheNewest200MatchingMessagesOfAllThreadsTogetherShow) {
    direct(QStringLiteral("bob"), kBob);
    direct(QStringLiteral("carol"), kCarol);
    for (int i = 0; i < 150; ++i) {
        say(QStringLiteral("bob"), kBob, QStringLiteral("hit"), 2 * i);
        say(QStringLiteral("carol"), kCarol, QStringLiteral("hit"), 2 * i + 1);
    }
    // Added last but by far the oldest, so a limit that went by order of arrival would keep it.
    const QString oldest = say(QStringLiteral("bob"), kBob, QStringLiteral("hit"), 10'000).id;
    SearchScreenModel m(engine, ctx, clock, opener);
    m.setQuery(QStringLiteral("hit"));
    EXPECT_EQ(m.rows().size(), 200);
    EXPECT_FALSE(keys(m).contains("search-message-" + oldest));
}

TEST_F(SearchScreens, ATapReplacesTheSearchScreenByTheConversation) {
    direct(QStringLiteral("bob"), kBob);
    SearchScreenModel m(engine, ctx, clock, opener);
    m.setQuery(QStringLiteral("bob"));
    m.open(0);
    m.open(7); // out of range: nothing
    ASSERT_EQ(opener.shown.size(), 1);
    // The flag is true because the conversation takes the place of the search screen.
    EXPECT_EQ(opener.shown.first(), std::make_pair(QStringLiteral("bob"), true));
}

TEST_F(SearchScreens, ArchivedListsOnlyArchivedThreadsInEngineOrderWithPinsNotLifted) {
    direct(QStringLiteral("bob"), kBob);
    say(QStringLiteral("bob"), kBob, QStringLiteral("a"), 10);
    direct(QStringLiteral("carol"), kCarol);
    say(QStringLiteral("carol"), kCarol, QStringLiteral("b"), 5);
    // Never archived, so it must not appear in any of the lists below.
    direct(QStringLiteral("shown"), QStringLiteral("dave-account"));
    ArchivedModel m(engine, ctx, clock, &navigator);
    EXPECT_TRUE(m.rows().isEmpty()) << "only the help text without archived threads";
    EXPECT_EQ(m.help(), L10nContext::chatL10n(ctx).archivedHelp());

    // These writes go straight into the engine's data; the model built above follows them on
    // notify().
    engine.threadRef(QStringLiteral("bob")).archived = true;
    engine.threadRef(QStringLiteral("carol")).archived = true;
    engine.pinned = {QStringLiteral("bob")};
    engine.notify();
    // Carol's message is 5 minutes old and Bob's 10, so Carol comes first although Bob is pinned.
    EXPECT_EQ(ids(m), (QStringList{"carol", "bob"}));
    // The sheet is the chat list's, in its archived form.
    QStringList actions;
    for (const ChatAction& a : m.actionsFor(QStringLiteral("bob")))
        actions.append(a.key);
    EXPECT_EQ(actions, (QStringList{"chat-favorite", "chat-archive"}));
    // On an archived thread this action takes it out of the archive. The spin lets the action
    // finish before the list is read.
    m.runAction(QStringLiteral("bob"), QStringLiteral("chat-archive"));
    spin();
    EXPECT_EQ(ids(m), QStringList{"carol"});
    m.open(QStringLiteral("carol"));
    EXPECT_EQ(navigator.opened, QStringList{"carol"});
}

TEST_F(SearchScreens, RequestsShowTheirRowsHideAttachmentsAndSayWhenThereAreNone) {
    // Built before any request exists, so the same model is seen going from its empty text to a
    // row.
    RequestsModel m(engine, ctx, clock, &navigator);
    EXPECT_TRUE(m.showEmpty());
    EXPECT_EQ(m.emptyText(), L10nContext::chatL10n(ctx).noRequests());

    engine.addThread(fakeDirect(QStringLiteral("req"), kBob, kMe, kMe));
    ChatMessage& photo = say(QStringLiteral("req"), kBob, QString(), 1);
    photo.attachment = Attachment{};
    photo.attachment->mime = QStringLiteral("image/png");
    engine.notify();
    EXPECT_FALSE(m.showEmpty());
    EXPECT_TRUE(m.emptyText().isEmpty());
    ASSERT_EQ(ids(m), QStringList{"req"});
    // The photo has no text, and the preview says that an attachment is hidden instead of
    // describing it.
    EXPECT_EQ(m.rows().first().preview, L10nContext::chatL10n(ctx).requestAttachmentHidden());
}

} // namespace
