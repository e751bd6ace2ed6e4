/*
 * Checks the folder and pin rules as plain functions, with no dialog or model between. They run
 * over a real ChatEngine on one device, reached through LiveChatScreenEngine, and each
 * asynchronous call is awaited before the next check. Chats are made ready on the device first;
 * archived flags and book names are then set through the engine's test access.
 */
#include "../chat_world.h"
#include "chat/chat_screen_engine.h"
#include "chat/folders/folders_plan.h"
#include "kit/await.h"
#include "l10n/chat/chat_l10n.h"

#include <gtest/gtest.h>

using namespace chattest;
using A = ChatEngineTestAccess;

namespace {

const QString kFoldersMe = QStringLiteral("me-account");
const QString kFoldersBob = QStringLiteral("bob-account");

class FoldersPlanTest : public testing::Test {
protected:
    // The order of these members matters: the device takes the clock, e refers to the device's
    // engine and live wraps e, so each must exist before the next.
    kit::ManualClock clock;
    Device me{kFoldersMe, QStringLiteral("d1"), clock};
    ChatEngine& e = *me.engine;
    LiveChatScreenEngine live{e};
    ChatL10nEn l10n;
};

TEST_F(FoldersPlanTest, EditorListsArchivedChatsOnlyWhenTheyAreInTheFolder) {
    me.ready(direct(QStringLiteral("dm"), kFoldersMe, kFoldersBob));
    me.ready(group(QStringLiteral("team"), {{kFoldersMe, QStringLiteral("admin")}}));
    me.ready(direct(QStringLiteral("old"), kFoldersMe, QStringLiteral("carol")));
    me.ready(direct(QStringLiteral("kept"), kFoldersMe, QStringLiteral("dave")));
    // Of the two archived chats only "kept" goes into the folder, so "old" must be missing from
    // the rows.
    A::thread(e, QStringLiteral("old")).archived = true;
    A::thread(e, QStringLiteral("kept")).archived = true;
    A::bookName(e, kFoldersBob, QStringLiteral("Bob"));
    const auto f =
        kit::await(e.createFolder(QStringLiteral("Work"), {QStringLiteral("kept"), "gone"}, 20));
    const QList<FolderChatRow> rows = folderChatRows(live, l10n, f->id);
    QStringList keys;
    for (const FolderChatRow& r : rows)
        keys.append(r.key);
    EXPECT_EQ(keys, (QStringList{"folder-chat-dm", "folder-chat-team", "folder-chat-kept"}));
    EXPECT_EQ(rows[0].title, QStringLiteral("Bob"));
    EXPECT_EQ(rows[1].title, l10n.group());
    EXPECT_FALSE(rows[0].checked);
    EXPECT_TRUE(rows[2].checked);
    EXPECT_EQ(folderRows(live)[0].chats, 2) << "gone chats still count";
    EXPECT_EQ(folderRows(live)[0].key, "folder-" + f->id);

    // The id in f outlives the folder, as it does in an editor still open; asking for its rows
    // then gives an empty list, not an error.
    kit::await(e.deleteFolder(f->id));
    EXPECT_TRUE(folderChatRows(live, l10n, f->id).isEmpty()) << "the open editor goes empty";
}

TEST_F(FoldersPlanTest, TwentyFirstFolderShowsTheLimitAndAnEleventhPinIsRefused) {
    // The step is asked before each creation, so it sees 0 to 19 folders and allows every one; at
    // 20 it turns to the limit.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(createStep(live), CreateStep::askName);
        EXPECT_TRUE(kit::await(createNamedFolder(live, QString::number(i), std::nullopt)));
    }
    EXPECT_EQ(createStep(live), CreateStep::showLimit);

    for (int i = 0; i < 11; ++i)
        me.ready(direct(QStringLiteral("c%1").arg(i), kFoldersMe, kFoldersBob));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(kit::await(togglePin(live, QStringLiteral("c%1").arg(i))));
    // False means the pin was refused for lack of room; an unpin answers true like a pin that was
    // made.
    EXPECT_FALSE(kit::await(togglePin(live, QStringLiteral("c10"))));
    EXPECT_TRUE(kit::await(togglePin(live, QStringLiteral("c0")))) << "unpinning";
    EXPECT_FALSE(e.isPinnedChat(QStringLiteral("c0")));
    // Unpinning c0 left nine pins, so the chat refused a moment ago now fits as the tenth.
    EXPECT_TRUE(kit::await(togglePin(live, QStringLiteral("c10"))));
}

TEST_F(FoldersPlanTest, NameDialogTrimsRefusesEmptyAndTitlesRenames) {
    EXPECT_EQ(folderNameResult(QStringLiteral("  Work ")), QStringLiteral("Work"));
    EXPECT_FALSE(folderNameResult(QStringLiteral("   ")));
    // No value stands for a cancelled dialog and ends like a blank name: nothing to save.
    EXPECT_FALSE(folderNameResult(std::nullopt));
    EXPECT_TRUE(nameDialogRenames(QStringLiteral("Work")));
    EXPECT_FALSE(nameDialogRenames(QString()));
    // The last argument is the chat the new folder starts with; the folders of the limit test pass
    // none.
    const auto id =
        kit::await(createNamedFolder(live, QStringLiteral("Work"), QStringLiteral("dm")));
    EXPECT_EQ(e.folder(*id)->chats, QStringList{"dm"});
}

} // namespace
