/*
 * Runs the chat list's view model against a fake engine and a hand-driven clock, and checks what a
 * user would read off it: rows, chips, tiles, empty texts, action sheets and snacks. A test fills
 * the engine with threads and messages, builds a ChatListModel on it, then reads the model back. A
 * test that edits the engine's data directly while a model lives calls engine.notify() before it
 * reads the model again. Most expected texts are literal English, so they rely on the fixture
 * starting in that language.
 */
#include "chat/chat_list_model.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"

#include <QCoreApplication>

namespace {

class ChatList : public ScreenFixture {
protected:
    // Gives the ids in display order, so one list comparison checks both which threads show and
    // how they are sorted.
    QStringList ids(const ChatListModel& m) {
        QStringList out;
        for (const ChatRow& r : m.rows())
            out.append(r.id);
        return out;
    }
    // The result refers to the chip met in the loop, not to a copy, so callers look it up again
    // after each change to the model. An unknown key throws, which gtest reports as a failed test.
    const ChatChip& chip(const ChatListModel& m, const QString& key) {
        for (const ChatChip& c : m.chips()) {
            if (c.key == key)
                return c;
        }
        throw std::runtime_error("no chip");
    }
};

TEST_F(ChatList, FilterFolderPinAndArchiveDecideWhichRowsShowAndInWhatOrder) {
    direct(QStringLiteral("bob"), kBob);
    // The number is the message's age in minutes, and the trailing false leaves it unread. That is
    // why bob is the row the unread chip finds.
    say(QStringLiteral("bob"), kBob, QStringLiteral("hi"), 30, false);
    group(QStringLiteral("team"), QStringLiteral("Team"));
    say(QStringLiteral("team"), kCarol, QStringLiteral("yo"), 20);
    direct(QStringLiteral("carol"), kCarol);
    say(QStringLiteral("carol"), kCarol, QStringLiteral("newest"), 1);
    direct(QStringLiteral("old"), QStringLiteral("dave-account"));
    say(QStringLiteral("old"), QStringLiteral("dave-account"), QStringLiteral("a"), 90, false);
    // Archiving outweighs everything else set for this thread: it is unread, pinned first and in
    // folder f1, yet it is in none of the expected lists.
    engine.threadRef(QStringLiteral("old")).archived = true;
    engine.favourites = {QStringLiteral("team")};
    // Carol has the newest message, one minute old, and still comes last under the all chip,
    // because an unpinned row follows the pinned ones whatever its age.
    engine.pinned = {QStringLiteral("old"), QStringLiteral("team"), QStringLiteral("bob")};
    engine.folderList = {{QStringLiteral("f1"),
                          QStringLiteral("Work"),
                          {QStringLiteral("carol"), QStringLiteral("old")}}};

    struct Case {
        const char* chip;
        QStringList rows;
    };
    // Pinned first in pin order (the archived pinned one never shows), then newest first.
    const Case cases[] = {
        {"filter-chip-all", {"team", "bob", "carol"}},
        {"filter-chip-unread", {"bob"}},
        {"filter-chip-favorites", {"team"}},
        {"filter-chip-groups", {"team"}},
        {"folder-chip-f1", {"carol"}},
    };
    // One model serves the whole table, so each tap has to replace the selection before it. The
    // folder is tapped straight after the groups filter and still shows carol, a direct chat, so a
    // folder's rows are not narrowed by the filter.
    ChatListModel m(engine, ctx, clock);
    for (const Case& c : cases) {
        m.tapChip(QString::fromLatin1(c.chip));
        EXPECT_EQ(ids(m), c.rows) << c.chip;
    }
}

// A folder is selected over the filter, not in place of it. While f1 is selected the read thread
// carol shows and the unread chip is drawn unselected, but the model still remembers unread. Once
// the folder is gone that filter decides again, and the rows go from carol to bob without a tap.
TEST_F(ChatList, FolderChipKeepsTheFilterAndADeletedFolderFallsBackToIt) {
    direct(QStringLiteral("bob"), kBob);
    say(QStringLiteral("bob"), kBob, QStringLiteral("hi"), 3, false);
    direct(QStringLiteral("carol"), kCarol);
    say(QStringLiteral("carol"), kCarol, QStringLiteral("hi"), 2);
    engine.folderList = {{QStringLiteral("f1"), QStringLiteral("Work"), {QStringLiteral("carol")}}};
    ChatListModel m(engine, ctx, clock);
    m.tapChip(QStringLiteral("filter-chip-unread"));
    m.tapChip(QStringLiteral("folder-chip-f1"));
    EXPECT_EQ(ids(m), QStringList{"carol"});
    EXPECT_FALSE(chip(m, QStringLiteral("filter-chip-unread")).selected);
    EXPECT_TRUE(chip(m, QStringLiteral("folder-chip-f1")).selected);
    // The model hears of the removed folder through notify(), and has to drop its own folder id
    // then, or the list would stay on a folder that no longer exists.
    engine.folderList.clear();
    engine.notify();
    EXPECT_FALSE(m.folderId());
    EXPECT_EQ(ids(m), QStringList{"bob"}) << "the remembered unread filter applies again";
    EXPECT_TRUE(chip(m, QStringLiteral("filter-chip-unread")).selected);
}

// Archived threads count nowhere: bob and g1 make Unread 2, g1 and g2 make Groups 2, and g3 adds
// to neither although it is an unread group. The favourites chip is selected and matches no
// thread, which shows that the counts come from the threads and not from the rows on screen.
TEST_F(ChatList, ChipCountsCoverAllVisibleThreadsWhateverIsSelected) {
    direct(QStringLiteral("bob"), kBob);
    say(QStringLiteral("bob"), kBob, QStringLiteral("x"), 1, false);
    group(QStringLiteral("g1"));
    say(QStringLiteral("g1"), kBob, QStringLiteral("x"), 1, false);
    group(QStringLiteral("g2"));
    group(QStringLiteral("g3")).archived = true;
    say(QStringLiteral("g3"), kBob, QStringLiteral("x"), 1, false);
    ChatListModel m(engine, ctx, clock);
    m.tapChip(QStringLiteral("filter-chip-favorites"));
    struct Case {
        const char* key;
        int count;
        const char* name;
    };
    // A count of 0 leaves the number out of the accessible name. The all chip stays at 0 even with
    // three threads visible, so it reads plainly as All.
    const Case cases[] = {{"filter-chip-all", 0, "All"},
                          {"filter-chip-unread", 2, "Unread 2"},
                          {"filter-chip-favorites", 0, "Favourites"},
                          {"filter-chip-groups", 2, "Groups 2"}};
    for (const Case& c : cases) {
        const ChatChip& ch = chip(m, QString::fromLatin1(c.key));
        EXPECT_EQ(ch.count, c.count) << c.key;
        EXPECT_EQ(ch.accessibleName, QString::fromLatin1(c.name)) << c.key;
    }
    EXPECT_TRUE(chip(m, QStringLiteral("filter-chip-favorites")).selected);
}

// The cases sit on both sides of the cap: 99 is written out, 100 turns into 99+, and the label
// keeps the exact number, so 250 reads as 250 unread.
TEST_F(ChatList, BadgeShowsDigitsBelowOneHundredAndTheExactCountToScreenReaders) {
    struct Case {
        int unread;
        const char* badge;
        const char* label;
    };
    const Case cases[] = {{1, "1", "1 unread"},
                          {99, "99", "99 unread"},
                          {100, "99+", "100 unread"},
                          {250, "99+", "250 unread"}};
    for (const Case& c : cases) {
        // Each case gets its own engine, so a case's count starts from nothing and does not
        // include messages left by the one before.
        FakeChatScreenEngine e(kMe, clock);
        e.addThread(fakeDirect(QStringLiteral("bob"), kMe, kBob));
        for (int i = 0; i < c.unread; ++i) {
            ChatMessage msg;
            // The ids run from m0 upwards within the case, so the messages are distinct and can be
            // counted one by one.
            msg.id = kBob + QStringLiteral("/m%1").arg(i);
            msg.conversationId = QStringLiteral("bob");
            msg.sender = kBob;
            msg.sentAt = clock.now();
            msg.seen = false;
            e.addMessage(msg);
        }
        ChatListModel m(e, ctx, clock);
        // The checks below index the first row, so the test has to stop here if there is none.
        ASSERT_EQ(m.rows().size(), 1);
        EXPECT_EQ(m.rows()[0].badge, QString::fromLatin1(c.badge)) << c.unread;
        EXPECT_EQ(m.rows()[0].badgeLabel, QString::fromLatin1(c.label)) << c.unread;
        EXPECT_TRUE(m.rows()[0].timeStrong);
    }
}

TEST_F(ChatList, PreviewRulesApplyInOrder) {
    // Typing beats setting up, which beats no message, which beats the hidden attachment.
    direct(QStringLiteral("typing-waiting"), kBob, ThreadState::waitingForWelcome);
    // This thread is also waiting for its welcome, so two rules match and the typing text has to
    // win.
    engine.typing(QStringLiteral("typing-waiting"), kBob);
    direct(QStringLiteral("waiting"), kCarol, ThreadState::waitingForWelcome);
    // With a message present, the preview would be this text if the setting-up rule did not come
    // before it.
    say(QStringLiteral("waiting"), kCarol, QStringLiteral("x"));
    direct(QStringLiteral("empty"), QStringLiteral("dave-account"));
    // The request is addressed to the own account, which makes it an incoming one. It therefore
    // has no row, whatever its photo would have given as a preview.
    engine.addThread(fakeDirect(QStringLiteral("req"), QStringLiteral("erin-account"), kMe, kMe));
    ChatMessage& photo = say(QStringLiteral("req"), QStringLiteral("erin-account"), QString());
    photo.attachment = Attachment{};
    photo.attachment->mime = QStringLiteral("image/png");
    direct(QStringLiteral("mine"), QStringLiteral("fay-account"));
    say(QStringLiteral("mine"), kMe, QStringLiteral("see you"));
    group(QStringLiteral("grp"));
    say(QStringLiteral("grp"), kBob, QStringLiteral("lunch?"));
    direct(QStringLiteral("theirs"), QStringLiteral("gus-account"));
    say(QStringLiteral("theirs"), QStringLiteral("gus-account"), QStringLiteral("hello"));
    group(QStringLiteral("sys"));
    // For a system line the notice code and its arguments make the text, so the words stored here
    // must not appear. The argument holds an account id, which the preview turns into the name
    // Bob.
    ChatMessage& n = say(QStringLiteral("sys"), kBob, QStringLiteral("stored"));
    n.system = true;
    n.notice = QStringLiteral("calls_on");
    n.noticeArgs = {{QStringLiteral("by"), kBob}};

    ChatListModel m(engine, ctx, clock);
    // Rows are looked up by id because this test is about their content, not their order.
    QHash<QString, ChatRow> byId;
    for (const ChatRow& r : m.rows())
        byId.insert(r.id, r);
    struct Case {
        const char* id;
        const char* preview;
        bool accent;
    };
    const Case cases[] = {
        {"typing-waiting", "typing…", true},
        {"waiting", "Setting up encryption…", false},
        {"empty", "No messages yet", false},
        {"mine", "You: see you", false},
        {"grp", "Bob: lunch?", false},
        {"theirs", "hello", false},
        {"sys", "Bob allowed calls in this chat.", false},
    };
    for (const Case& c : cases) {
        // An id without a row yields a default ChatRow, whose empty preview matches none of the
        // expected texts, so a missing row fails here too.
        const ChatRow r = byId.value(QString::fromLatin1(c.id));
        EXPECT_EQ(r.preview, QString::fromUtf8(c.preview)) << c.id;
        EXPECT_EQ(r.previewAccent, c.accent) << c.id;
    }
    EXPECT_FALSE(byId.contains(QStringLiteral("req"))) << "incoming requests live in their list";
    EXPECT_TRUE(byId.value(QStringLiteral("empty")).time.isEmpty());
    EXPECT_EQ(byId.value(QStringLiteral("grp")).title, QStringLiteral("Group"));
}

// The list lives as long as the tab, so a change of the app's language rewords what it shows.
TEST_F(ChatList, AChangeOfLanguageRewordsTheRowsChipsAndTexts) {
    direct(QStringLiteral("empty"), kBob);
    ChatListModel m(engine, ctx, clock);
    ASSERT_EQ(m.rows().value(0).preview, QStringLiteral("No messages yet"));
    int changes = 0;
    QObject::connect(&m, &ChatListModel::changed, [&] { ++changes; });

    scope->setFixedLocale(Locale(QStringLiteral("sv")));
    // The change has to be announced, or a view bound to the model would keep the old words until
    // something else happened. More than one signal is accepted, since the number of rebuilds is
    // not part of the rule.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(m.rows().value(0).preview, QStringLiteral("Inga meddelanden än"));
    EXPECT_EQ(chip(m, QStringLiteral("filter-chip-all")).label, QStringLiteral("Alla"));
    // Compared with the context's current texts instead of a literal, so this holds for whatever
    // the Swedish wording is.
    EXPECT_EQ(m.searchHint(), L10nContext::chatL10n(ctx).searchHint());
}

TEST_F(ChatList, RequestsTileCountsIncomingRequestsThatTheListLeavesOut) {
    engine.addThread(fakeDirect(QStringLiteral("req"), kBob, kMe, kMe));
    ChatMessage& photo = say(QStringLiteral("req"), kBob, QString());
    // The message has no text, so once the thread has a row its preview comes from the attachment:
    // image/png is worded as Photo.
    photo.attachment = Attachment{};
    photo.attachment->mime = QStringLiteral("image/png");
    ChatListModel m(engine, ctx, clock);
    EXPECT_TRUE(m.showRequestsTile());
    EXPECT_EQ(m.requestsText(), QStringLiteral("Requests (1)"));
    // With requestTo no longer naming the own account the thread stops being an incoming request,
    // so it leaves the tile's count and becomes a normal row.
    engine.threadRef(QStringLiteral("req")).conversation.requestTo = kBob; // answered elsewhere
    engine.notify();
    ASSERT_EQ(m.rows().size(), 1);
    EXPECT_EQ(m.rows()[0].preview, QStringLiteral("Photo"));
}

// The chevron points the way the list opens in each direction, also after the language changed.
TEST_F(ChatList, RequestsChevronPointsToTheEndSideOfTheLanguage) {
    // The same model lives through the whole table. Arabic, Sorani and Urdu are written right to
    // left and give ‹, and Swedish between them checks the way back, so a chevron remembered from
    // the language before would fail.
    ChatListModel m(engine, ctx, clock);
    const struct {
        const char* language;
        const char* chevron;
    } cases[] = {{"en", "›"}, {"ar", "‹"}, {"ckb", "‹"}, {"sv", "›"}, {"ur", "‹"}};
    for (const auto& c : cases) {
        scope->setFixedLocale(Locale(QString::fromLatin1(c.language)));
        EXPECT_EQ(m.requestsChevron(), QString::fromUtf8(c.chevron)) << c.language;
    }
}

TEST_F(ChatList, EmptyTextsAndTheArchivedTile) {
    {
        // The block ends this model before the engine's threads change, so each stage of the test
        // reads a newly built one.
        ChatListModel m(engine, ctx, clock);
        EXPECT_EQ(m.emptyText(),
                  QStringLiteral("No conversations yet. Start one with the button below."));
        EXPECT_FALSE(m.showChips());
        EXPECT_FALSE(m.showRequestsTile());
    }
    // An account whose threads are all archived gets the same empty text as one with no threads;
    // the archived tile is what differs.
    direct(QStringLiteral("a"), kBob).archived = true;
    {
        ChatListModel m(engine, ctx, clock);
        EXPECT_FALSE(m.showChips()) << "all archived: no chip row";
        EXPECT_TRUE(m.showArchivedTile());
        EXPECT_EQ(m.archivedCount(), 1);
        EXPECT_EQ(m.emptyText(),
                  QStringLiteral("No conversations yet. Start one with the button below."));
    }
    direct(QStringLiteral("b"), kCarol);
    // The folder holds just the archived thread, so it counts as empty on screen although its id
    // list is not.
    engine.folderList = {{QStringLiteral("f"), QStringLiteral("Work"), {QStringLiteral("a")}}};
    ChatListModel m(engine, ctx, clock);
    EXPECT_TRUE(m.showChips());
    // Thread b has no messages and so nothing unread, which leaves this filter without rows.
    m.tapChip(QStringLiteral("filter-chip-unread"));
    EXPECT_EQ(m.emptyText(), QStringLiteral("Nothing here."));
    EXPECT_FALSE(m.showArchivedTile()) << "only under the all filter";
    m.tapChip(QStringLiteral("folder-chip-f"));
    EXPECT_EQ(m.emptyText(), QStringLiteral("No chats in this folder yet."));
    EXPECT_FALSE(m.showArchivedTile()) << "not while a folder is selected";
    m.tapChip(QStringLiteral("filter-chip-all"));
    EXPECT_TRUE(m.showArchivedTile());
    EXPECT_TRUE(m.emptyText().isEmpty());
}

// The pin and folder entries are missing for an archived thread and for a request still waiting
// for the other side, while the favourite and archive entries stay. The wording names what a tap
// would do next, so a pinned chat offers Unpin chat.
TEST_F(ChatList, ActionSheetRowsFollowTheThreadsState) {
    direct(QStringLiteral("plain"), kBob);
    direct(QStringLiteral("fav-pinned"), kCarol);
    engine.favourites = {QStringLiteral("fav-pinned")};
    engine.pinned = {QStringLiteral("fav-pinned")};
    direct(QStringLiteral("archived"), QStringLiteral("dave-account")).archived = true;
    engine.addThread(fakeDirect(QStringLiteral("outgoing"), kMe, QStringLiteral("erin-account"),
                                QStringLiteral("erin-account")));
    ChatListModel m(engine, ctx, clock);
    // Key and wording are joined into one string per entry, so a single comparison also fixes the
    // order of the sheet.
    const auto sheet = [&](const char* id) {
        QStringList out;
        for (const ChatAction& a : m.actionsFor(QString::fromLatin1(id)))
            out.append(a.key + QLatin1Char('=') + a.text);
        return out;
    };
    EXPECT_EQ(sheet("plain"),
              (QStringList{"chat-favorite=Add to favourites", "chat-pin=Pin chat",
                           "chat-add-to-folder=Add to folder", "chat-archive=Archive"}));
    EXPECT_EQ(sheet("fav-pinned"),
              (QStringList{"chat-favorite=Remove from favourites", "chat-pin=Unpin chat",
                           "chat-add-to-folder=Add to folder", "chat-archive=Archive"}));
    EXPECT_EQ(sheet("archived"),
              (QStringList{"chat-favorite=Add to favourites", "chat-archive=Move back to Chats"}));
    EXPECT_EQ(sheet("outgoing"),
              (QStringList{"chat-favorite=Add to favourites", "chat-archive=Archive"}));

    // The event loop does not run between these actions and the checks below, so their calls and
    // the new row order have to be there as soon as runAction returns.
    m.runAction(QStringLiteral("plain"), QStringLiteral("chat-favorite"));
    m.runAction(QStringLiteral("plain"), QStringLiteral("chat-pin"));
    m.runAction(QStringLiteral("archived"), QStringLiteral("chat-archive"));
    // The trailing digit is the state asked for: 1 makes plain a favourite, 0 takes the archived
    // thread out of the archive.
    EXPECT_EQ(engine.calls.mid(0, 3),
              (QStringList{"favorite plain 1", "pin plain", "archive archived 0"}));
    EXPECT_EQ(m.rows().first().id, QStringLiteral("fav-pinned"));
    EXPECT_EQ(m.rows()[1].id, QStringLiteral("plain")) << "pinned second, in pin order";
}

TEST_F(ChatList, OneReadingOfTheClockServesEveryRowOfABuild) {
    // Row times depend on the local day, so the zone is fixed to keep midnight in the same place
    // on every machine.
    kit::ScopedEnv tz("TZ", "UTC");
    clock.advance(std::chrono::hours(12));
    direct(QStringLiteral("a"), kBob);
    // A message 24 hours and 5 minutes old is from yesterday only if it is at least five past
    // midnight now. At 14:00 it was sent at 13:55 the day before; at 00:02 it would be 23:57 two
    // days back.
    say(QStringLiteral("a"), kBob, QStringLiteral("x"), 24 * 60 + 5);
    direct(QStringLiteral("b"), kCarol);
    say(QStringLiteral("b"), kCarol, QStringLiteral("x"), 0);
    ChatListModel m(engine, ctx, clock);
    ASSERT_EQ(m.rows().size(), 2);
    EXPECT_EQ(m.rows()[1].time, QStringLiteral("Yesterday"));
    // The newest message was sent just now, so its row shows a time of day, five characters as in
    // 09:30. The length is checked and not the digits.
    EXPECT_EQ(m.rows()[0].time.size(), 5) << m.rows()[0].time.toStdString();
}

} // namespace

