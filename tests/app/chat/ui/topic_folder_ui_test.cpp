// The topic and folder screens in a real window: reached through the chats tab where the tab
// leads to them, loaded on their own otherwise. With VARNOK_SHOTS_DIR set, each screen is also
// saved there as a picture to look at.
#include "../screens/screen_fixture.h"
#include "chat/chat_qml.h"
#include "chat/chat_tab.h"
#include "chat/folders/folder_screens.h"
#include "chat/frame_clock.h"
#include "chat/topics/topics_screens.h"
#include "contacts/group_info_model.h"
#include "kit/qml_harness.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/plus/plus_l10n.h"
#include "theme/theme_types.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// The tests seed the fixture's engine, drive a real window with clicks and keys, and then read
// both the window and the engine back. Pages open and close over time, so a click is followed by a
// wait on an item of the new page, and usually by settle(), before the next step.
class TopicFolderUi : public ScreenFixture {
protected:
    void SetUp() override {
        // The QML types have to be registered before a harness loads a page that uses them, so
        // this runs ahead of the test bodies.
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        engine.mismatches = QStringList{};
    }
    // Handed by pointer to each ChatTab. As a fixture member it outlives the tab, which is a local
    // of the test body.
    ManualFrameClock frames;

    // Without the variable nothing is written, so a normal run leaves no files. The results of
    // mkpath and save are not looked at: a picture that cannot be written does not fail the test.
    static void shot(const kit::QmlHarness& ui, const QString& name) {
        const QString dir = qEnvironmentVariable("VARNOK_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        ui.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The exact comparison matters because findAll is also asked for bare prefixes such as
    // "topic-": "folder-name-save" must not pass for "folder-name". Nothing found gives false
    // rather than a failure, so this can be polled inside waitUntil while a page is still loading.
    static bool has(const kit::QmlHarness& ui, const QString& name) {
        for (QQuickItem* item : ui.findAll(name)) {
            if (item->objectName() == name && item->isVisible())
                return true;
        }
        return false;
    }
    // Goes through the property system, so it serves whatever item type has a "text". The item has
    // to be loaded already, which is why callers wait for its page first; an item without that
    // property reads as an empty string.
    static QString text(const kit::QmlHarness& ui, const QString& name) {
        return ui.find(name)->property("text").toString();
    }
    // An item can be visible while the root still reports busy, so this comes between a page's
    // appearance and the next click on it. A root with no "busy" property reads as false and
    // returns at once.
    static void settle(kit::QmlHarness& ui) {
        ui.waitUntil([&] { return !ui.root()->property("busy").toBool(); });
    }
    // Needs a thread that group() has already added, and replaces its whole list. It sends no
    // notify, so it is for seeding before a tab or model is built.
    void topics(const QString& id, QList<GroupTopic> list) {
        engine.threadRef(id).topics = std::move(list);
    }
};

TEST_F(TopicFolderUi, GroupWithTopicsOpensItsTopicsAndATopicOpensItsConversation) {
    group(QStringLiteral("team"), QStringLiteral("Design team"));
    // The fields are id, title and icon. Only "cats" has an icon, which later shows up in its
    // conversation title.
    topics(QStringLiteral("team"),
           {{QStringLiteral("general"), QStringLiteral("General"), {}},
            {QStringLiteral("cats"), QStringLiteral("Cats"), QStringLiteral("🐱")}});
    // A message that names no topic counts for the general one: Bob's becomes that row's preview
    // and gives it a badge. The second message comes from kMe and is filed under "cats", whose
    // badge stays hidden.
    say(QStringLiteral("team"), kBob, QStringLiteral("morning all"), 30, false);
    say(QStringLiteral("team"), kMe, QStringLiteral("look at this"), 5).topic =
        QStringLiteral("cats");
    group(QStringLiteral("plain"), QStringLiteral("No topics"));
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    // The harness is declared after the tab and so destroyed before it: the QML does not outlive
    // the object it is bound to.
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});

