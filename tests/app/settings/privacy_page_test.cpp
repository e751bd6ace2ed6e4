/*
 * Tests the privacy page model, the findable tile and the people list against fake engine,
 * discover and account services. The privacy page works out its rows from the engine's current
 * values; opening a row fills a picker, and choose() or dismiss() closes it, with a choice going
 * on to the engine. Changes finish asynchronously, so tests wait before they look at what was
 * sent. The tile loads its state from the account and undoes a refused change. The people list
 * sorts the engine's ids by a cleaned name and removes or unblocks a person by id.
 */
#include "api/messaging_records.h"
#include "fake_settings_account.h"
#include "fake_settings_discover.h"
#include "fake_settings_engine.h"
#include "idle.h"
#include "kit/await.h"
#include "settings/privacy_page.h"

#include <gtest/gtest.h>

using std::chrono::seconds;

namespace {

// Takes plain texts for the levels, so a test can also pass one that the page doesn't know, such
// as "odd".
Reach reachOf(const char* messages, const char* calls, const char* groups, bool minor = false) {
    Reach r;
    r.messages = messages;
    r.calls = calls;
    r.groups = groups;
    r.minor = minor;
    return r;
}

// The page points into the fakes and its callbacks capture this, so page is declared last and goes
// first on destruction. opened records which callbacks ran and in what order.
struct Privacy {
    FakeSettingsEngine engine;
    FakeSettingsDiscover discover;
    FakeSettingsAccount account;
    QStringList said;
    QStringList opened;
    std::unique_ptr<PrivacyPageModel> page;

    explicit Privacy(bool withEngine = true) {
        PrivacyPageModel::Opens opens{[this] { opened << "contacts"; },
                                      [this] { opened << "blocked"; },
                                      [this] { opened << "rules"; }, [this] { opened << "ads"; }};
        page = std::make_unique<PrivacyPageModel>(
            withEngine ? &engine : nullptr, &discover, &account, nullptr, nullptr, nullptr,
            [this](const QString& text) { said << text; }, opens);
    }
    // The entries follow the rows: 0 is messages, 1 is calls and 2 is groups.
    QStringList values() const {
        QStringList out;
        for (const QVariant& row : page->reachRows())
            out << row.toMap().value("value").toString();
        return out;
    }
    QList<bool> active() const {
        QList<bool> out;
        for (const QVariant& row : page->reachRows())
            out << row.toMap().value("active").toBool();
        return out;
    }
    // These are the same keys that choose() takes.
    QStringList pickerKeys() const {
        QStringList out;
        for (const QVariant& row : page->pickerRows())
            out << row.toMap().value("key").toString();
        return out;
    }
};

} // namespace

TEST(PrivacyPage, WithoutAnEngineOnlyTheLoadFailedNoteShows) {
    Privacy p(false);
    EXPECT_FALSE(p.page->hasEngine());
    EXPECT_EQ(p.page->labels().value("loadFailed").toString(), "Couldn't load. Try again.");
    // No tile is offered, although the page was given an account.
    EXPECT_EQ(p.page->findable(), nullptr);
    // Without an engine the open calls do nothing: no picker appears and the contacts callback
    // isn't run.
    p.page->openTimer();
    p.page->openContacts();
    EXPECT_TRUE(p.page->picker().isEmpty());
    EXPECT_TRUE(p.opened.isEmpty());
}

TEST(PrivacyPage, ReachRowsReadTheirLevelsAndAMinorReadsContactsAndIsInert) {
    // While the reach is unknown, rows show an ellipsis and can't be opened. A level that a row
    // doesn't offer reads as contacts, the narrowest: calls set to "following" or "odd" both show
    // "My contacts". For a minor each row reads as contacts and is inert, even though the stored
    // levels say "everyone".
    struct Row {
        std::optional<Reach> reach;
        QStringList values;
        QList<bool> active;
        const char* note;
    } rows[] = {
        {std::nullopt, {"…", "…", "…"}, {false, false, false}, "reachHint"},
        {reachOf("everyone", "everyone", "everyone"),
         {"Everyone (as a request)", "Everyone", "Everyone"},
         {true, true, true},
         "reachHint"},
        {reachOf("following", "following", "contacts"),
         {"People I follow on Reels", "My contacts", "My contacts"},
         {true, true, true},
         "reachHint"},
        {reachOf("contacts", "odd", "contacts"),
         {"My contacts only", "My contacts", "My contacts"},
         {true, true, true},
         "reachHint"},
        {reachOf("everyone", "everyone", "everyone", true),
         {"My contacts only", "My contacts", "My contacts"},
         {false, false, false},
         "reachMinor"},
    };
    for (const Row& r : rows) {
        Privacy p;
        // Set after the page was built, which works because the rows are worked out when they are
        // read.
        p.engine.reachValue = r.reach;
        EXPECT_EQ(p.values(), r.values);
        EXPECT_EQ(p.active(), r.active);
        EXPECT_EQ(p.page->reachNote().startsWith("Under 18"), QString(r.note) == "reachMinor");
        p.page->openReach("messages");
        EXPECT_EQ(p.page->picker().isEmpty(), !r.active[0]) << "a picker only for an active row";
    }
}