namespace {

TEST_F(ChatList, AFailedRowActionSaysSoAndChangesNothing) {
    direct(QStringLiteral("a"), kBob);
    ChatListModel m(engine, ctx, clock);
    // An id the engine does not know ends the action silently: nothing was tried, so there is no
    // failure to tell.
    m.runAction(QStringLiteral("missing"), QStringLiteral("chat-archive"));
    EXPECT_TRUE(m.snack().isEmpty()) << "no thread, no action";
    engine.failNextAction = [] { throw std::runtime_error("offline"); };
    m.runAction(QStringLiteral("a"), QStringLiteral("chat-favorite"));
    // The loop is run so that a failure handled after runAction returned has reached the snack
    // before it is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(m.snack(), QStringLiteral("Couldn't do that. Check your connection."));
    EXPECT_FALSE(engine.isFavorite(QStringLiteral("a")));
}

} // namespace

TEST_F(ChatList, AMutedMarkGoesByItselfWhenTheMuteEnds) {
    direct(QStringLiteral("dm"), kBob);
    direct(QStringLiteral("other"), kCarol);
    // The mute ends are whole seconds while the clock counts microseconds, hence the division.
    const int64_t now = clock.now().micros / 1'000'000;
    engine.muteEnds.insert(QStringLiteral("dm"), now + 60);
    engine.muteEnds.insert(QStringLiteral("other"), now + 600);
    ChatListModel m(engine, ctx, clock);
    m.watchMuteEnds(clock, clock);
    // A thread without a row reads as not muted, so the checks for true also show that the row is
    // there.
    const auto muted = [&m](const QString& id) {
        for (const ChatRow& r : m.rows()) {
            if (r.id == id)
                return r.muted;
        }
        return false;
    };
    EXPECT_TRUE(muted(QStringLiteral("dm")));
    EXPECT_EQ(clock.pendingDelays(),
              (std::vector<std::chrono::microseconds>{std::chrono::seconds(60)}))
        << "one sleep, to the earliest end";
    // The clock stops exactly on the end, and the mark must already be gone then: a mute does not
    // last through its final second.
    clock.advance(std::chrono::seconds(60));
    spin();
    EXPECT_FALSE(muted(QStringLiteral("dm")));
    EXPECT_TRUE(muted(QStringLiteral("other")));
    // After the first end the model sleeps again for the next one: 600 seconds from the start,
    // less the 60 that passed, leaves 540.
    EXPECT_EQ(clock.pendingDelays(),
              (std::vector<std::chrono::microseconds>{std::chrono::seconds(540)}));
}