    ui.click(ui.find(QStringLiteral("chat-row-team")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("topic-cats")); });
    settle(ui);
    EXPECT_EQ(text(ui, QStringLiteral("topics-title")), QStringLiteral("Design team"));
    EXPECT_EQ(text(ui, QStringLiteral("topic-preview-general")),
              QStringLiteral("Bob: morning all"));
    EXPECT_TRUE(ui.find(QStringLiteral("topic-badge-general"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("topic-badge-cats"))->isVisible());
    EXPECT_FALSE(engine.viewingNow) << "the topics list is no conversation";
    shot(ui, QStringLiteral("topics-list"));

    ui.click(ui.find(QStringLiteral("topic-cats")));
    // viewingNow holds the thread's id, not the topic's, so it is "team" for whichever topic is
    // open. The title checked next is what proves that the right topic was opened.
    ui.waitUntil([&] { return engine.viewingNow == QStringLiteral("team"); });
    settle(ui);
    EXPECT_EQ(text(ui, QStringLiteral("conversation-title")), QStringLiteral("🐱 Cats"));
    ui.click(ui.find(QStringLiteral("conversation-back")));
    ui.waitUntil([&] { return !engine.viewingNow; });
    settle(ui);
    ui.click(ui.find(QStringLiteral("topics-back")));
    // The bare prefix covers rows, previews and badges alike, so this waits until the list itself
    // is gone. The dash keeps names that begin with "topics-" out of the search.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("topic-")).isEmpty(); });
    settle(ui);

    ui.click(ui.find(QStringLiteral("chat-row-plain")));
    ui.waitUntil([&] { return engine.viewingNow == QStringLiteral("plain"); });
    EXPECT_TRUE(ui.findAll(QStringLiteral("topic-")).isEmpty())
        << "a group without topics opens its conversation";
}

TEST_F(TopicFolderUi, HeaderLeadsToTheTileAndTheEditorTurnsTopicsOnAndAddsOne) {
    group(QStringLiteral("team"), QStringLiteral("Design team"));
    topics(QStringLiteral("team"), {{QStringLiteral("general"), QStringLiteral("General"), {}}});
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    // The group info page holds its switches above the topics tile: a tall window shows both.
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}},
                       QSize(1280, 2000));
    // Expected texts come from the same catalogue as the screen's, so the checks hold whatever the
    // wording is.
    const ChatL10n& chat = L10nContext::chatL10n(ctx);

    ui.click(ui.find(QStringLiteral("chat-row-team")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("topics-header")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("topics-header")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("group-topics")); });
    settle(ui);
    EXPECT_EQ(text(ui, QStringLiteral("group-topics-subtitle")), chat.topicsCount(1));
    shot(ui, QStringLiteral("group-info"));
    ui.click(ui.find(QStringLiteral("group-topics")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("use-topics")); });
    settle(ui);

    // Off, then on again: the one general topic with the catalogue's title.
    QQuickItem* use = ui.find(QStringLiteral("use-topics"));
    EXPECT_TRUE(use->property("checked").toBool());
    ui.click(use);
    // The engine's list empties first and the add button follows from it, so each gets its own
    // wait instead of an immediate check.
    ui.waitUntil([&] { return engine.thread(QStringLiteral("team"))->topics.isEmpty(); });
    ui.waitUntil([&] { return !ui.find(QStringLiteral("add-topic"))->isVisible(); });
    EXPECT_FALSE(use->property("checked").toBool());
    // The info page is still loaded beneath the editor, so its subtitle can be read without going
    // back.
    EXPECT_EQ(text(ui, QStringLiteral("group-topics-subtitle")), chat.topicsOffHint());
    ui.click(use);
    ui.waitUntil([&] { return engine.thread(QStringLiteral("team"))->topics.size() == 1; });
    // A copy, not a reference, since the engine's list changes again when a topic is added below.
    const GroupTopic general = engine.thread(QStringLiteral("team"))->topics[0];
    EXPECT_EQ(general.id, QStringLiteral("general"));
    EXPECT_EQ(general.title, chat.generalTopic());
    ui.waitUntil([&] { return has(ui, QStringLiteral("edit-topic-general")); });

    QQuickItem* add = ui.find(QStringLiteral("add-topic"));
    EXPECT_TRUE(add->isEnabled());
    ui.click(add);
    ui.waitUntil([&] { return has(ui, QStringLiteral("topic-name")); });
    QQuickItem* ok = ui.find(QStringLiteral("topic-ok"));
    ui.click(ok);
    // OK with an empty name closes the dialog all the same. Waiting for that first means the count
    // is read after the dialog has done its work.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("topic-name")).isEmpty(); });
    EXPECT_EQ(engine.thread(QStringLiteral("team"))->topics.size(), 1) << "an empty name refused";

    ui.click(ui.find(QStringLiteral("add-topic")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("topic-name")); });
    ui.type(ui.find(QStringLiteral("topic-icon")), QStringLiteral("abc"));
    EXPECT_EQ(text(ui, QStringLiteral("topic-icon")), QStringLiteral("ab")) << "two at most";
    ui.type(ui.find(QStringLiteral("topic-name")), QStringLiteral("Launch plans"));
    shot(ui, QStringLiteral("topic-dialog"));
    ui.click(ui.find(QStringLiteral("topic-ok")));
    ui.waitUntil([&] { return engine.thread(QStringLiteral("team"))->topics.size() == 2; });
    // A new topic goes after the general one, at index 1. Its id is not known beforehand, so the
    // names of its buttons are built from the engine's entry.
    const GroupTopic added = engine.thread(QStringLiteral("team"))->topics[1];
    EXPECT_EQ(added.title, QStringLiteral("Launch plans"));
    EXPECT_EQ(added.icon, QStringLiteral("ab"));
    ui.waitUntil([&] { return has(ui, QStringLiteral("edit-topic-") + added.id); });
    EXPECT_TRUE(has(ui, QStringLiteral("delete-topic-") + added.id));
    // The general topic can be edited, as the wait for its edit button showed, but it has no
    // button to delete it.
    EXPECT_FALSE(has(ui, QStringLiteral("delete-topic-general")));
    shot(ui, QStringLiteral("topics-editor"));
}