TEST(PrivacyPage, TheReachPickerOffersTheRowsLevelsAndSendsOnlyAChange) {
    Privacy p;
    p.engine.reachValue = reachOf("everyone", "everyone", "contacts");
    p.page->openReach("messages");
    EXPECT_EQ(p.pickerKeys(), (QStringList{"reach-choice-everyone", "reach-choice-following",
                                           "reach-choice-contacts"}));
    EXPECT_EQ(p.page->pickerTitle(), "Messages");
    // Picking the level already set closes the picker without sending anything, as the check after
    // idle() confirms.
    p.page->choose("reach-choice-everyone");
    EXPECT_TRUE(p.page->picker().isEmpty());
    p.page->openReach("calls");
    EXPECT_EQ(p.pickerKeys(), (QStringList{"reach-choice-everyone", "reach-choice-contacts"}));
    p.page->dismiss();
    idle();
    EXPECT_TRUE(p.engine.reachSent.isEmpty()) << "the same level or a dismissal sends nothing";

    p.page->openReach("calls");
    // "following" is offered for messages but not for calls. A key that isn't in the open picker
    // is ignored and leaves it open.
    p.page->choose("reach-choice-following");
    EXPECT_FALSE(p.page->picker().isEmpty()) << "not a choice of the calls row";
    p.page->choose("reach-choice-contacts");
    ASSERT_TRUE(kit::eventually([&] { return p.engine.reachSent.size() == 1; }));
    // The whole record is sent, so the messages and groups levels must be carried over unchanged
    // beside the new calls level.
    EXPECT_EQ(p.engine.reachSent[0], reachOf("everyone", "contacts", "contacts"));
    idle();
    EXPECT_EQ(p.values()[1], "My contacts");
    EXPECT_TRUE(p.said.isEmpty());
}

TEST(PrivacyPage, AFailedReachChangeSaysSomethingWrongAndKeepsTheLevel) {
    Privacy p;
    p.engine.reachValue = reachOf("everyone", "everyone", "everyone");
    p.engine.failReach = true;
    p.page->openReach("groups");
    p.page->choose("reach-choice-contacts");
    ASSERT_TRUE(kit::eventually([&] { return !p.said.isEmpty(); }));
    EXPECT_EQ(p.said, QStringList{"Something went wrong. Try again."});
    // The row still reads the engine's level, which the failed change left alone.
    EXPECT_EQ(p.values()[2], "Everyone");
}

TEST(PrivacyPage, CountsUseTheirPluralFormsIncludingZero) {
    // Zero has a text of its own, and it differs between the two lists: "No one yet" for contacts,
    // "No one" for blocked.
    const struct {
        int count;
        const char* contacts;
        const char* blocked;
    } rows[] = {
        {0, "No one yet", "No one"}, {1, "1 person", "1 person"}, {5, "5 people", "5 people"}};
    for (const auto& r : rows) {
        Privacy p;
        for (int i = 0; i < r.count; ++i) {
            p.engine.contactIds << QString::number(i);
            p.engine.blockedIds << QString::number(i);
        }
        EXPECT_EQ(p.page->contactsSubtitle(), r.contacts);
        EXPECT_EQ(p.page->blockedSubtitle(), r.blocked);
    }
}

TEST(PrivacyPage, TheTimerPickerSendsEveryChoiceAndADismissalNothing) {
    Privacy p;
    // 604800 s is 7 × 86400, hence "7 days". The choice keys carry the same number of seconds.
    p.engine.timer = seconds(604800);
    EXPECT_EQ(p.page->timerSubtitle(), "7 days");
    p.page->openTimer();
    EXPECT_EQ(p.pickerKeys(), (QStringList{"timer-choice-off", "timer-choice-86400",
                                           "timer-choice-604800", "timer-choice-7776000"}));
    p.page->dismiss();
    idle();
    EXPECT_TRUE(p.engine.timersSent.isEmpty());
    EXPECT_EQ(p.engine.timer, seconds(604800));

    p.page->openTimer();
    p.page->choose("timer-choice-604800");
    ASSERT_TRUE(kit::eventually([&] { return p.engine.timersSent.size() == 1; }));
    // Unlike the reach picker, this one does not compare the choice with the current value.
    EXPECT_EQ(p.engine.timersSent[0], seconds(604800)) << "the same choice is still sent";
    p.page->openTimer();
    p.page->choose("timer-choice-off");
    ASSERT_TRUE(kit::eventually([&] { return p.engine.timersSent.size() == 2; }));
    // Off is sent as no value, not as zero seconds.
    EXPECT_EQ(p.engine.timersSent[1], std::nullopt);
    EXPECT_EQ(p.page->timerSubtitle(), "Off");
}

