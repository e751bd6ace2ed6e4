/*
 * Drives the topics list, tile and editor models against a fake engine and checks what they show
 * and what they ask for. A test sets the chat up, builds a model for its id, and after changing
 * the chat through threadRef calls notify so that the model takes the change up. Navigation is
 * recorded as text in steps, and saves are recorded in engine.savedTopics. The editor's list
 * changes once a save succeeds, so a held or failed save leaves it as it was.
 */
#include "../screens/screen_fixture.h"
#include "chat/topics/topics_screens.h"
#include "kit/pulse.h"
#include "l10n/chat/chat_l10n.h"

#include <QTest>

namespace {

// Writes each navigation request down as one line of text, so a test can compare targets and order
// at once, and an empty list proves that nothing was opened.
struct Steps : TopicsNavigator {
    QStringList taken;
    void openGroupInfo(const QString& id) override { taken.append("info " + id); }
    void openTopic(const QString& id, const QString& topic) override {
        taken.append("topic " + id + " " + topic);
    }
    void openTopicsEditor(const QString& id) override { taken.append("editor " + id); }
};

class TopicScreens : public ScreenFixture {
protected:
    const ChatL10n& chat() { return L10nContext::chatL10n(ctx); }
    Steps steps;
    // Builds the general topic followed by t1 up to t(n-1), so topics(3) holds general, t1 and t2.
    // The general topic is there even for n below 1.
    static QList<GroupTopic> topics(int n) {
        QList<GroupTopic> out{{QStringLiteral("general"), QStringLiteral("General"), {}}};
        for (int i = 1; i < n; ++i)
            out.append({QStringLiteral("t%1").arg(i), QStringLiteral("Topic %1").arg(i), {}});
        return out;
    }
    QStringList ids(const QList<GroupTopic>& list) {
        QStringList out;
        for (const GroupTopic& t : list)
            out.append(t.id);
        return out;
    }
};

TEST_F(TopicScreens, ListShowsHeaderRowsPreviewsTimesAndBadges) {
    group(QStringLiteral("team")).topics = {
        {QStringLiteral("general"), QStringLiteral("General"), {}},
        {QStringLiteral("cats"), QStringLiteral("Cats"), QStringLiteral("🐱")},
        {QStringLiteral("dogs"), QStringLiteral("Dogs"), {}}};
    say(QStringLiteral("team"), kBob, QStringLiteral("hello"), 5, false);
    say(QStringLiteral("team"), kBob, QStringLiteral("again"), 4, false);
    // The topic is set on the message that say returns, before the model is built. Left unset,
    // "meow" would belong to the general row and change its preview.
    say(QStringLiteral("team"), kMe, QStringLiteral("meow"), 3).topic = QStringLiteral("cats");
    TopicsScreenModel model(engine, QStringLiteral("team"), ctx, clock, &steps);

    EXPECT_TRUE(model.exists());
    EXPECT_EQ(model.title(), chat().group()) << "an untitled group";
    EXPECT_EQ(model.members(), chat().membersCount(3));
    ASSERT_EQ(model.rows().size(), 3);
    const auto& general = model.rows()[0];
    EXPECT_EQ(general.key, QStringLiteral("topic-general"));
    // "again" is expected although its number, 4, is lower than the 5 given for "hello"; it is
    // also the one said second.
    EXPECT_EQ(general.preview, QStringLiteral("Bob: again"));
    EXPECT_FALSE(general.time.isEmpty());
    EXPECT_EQ(general.badge, QStringLiteral("2"));
    EXPECT_EQ(general.badgeLabel, chat().unreadCount(2));
    // The general topic has no icon of its own, so the row shows "#" and flags it as a
    // placeholder, while the cat icon is shown as a real one.
    EXPECT_EQ(general.icon.text, QStringLiteral("#"));
    EXPECT_TRUE(general.icon.placeholder);
    const auto& cats = model.rows()[1];
    EXPECT_EQ(cats.preview, chat().previewMine(QStringLiteral("meow")));
    EXPECT_TRUE(cats.badge.isEmpty());
    EXPECT_EQ(cats.icon.text, QStringLiteral("🐱"));
    EXPECT_FALSE(cats.icon.placeholder);
    EXPECT_EQ(model.rows()[2].preview, chat().topicEmpty());
    EXPECT_TRUE(model.rows()[2].time.isEmpty());

    model.open(QStringLiteral("cats"));
    model.openHeader();
    EXPECT_EQ(steps.taken, (QStringList{"topic team cats", "info team"}));

    // Writing through threadRef changes the engine's data only; notify is what makes the model
    // read it again. Dropping the last topic leaves general and cats, hence two rows.
    engine.threadRef(QStringLiteral("team")).title = QStringLiteral("Team");
    engine.threadRef(QStringLiteral("team")).topics.removeLast();
    engine.notify();
    EXPECT_EQ(model.title(), QStringLiteral("Team"));
    EXPECT_EQ(model.rows().size(), 2) << "rebuilt on the engine's change";
}

TEST_F(TopicScreens, ListOfAMissingChatIsAnEmptyPage) {
    TopicsScreenModel model(engine, QStringLiteral("gone"), ctx, clock, &steps);
    EXPECT_FALSE(model.exists());
    EXPECT_EQ(model.rowCount(), 0);
    // With no chat behind the model, both calls must return without reaching the navigator, even
    // for the usual general id.
    model.openHeader();
    model.open(QStringLiteral("general"));
    EXPECT_TRUE(steps.taken.isEmpty());
}

TEST_F(TopicScreens, TileIsForAdminsAndCountsTopics) {
    group(QStringLiteral("team"));
    TopicsTileModel tile(engine, QStringLiteral("team"), ctx, &steps);
    EXPECT_TRUE(tile.visible());
    EXPECT_EQ(tile.title(), chat().topics());
    EXPECT_EQ(tile.subtitle(), chat().topicsOffHint());
    engine.threadRef(QStringLiteral("team")).topics = topics(3);
    engine.notify();
    EXPECT_EQ(tile.subtitle(), chat().topicsCount(3));
    tile.open();
    EXPECT_EQ(steps.taken, QStringList{"editor team"});

    // The tile was visible for this user as admin, so the demotion is what hides it; the three
    // topics are still in place.
    engine.threadRef(QStringLiteral("team")).conversation.members[0].role = "member";
    engine.notify();
    EXPECT_FALSE(tile.visible()) << "not for a non-admin";
    // Hiding is not enough: open itself must refuse, so the count stays at the one step recorded
    // before the demotion.
    tile.open();
    EXPECT_EQ(steps.taken.size(), 1);

    TopicsTileModel none(engine, QStringLiteral("gone"), ctx, &steps);
    EXPECT_FALSE(none.visible());
}

// The tile's chevron points to the end side of the language.
TEST_F(TopicScreens, TileChevronPointsForwardInEitherDirection) {
    group(QStringLiteral("team"));
    TopicsTileModel tile(engine, QStringLiteral("team"), ctx, &steps);
    EXPECT_EQ(tile.chevron(), QStringLiteral("›"));
    // The language changes under a tile that already exists, so the chevron has to follow the
    // current locale and not the one at construction.
    scope->setFixedLocale(Locale(QStringLiteral("ar")));
    EXPECT_EQ(tile.chevron(), QStringLiteral("‹"));
}

TEST_F(TopicScreens, SwitchSavesTheGeneralTopicOrNoneAndIsOffWhileSaving) {
    group(QStringLiteral("team"));
    kit::Pulse gate;
    // Each save now waits on the gate, which keeps the editor busy long enough to look at it in
    // the middle of a save. The gate is a local held by reference, so the hold must be cleared
    // before the test ends.
    engine.holdTopics = [&gate]() -> QCoro::Task<void> { co_await gate.wait(); };
    TopicsEditorModel editor(engine, QStringLiteral("team"), ctx);
    EXPECT_FALSE(editor.useTopics());
    EXPECT_FALSE(editor.showList());
    EXPECT_TRUE(editor.switchEnabled());

    editor.setUseTopics(true);
    EXPECT_TRUE(editor.busy());
    EXPECT_FALSE(editor.switchEnabled());
    EXPECT_FALSE(editor.useTopics()) << "the list changes once saved";
    // This second request arrives while the first still waits at the gate. It must be dropped, not
    // queued, so the engine sees one call.
    editor.setUseTopics(true);
    EXPECT_EQ(engine.calls.count(QStringLiteral("topics team 1")), 1) << "one save at a time";
    gate.fire();
    // Runs the event loop until the released save has finished; the saved list is read only after
    // that. The size assertions that follow guard the indexing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.busy(); }));
    ASSERT_EQ(engine.savedTopics.size(), 1);
    ASSERT_EQ(engine.savedTopics[0].size(), 1);
    EXPECT_EQ(engine.savedTopics[0][0].id, QStringLiteral("general"));
    EXPECT_EQ(engine.savedTopics[0][0].title, chat().generalTopic());
    EXPECT_TRUE(engine.savedTopics[0][0].icon.isEmpty());
    EXPECT_TRUE(editor.useTopics());
    EXPECT_TRUE(editor.showList());

    // Without the hold the next save finishes within the call, so its result can be checked on the
    // next line with no waiting. Switching off saves an empty list, which clears the topics in the
    // engine too.
    engine.holdTopics = {};
    editor.setUseTopics(false);
    EXPECT_TRUE(editor.topics().isEmpty());
    EXPECT_TRUE(engine.thread(QStringLiteral("team"))->topics.isEmpty());
}

TEST_F(TopicScreens, RowsKeepTheGeneralTopicFirstAndDeleteOthers) {
    group(QStringLiteral("team")).topics = topics(3);
    TopicsEditorModel editor(engine, QStringLiteral("team"), ctx);
    ASSERT_EQ(editor.rowCount(), 3);
    const auto at = [&](int row, int role) { return editor.data(editor.index(row), role); };
    EXPECT_EQ(at(0, TopicsEditorModel::KeyRole).toString(), QStringLiteral("edit-topic-general"));
    EXPECT_EQ(at(0, TopicsEditorModel::SubtitleRole).toString(), chat().firstTopicHint());
    EXPECT_FALSE(at(0, TopicsEditorModel::DeletableRole).toBool());
    EXPECT_TRUE(at(1, TopicsEditorModel::SubtitleRole).toString().isEmpty());
    EXPECT_TRUE(at(1, TopicsEditorModel::DeletableRole).toBool());

    // The guard sits in remove as well as in DeletableRole, so a call that bypasses the row's
    // delete button still saves nothing.
    editor.remove(QStringLiteral("general"));
    EXPECT_TRUE(engine.savedTopics.isEmpty()) << "the general topic has no delete";
    editor.remove(QStringLiteral("t1"));
    EXPECT_EQ(ids(editor.topics()), (QStringList{"general", "t2"}));
}

TEST_F(TopicScreens, FailedSaveShowsTheErrorAndKeepsTheList) {
    // Each case makes the save fail in its own way; the outcome for the user must be the same
    // generic error and an unchanged list.
    struct Case {
        const char* name;
        std::function<void(FakeChatScreenEngine&)> arrange;
    };
    const std::vector<Case> cases = {
        {"server refusal",
         [](FakeChatScreenEngine& e) {
             e.failNextTopics = [] { throw std::runtime_error("refused"); };
         }},
        {"not an admin",
         [](FakeChatScreenEngine& e) {
             e.threadRef(QStringLiteral("team")).conversation.members[0].role = "member";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chat is set up before arrange runs, because the second case edits a member of that
        // chat. A new editor per case starts without the previous snack.
        group(QStringLiteral("team")).topics = topics(2);
        c.arrange(engine);
        TopicsEditorModel editor(engine, QStringLiteral("team"), ctx);
        editor.remove(QStringLiteral("t1"));
        EXPECT_FALSE(editor.busy());
        EXPECT_EQ(editor.snack(), chat().errorGeneric());
        EXPECT_EQ(ids(editor.topics()), (QStringList{"general", "t1"}));
        editor.clearSnack();
        EXPECT_TRUE(editor.snack().isEmpty());
    }
}

TEST_F(TopicScreens, DialogAddsEditsAndRefuses) {
    group(QStringLiteral("team")).topics = topics(2);
    TopicsEditorModel editor(engine, QStringLiteral("team"), ctx);
    EXPECT_TRUE(editor.addEnabled());

    editor.add();
    TopicDialogModel* d = editor.topicDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title(), chat().newTopic());
    EXPECT_EQ(d->iconLabel(), chat().topicIcon());
    EXPECT_EQ(d->nameLabel(), chat().topicName());
    // The limits are what the dialog reports for its fields. finish still has to cope with longer
    // text, as the nine-character icon below shows.
    EXPECT_EQ(d->iconLimit(), 2);
    EXPECT_EQ(d->nameLimit(), 40);
    EXPECT_EQ(d->cancelText(), chat().cancel());
    EXPECT_EQ(d->saveText(), chat().save());
    EXPECT_TRUE(d->name().isEmpty());
    d->finish(true, QStringLiteral("123456789"), QStringLiteral("  Cats "));
    // Finishing closes the dialog, so d must not be used again until edit provides a new one.
    EXPECT_EQ(editor.topicDialog(), nullptr);
    ASSERT_EQ(editor.topics().size(), 3);
    EXPECT_EQ(editor.topics()[2].title, QStringLiteral("Cats"));
    EXPECT_TRUE(editor.topics()[2].icon.isEmpty()) << "an icon over 8 is dropped";
    EXPECT_EQ(editor.topics()[2].id.size(), 8);

    // The count is taken after the first add, so the blank name and the cancel are measured
    // against it. Both must close the dialog all the same.
    const int saves = int(engine.savedTopics.size());
    editor.add();
    editor.topicDialog()->finish(true, QStringLiteral("🐶"), QStringLiteral("   "));
    editor.add();
    editor.topicDialog()->finish(false, QStringLiteral("🐶"), QStringLiteral("Dogs"));
    EXPECT_EQ(engine.savedTopics.size(), saves) << "an empty name or a cancel saves nothing";
    EXPECT_EQ(editor.topicDialog(), nullptr);

    editor.edit(QStringLiteral("t1"));
    d = editor.topicDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title(), chat().editTopic());
    EXPECT_EQ(d->name(), QStringLiteral("Topic 1"));
    d->finish(true, QStringLiteral("🐶"), QStringLiteral("Dogs"));
    // The third id is generated, so it is read back from the list itself. What this proves is that
    // t1 kept its id and its place and that the edit added no row.
    EXPECT_EQ(ids(editor.topics()), (QStringList{"general", "t1", editor.topics()[2].id}));
    EXPECT_EQ(editor.topics()[1].title, QStringLiteral("Dogs"));
    EXPECT_EQ(editor.topics()[1].icon, QStringLiteral("🐶"));
}

TEST_F(TopicScreens, NoNewTopicAtThirty) {
    // General plus t1 to t29 makes exactly thirty, the first count at which adding is refused.
    group(QStringLiteral("team")).topics = topics(30);
    TopicsEditorModel editor(engine, QStringLiteral("team"), ctx);
    // The add button stays in view but disabled, and add refuses by itself too, so no dialog
    // opens.
    EXPECT_TRUE(editor.showAdd());
    EXPECT_FALSE(editor.addEnabled());
    editor.add();
    EXPECT_EQ(editor.topicDialog(), nullptr);
}

} // namespace