TEST_F(TopicFolderUi, EditorOffersNoNewTopicAtThirtyAndTheTileHidesFromMembers) {
    group(QStringLiteral("team"));
    QList<GroupTopic> many{{QStringLiteral("general"), QStringLiteral("General"), {}}};
    // One general topic and t1 to t29 make exactly 30, the count at which the add button stays
    // visible but is disabled.
    for (int i = 1; i < 30; ++i)
        many.append({QStringLiteral("t%1").arg(i), QStringLiteral("Topic %1").arg(i), {}});
    topics(QStringLiteral("team"), many);
    TopicsEditorModel editor(engine, QStringLiteral("team"), ctx);
    GroupInfoModel info(engine, QStringLiteral("team"), ctx, clock, clock, nullptr);
    // Relies on the first member being the user the engine runs as. Writing the field tells
    // nobody, and the info model already exists, so the notify that follows is what lets it see
    // the new role.
    engine.threadRef(QStringLiteral("team")).conversation.members[0].role = "member";
    engine.notify();
    // This page is read from the source tree at run time, not from the built-in resources, so the
    // tree has to be present where the test runs.
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral(
                           VARNOK_SOURCE_DIR "/tests/app/chat/ui/EditorBesideInfo.qml")),
                       {{QStringLiteral("editor"), QVariant::fromValue<QObject*>(&editor)},
                        {QStringLiteral("info"), QVariant::fromValue<QObject*>(&info)}});
    QQuickItem* add = ui.find(QStringLiteral("add-topic"));
    EXPECT_TRUE(add->isVisible());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(has(ui, QStringLiteral("group-topics"))) << "not for a non-admin";
}