TEST(PrivacyPage, SwitchesWriteThroughTheEngineAndRowsOpenTheirPages) {
    Privacy p;
    int changes = 0;
    // The switches write asynchronously, so the test waits for one change signal per switch; more
    // than two are accepted.
    QObject::connect(p.page.get(), &PrivacyPageModel::changed, [&] { ++changes; });
    p.page->setReadReceipts(false);
    p.page->setTyping(false);
    ASSERT_TRUE(kit::eventually([&] { return changes >= 2; }));
    EXPECT_FALSE(p.page->readReceipts());
    EXPECT_FALSE(p.page->typing());
    p.page->openContacts();
    p.page->openBlocked();
    p.page->openCommunityRules();
    EXPECT_EQ(p.opened, (QStringList{"contacts", "blocked", "rules"}));
}

TEST(FindableTile, LoadsOnceAndARefusedChangeSetsTheOppositeOfTheRequest) {
    // If the state can't be loaded, the tile stays shown as on but disabled, so it can't be used
    // to change a value nobody knows.
    const struct {
        std::optional<bool> loaded;
        bool on;
        bool enabled;
    } loads[] = {{true, true, true}, {false, false, true}, {std::nullopt, true, false}};
    for (const auto& l : loads) {
        FakeSettingsAccount account;
        account.findableAnswer = l.loaded;
        FindableTileModel tile(&account, nullptr);
        // Before show() the tile is on and disabled, whatever the account will answer.
        EXPECT_TRUE(tile.on());
        EXPECT_FALSE(tile.enabled());
        tile.show();
        idle();
        EXPECT_EQ(tile.on(), l.on);
        EXPECT_EQ(tile.enabled(), l.enabled);
    }
    for (const bool fails : {false, true}) {
        FakeSettingsAccount account;
        account.failSetFindable = fails;
        FindableTileModel tile(&account, nullptr);
        tile.show();
        // The toggle must wait until the load is done.
        ASSERT_TRUE(kit::eventually([&] { return tile.loaded(); }));
        tile.toggle(false);
        EXPECT_FALSE(tile.on());
        ASSERT_TRUE(kit::eventually([&] { return account.findableDone == 1; }));
        // findableDone shows that the account has finished, not that the tile has handled the
        // result, so the loop gets a few more turns.
        idle(5);
        // The request was off. A refusal sets the opposite, on, while a success leaves it off, so
        // the expected state equals fails.
        EXPECT_EQ(tile.on(), fails);
    }
}

TEST(PeopleList, NamesSortWithoutIsolatesAndCaseAndEqualKeysKeepTheEngineOrder) {
    FakeSettingsEngine engine;
    engine.contactIds = {"e", "c", "a", "r", "b", "a2"};
    // "anna" and "Anna" give the same key, so a stays before a2 as in the engine's list. The name
    // of c is wrapped in invisible isolate characters; left in, they would sort it by U+2068 and
    // not by its first letter.
    engine.names = {{"a", "anna"},
                    {"b", "Bert"},
                    {"c", QString::fromUtf8("\u2068Carl\u2069")},
                    {"e", QString::fromUtf8("émile")},
                    {"r", QString::fromUtf8("رامي")},
                    {"a2", "Anna"}};
    PeopleListModel page(PeopleListModel::Kind::contacts, &engine, nullptr, {});
    QStringList ids;
    for (const QVariant& row : page.rows())
        ids << row.toMap().value("id").toString();
    EXPECT_EQ(ids, (QStringList{"a", "a2", "b", "c", "e", "r"}));
    // Direction marks are stripped as well as isolates, and case is folded, but the accent stays.
    EXPECT_EQ(nameSortKey(QString::fromUtf8("\u200e\u2066Zoë\u2069\u200f")),
              QString::fromUtf8("zoë"));
}

TEST(PeopleList, RemovalAndUnblockActAtOnceAndOnlyAFailedRemovalSaysSo) {
    const struct {
        PeopleListModel::Kind kind;
        bool fails;
        int said;
        int left;
    } rows[] = {
        {PeopleListModel::Kind::contacts, false, 0, 0},
        {PeopleListModel::Kind::contacts, true, 1, 1},
        {PeopleListModel::Kind::blocked, false, 0, 0},
        {PeopleListModel::Kind::blocked, true, 0, 1},
    };
    for (const auto& r : rows) {
        FakeSettingsEngine engine;
        engine.contactIds = {"carol"};
        engine.blockedIds = {"carol"};
        // Both failures are set together, since each kind of list uses just one of the two
        // actions.
        engine.failRemove = engine.failUnblock = r.fails;
        QStringList said;
        PeopleListModel page(r.kind, &engine, nullptr, [&](const QString& t) { said << t; });
        EXPECT_EQ(page.rows()[0].toMap().value("actionKey").toString(),
                  r.kind == PeopleListModel::Kind::contacts ? "contact-remove-carol"
                                                            : "unblock-carol");
        // A success removes the row. A failure keeps it for either kind, but only a failed contact
        // removal gives a message; a failed unblock is silent.
        page.act("carol");
        idle();
        EXPECT_EQ(page.rows().size(), r.left);
        EXPECT_EQ(said.size(), r.said);
    }
    // A new engine without contacts, so the list has no rows and its empty text applies.
    FakeSettingsEngine engine;
    PeopleListModel empty(PeopleListModel::Kind::contacts, &engine, nullptr, {});
    EXPECT_EQ(empty.emptyText(), "No contacts yet. Anyone you write to becomes a contact.");
}