TEST_F(TopicFolderUi, InArabicTheTopicIconStandsRightOfItsTitle) {
    // ctx is taken from scope, so scope is replaced first, and both before the model is built with
    // ctx.
    scope = englishScope("ar");
    ctx = contextOf(*scope);
    group(QStringLiteral("team"), QStringLiteral("فريق التصميم"));
    topics(QStringLiteral("team"),
           {{QStringLiteral("general"), QStringLiteral("عام"), {}},
            {QStringLiteral("cats"), QStringLiteral("قطط"), QStringLiteral("🐱")}});
    say(QStringLiteral("team"), kBob, QStringLiteral("صباح الخير"), 30, false);
    TopicsScreenModel model(engine, QStringLiteral("team"), ctx, clock, nullptr);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral(
                           VARNOK_SOURCE_DIR "/tests/app/chat/ui/RightToLeftTopics.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    QQuickItem* row = ui.find(QStringLiteral("topic-general"));
    QQuickItem* preview = ui.find(QStringLiteral("topic-preview-general"));
    // Both edges are mapped to the scene because the two items need not share a parent, and scene
    // x grows to the right in a mirrored layout too. In a row 400 wide that starts at 0, the
    // preview has to end before 356, which leaves the last 44 for the icon.
    const qreal previewRight = preview->mapToScene({preview->width(), 0}).x();
    EXPECT_LT(previewRight, row->mapToScene({row->width() - 44, 0}).x())
        << "the icon takes the row's start, on the right";
    // The fixture's group is expected to count three members, worded by the Arabic catalogue.
    EXPECT_EQ(text(ui, QStringLiteral("topics-members")),
              L10nContext::chatL10n(ctx).membersCount(3));
    shot(ui, QStringLiteral("topics-list-ar"));
}

TEST_F(TopicFolderUi, FoldersAreMadeListedEditedAndDeleted) {
    direct(QStringLiteral("bob"), kBob);
    group(QStringLiteral("team"), QStringLiteral("Design team"));
    // Two archived chats tell two cases apart in the folder editor: dave is put in a folder later
    // and must be listed there, carol is in none and must not be.
    direct(QStringLiteral("carol"), kCarol).archived = true;
    engine.addThread(fakeDirect(QStringLiteral("dave"), kMe, QStringLiteral("dave-id"))).archived =
        true;
    // This id is made up here and not one of the fixture's constants, so its name is entered by
    // hand.
    engine.names.insert(QStringLiteral("dave-id"), QStringLiteral("Dave"));
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});

    // Without folders the edit button makes the first one.
    ui.click(ui.find(QStringLiteral("folders-edit")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("folder-name")); });
    ui.type(ui.find(QStringLiteral("folder-name")), QStringLiteral("Work"));
    ui.click(ui.find(QStringLiteral("folder-name-save")));
    ui.waitUntil([&] { return engine.folderList.size() == 1; });
    // The dialog has to be gone before the edit button beneath it is clicked again.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("folder-name")).isEmpty(); });
    // Written straight into the engine, so the notify is needed for the screens to see it. It also
    // accounts for the count of "1" expected for Work on the folder list.
    engine.folderList[0].chats.append(QStringLiteral("dave"));
    engine.notify();

    // The same button now opens the folder list, because there is a folder to show.
    ui.click(ui.find(QStringLiteral("folders-edit")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("folders-new")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("folders-new")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("folder-name")); });
    ui.type(ui.find(QStringLiteral("folder-name")), QStringLiteral("Family"));
    // Return in the name field has to save just as the button did for the first folder.
    ui.key(Qt::Key_Return);
    ui.waitUntil([&] { return engine.folderList.size() == 2; });
    EXPECT_EQ(engine.folderList[1].name, QStringLiteral("Family"));
    // Family was added behind Work, so Work is still at index 0. Its id is copied because the row
    // and count names are built from it.
    const QString work = engine.folderList[0].id;
    ui.waitUntil([&] { return has(ui, QStringLiteral("folder-") + engine.folderList[1].id); });
    EXPECT_EQ(text(ui, QStringLiteral("folder-count-") + work), QStringLiteral("1"));
    shot(ui, QStringLiteral("folders-list"));

    ui.click(ui.find(QStringLiteral("folder-") + work));
    ui.waitUntil([&] { return has(ui, QStringLiteral("folder-rename")); });
    settle(ui);
    EXPECT_TRUE(has(ui, QStringLiteral("folder-chat-bob")));
    EXPECT_TRUE(has(ui, QStringLiteral("folder-chat-team")));
    EXPECT_TRUE(has(ui, QStringLiteral("folder-chat-dave"))) << "archived, but in the folder";
    EXPECT_FALSE(has(ui, QStringLiteral("folder-chat-carol"))) << "archived and not in it";
    ui.click(ui.find(QStringLiteral("folder-chat-bob")));
    // A click on the chat puts it in the folder at once; there is no separate step to save.
    ui.waitUntil([&] { return engine.folderList[0].chats.contains(QStringLiteral("bob")); });
    shot(ui, QStringLiteral("folder-editor"));

    ui.click(ui.find(QStringLiteral("folder-delete")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("folder-delete-confirm")); });
    shot(ui, QStringLiteral("folder-delete-confirm"));
    ui.click(ui.find(QStringLiteral("folder-delete-confirm")));
    ui.waitUntil([&] { return engine.folderList.size() == 1; });
    // Deleting closes the folder's editor along with the question, since the folder it showed is
    // gone. Family is the one that remains.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("folder-rename")).isEmpty(); });
    EXPECT_TRUE(has(ui, QStringLiteral("folders-new"))) << "back on the folder list";
}

TEST_F(TopicFolderUi, TwentyFirstFolderAndEleventhPinShowTheirLimits) {
    const PlusL10n& plus = L10nContext::plusL10n(ctx);
    // Both limits are filled exactly: 20 folders, and pins for c0 to c9. The chats run to c10, so
    // one is left to be the eleventh pin.
    for (int i = 0; i < 20; ++i)
        engine.folderList.append({QStringLiteral("f%1").arg(i), QString::number(i), {}});
    for (int i = 0; i < 11; ++i)
        direct(QStringLiteral("c%1").arg(i), kBob);
    for (int i = 0; i < 10; ++i)
        engine.pinned.append(QStringLiteral("c%1").arg(i));
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});

    // The row's own sheet of actions is the list's; its pin entry asks the tab.
    qobject_cast<ChatListModel*>(tab.list())
        ->runAction(QStringLiteral("c10"), QStringLiteral("chat-pin"));
    ui.waitUntil([&] { return has(ui, QStringLiteral("limit-text")); });
    EXPECT_EQ(text(ui, QStringLiteral("limit-text")), plus.pinLimitPlus(10));
    EXPECT_FALSE(engine.pinned.contains(QStringLiteral("c10")));
    shot(ui, QStringLiteral("pin-limit"));
    ui.click(ui.find(QStringLiteral("limit-ok")));
    // Both limits are shown in an item of the same name. If the first were still open, the later
    // wait for "limit-text" would be met by the old dialog.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("limit-text")).isEmpty(); });

    ui.click(ui.find(QStringLiteral("folders-edit")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("folders-new")); });
    settle(ui);
    ui.click(ui.find(QStringLiteral("folders-new")));
    ui.waitUntil([&] { return has(ui, QStringLiteral("limit-text")); });
    EXPECT_EQ(text(ui, QStringLiteral("limit-text")), plus.folderLimit(20));
    // The limit is shown in place of the name dialog, so no name is asked for that could not be
    // used.
    EXPECT_TRUE(ui.findAll(QStringLiteral("folder-name")).isEmpty());
    EXPECT_EQ(engine.folderList.size(), 20);
}

TEST_F(TopicFolderUi, AddToFolderSheetTicksFolders) {
    direct(QStringLiteral("bob"), kBob);
    engine.folderList.append({QStringLiteral("f1"), QStringLiteral("Work"), {}});
    // bob is already in f2, so the sheet has to open with that folder ticked; f1 starts without
    // him and shows that a click adds the chat.
    engine.folderList.append({QStringLiteral("f2"), QStringLiteral("Family"), {"bob"}});
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});
    qobject_cast<ChatListModel*>(tab.list())
        ->runAction(QStringLiteral("bob"), QStringLiteral("chat-add-to-folder"));
    ui.waitUntil([&] { return has(ui, QStringLiteral("add-to-folder")); });
    EXPECT_TRUE(ui.find(QStringLiteral("add-to-folder-f2"))->property("checked").toBool());
    ui.click(ui.find(QStringLiteral("add-to-folder-f1")));
    ui.waitUntil([&] { return engine.folderList[0].chats.contains(QStringLiteral("bob")); });
    shot(ui, QStringLiteral("add-to-folder"));
}

TEST_F(TopicFolderUi, DraggingAFolderByItsHandleMovesIt) {
    // The ids are the lower-case names, so "work", "home" and "sport" start at indexes 0, 1 and 2.
    for (const char* name : {"Work", "Home", "Sport"})
        engine.folderList.append(
            {QString::fromLatin1(name).toLower(), QString::fromLatin1(name), {}});
    // The page is loaded without a tab, so the callback that the flows ask for does nothing.
    FolderFlows flows(engine, ctx, &engine, [](const QString&, QObject*) {});
    ChatFoldersModel model(engine, ctx, flows);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatFoldersPage.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    QQuickItem* handle = ui.find(QStringLiteral("folder-handle-work"));
    QQuickItem* target = ui.find(QStringLiteral("folder-sport"));
    const QPoint from = handle->mapToScene(handle->boundingRect().center()).toPoint();
    // Only y is taken from the target: the pointer moves straight down the handle's own column.
    const QPoint to(from.x(), int(target->mapToScene(target->boundingRect().center()).y()));
    QTest::mousePress(ui.window(), Qt::LeftButton, {}, from);
    // Ten small moves, 10 ms apart, make a gradual drag instead of one jump. Multiplying before
    // dividing avoids adding up rounding errors: over 95 pixels step 1 is rounded from 9.5, and
    // step 10 lands exactly on the target.
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(ui.window(), from + (to - from) * i / 10, 10);
    QTest::mouseRelease(ui.window(), Qt::LeftButton, {}, to);
    ui.waitUntil([&] { return engine.folderList.last().id == QStringLiteral("work"); });
    // The 2 is the index at which the folder ends up among three, not the gap it was dropped into,
    // which would be 3.
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("move folder 0 2")));
}

} // namespace
