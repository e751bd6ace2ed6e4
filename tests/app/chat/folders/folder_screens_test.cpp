/*
 * Drives the folder screens without a window: FolderFlows hands every dialog, sheet and editor it
 * opens to a callback, which records it in one list of kinds and models. A test starts a flow or
 * builds a list or editor model over the fixture's engine, fetches the newest recorded model and
 * acts on it as a user would. Outcomes are then read back from the engine's folders and pins and
 * from the rows the models report. The fake engine is shared by everything in a test, so each step
 * builds on the state the step before left.
 */
#include "../screens/screen_fixture.h"
#include "chat/folders/folder_screens.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/plus/plus_l10n.h"

#include <QPointer>

namespace {

class FolderScreens : public ScreenFixture {
protected:
    struct Shown {
        QString kind;
        // A QPointer turns null when its model is destroyed, so a dialog that is gone reads as
        // null and not as a dangling pointer.
        QPointer<QObject> model;
    };
    QList<Shown> shown;
    QObject owner;
    // Declared after shown and owner because its callback appends to the one and its constructor
    // takes the other; members are destroyed in reverse, so flows goes before both.
    FolderFlows flows{engine, ctx, &owner,
                      [this](const QString& kind, QObject* model) { shown.append({kind, model}); }};

    const PlusL10n& plus() { return L10nContext::plusL10n(ctx); }
    // Looks at the newest entry alone. It gives null when nothing was shown, when the newest kind
    // differs, or when the model is gone or of another type, so a non-null result also proves that
    // this dialog was the last one opened.
    template <typename M> M* last(const char* kind) {
        if (shown.isEmpty() || shown.last().kind != QLatin1String(kind))
            return nullptr;
        return qobject_cast<M*>(shown.last().model.data());
    }
    // Writes straight into the engine's list, past the name dialog and the limit check. The
    // returned reference holds only until the list changes again, as an append may move its
    // elements.
    ChatFolderView& folder(const QString& id, const QString& name, QStringList chats = {}) {
        engine.folderList.append({id, name, chats});
        return engine.folderList.last();
    }
};

TEST_F(FolderScreens, NameDialogTitlesTrimsAndAnswersOnce) {
    struct Case {
        QString initial;
        std::optional<QString> typed; // none: cancelled
        std::optional<QString> result;
    };
    // Spaces around a name go, so "  Work " gives "Work"; a name of blanks alone gives the same
    // empty answer as a cancel.
    const std::vector<Case> cases = {
        {QString(), QStringLiteral("  Work "), QStringLiteral("Work")},
        {QString(), QStringLiteral("   "), std::nullopt},
        {QStringLiteral("Home"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // A list and not a single value, so that a second answer would be seen as well as a wrong
        // one.
        std::vector<std::optional<QString>> answers;
        flows.askFolderName(c.initial,
                            [&answers](std::optional<QString> name) { answers.push_back(name); });
        auto* d = last<FolderNameDialogModel>("folderName");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->title(), c.initial.isEmpty() ? plus().newFolder() : plus().rename());
        EXPECT_EQ(d->initial(), c.initial);
        EXPECT_EQ(d->label(), plus().folderName());
        EXPECT_EQ(d->maxLength(), 40);
        EXPECT_EQ(d->saveText(), plus().save());
        EXPECT_EQ(d->cancelText(), plus().cancel());
        if (c.typed)
            d->save(*c.typed);
        else
            d->cancel();
        // The dialog has already been saved or cancelled here, so this save must not reach the
        // callback: answers stays at one entry, holding the first result.
        d->save(QStringLiteral("again"));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.result);
    }
}

TEST_F(FolderScreens, NewFolderAsksItsNameAndTheTwentyFirstShowsTheLimit) {
    ChatFoldersModel list(engine, ctx, flows);
    EXPECT_TRUE(list.showEmpty());
    EXPECT_EQ(list.emptyText(), plus().noFolders());
    EXPECT_EQ(list.title(), plus().folders());
    EXPECT_EQ(list.hint(), plus().foldersHint());

    list.newFolder();
    auto* d = last<FolderNameDialogModel>("folderName");
    ASSERT_NE(d, nullptr);
    d->save(QStringLiteral(" Work "));
    ASSERT_EQ(engine.folderList.size(), 1);
    EXPECT_EQ(engine.folderList[0].name, QStringLiteral("Work"));
    EXPECT_TRUE(engine.folderList[0].chats.isEmpty());
    EXPECT_FALSE(list.showEmpty());
    EXPECT_EQ(list.rows()[0].key, "folder-" + engine.folderList[0].id);

    // The dialog above made the first folder, so counting from 1 to 19 adds nineteen and fills the
    // list to exactly 20.
    for (int i = 1; i < 20; ++i)
        folder(QStringLiteral("x%1").arg(i), QString::number(i));
    // Growth by exactly one shows that the limit dialog came instead of the name dialog, not on
    // top of it.
    const qsizetype before = shown.size();
    list.newFolder();
    ASSERT_EQ(shown.size(), before + 1);
    auto* limit = last<LimitDialogModel>("folderLimit");
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->title(), plus().limitTitle());
    EXPECT_EQ(limit->text(), plus().folderLimit(20));
    EXPECT_TRUE(limit->text().contains(QStringLiteral("20")));
    EXPECT_EQ(limit->okText(), plus().ok());
    EXPECT_EQ(engine.folderList.size(), 20);
}

TEST_F(FolderScreens, ListRowsCountEveryHeldIdAndMoveAndOpen) {
    direct(QStringLiteral("dm"), kBob);
    // No chat has the id "gone", yet the folder holds it, which makes the count 2 with one living
    // chat.
    folder(QStringLiteral("f1"), QStringLiteral("Work"), {QStringLiteral("dm"), QStringLiteral("gone")});
    folder(QStringLiteral("f2"), QStringLiteral("Home"));
    ChatFoldersModel list(engine, ctx, flows);
    ASSERT_EQ(list.rows().size(), 2);
    EXPECT_EQ(list.rows()[0].count, 2) << "gone chats still count";
    // The second index is where the folder ends up: f1, f2 becomes f2, f1.
    list.move(0, 1);
    EXPECT_EQ(list.rows()[0].id, QStringLiteral("f2"));
    list.move(1, 1);
    EXPECT_EQ(engine.calls.count(QStringLiteral("move folder 1 1")), 0) << "no move, no write";
    list.open(QStringLiteral("f1"));
    auto* editor = last<FolderEditModel>("folderEdit");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("Work"));
}

TEST_F(FolderScreens, EditorListsChatsTicksRenamesAndDeletes) {
    direct(QStringLiteral("dm"), kBob);
    group(QStringLiteral("team"));
    // Both "old" and "kept" are archived; they differ only in that the folder below holds "kept".
    direct(QStringLiteral("old"), kCarol).archived = true;
    engine.addThread(fakeDirect(QStringLiteral("kept"), kMe, QStringLiteral("dave"))).archived =
        true;
    folder(QStringLiteral("f1"), QStringLiteral("Work"), {QStringLiteral("kept")});
    FolderEditModel editor(engine, QStringLiteral("f1"), ctx, flows);
    QStringList keys;
    for (const auto& r : editor.rows())
        keys.append(r.key);
    EXPECT_EQ(keys, (QStringList{"folder-chat-dm", "folder-chat-team", "folder-chat-kept"}))
        << "an archived chat only when it is in the folder";
    EXPECT_EQ(editor.rows()[0].title, QStringLiteral("Bob"));
    EXPECT_EQ(editor.rows()[1].title, L10nContext::chatL10n(ctx).group());
    EXPECT_TRUE(editor.rows()[2].checked);
    EXPECT_EQ(editor.heading(), plus().folderChats());
    EXPECT_EQ(editor.deleteTooltip(), plus().deleteFolder());
    EXPECT_EQ(editor.deleteBody(), plus().deleteFolderBody());
    EXPECT_EQ(editor.deleteText(), plus().delete_());
    EXPECT_EQ(editor.renameTooltip(), plus().rename());

    editor.setChat(QStringLiteral("dm"), true);
    EXPECT_TRUE(editor.rows()[0].checked);
    // "kept" was listed only because it was a member, so unticking it removes the row and three
    // rows become two, while an unarchived chat would stay unticked.
    editor.setChat(QStringLiteral("kept"), false);
    EXPECT_EQ(editor.rows().size(), 2) << "taken out, the archived chat leaves the list";

    editor.rename();
    auto* d = last<FolderNameDialogModel>("folderName");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->initial(), QStringLiteral("Work"));
    EXPECT_EQ(d->title(), plus().rename());
    // The trailing space is trimmed on a rename too, and the open editor takes the new title
    // without being rebuilt.
    d->save(QStringLiteral("Job "));
    EXPECT_EQ(editor.title(), QStringLiteral("Job"));

    int closes = 0;
    QObject::connect(&editor, &FolderEditModel::closeRequested, [&closes] { ++closes; });
    editor.confirmDelete();
    EXPECT_TRUE(engine.folderList.isEmpty());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(editor.exists()) << "an empty page until it closes";
    EXPECT_EQ(editor.rowCount(), 0);
    // The first rename dialog is still the newest entry, so the same pointer coming back proves
    // that no second one was opened.
    editor.rename();
    EXPECT_EQ(last<FolderNameDialogModel>("folderName"), d) << "nothing to rename any more";
}

TEST_F(FolderScreens, AddToFolderWithoutFoldersCreatesOneHoldingTheChat) {
    direct(QStringLiteral("dm"), kBob);
    // With no folder to choose from, the sheet is skipped and the name dialog opens at once; the
    // folder it makes starts with the chat inside.
    flows.showAddToFolder(QStringLiteral("dm"));
    auto* d = last<FolderNameDialogModel>("folderName");
    ASSERT_NE(d, nullptr);
    d->save(QStringLiteral("Friends"));
    ASSERT_EQ(engine.folderList.size(), 1);
    EXPECT_EQ(engine.folderList[0].chats, QStringList{"dm"});

    // The same call now finds one folder, so it opens the sheet with that folder ticked.
    flows.showAddToFolder(QStringLiteral("dm"));
    auto* sheet = last<AddToFolderModel>("addToFolder");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->heading(), plus().addToFolder());
    ASSERT_EQ(sheet->rows().size(), 1);
    EXPECT_TRUE(sheet->rows()[0].checked);
    sheet->setIn(engine.folderList[0].id, false);
    EXPECT_FALSE(sheet->rows()[0].checked);
    sheet->newFolder();
    last<FolderNameDialogModel>("folderName")->save(QStringLiteral("More"));
    ASSERT_EQ(sheet->rows().size(), 2);
    EXPECT_TRUE(sheet->rows()[1].checked) << "the sheet shows the new folder ticked";
}

TEST_F(FolderScreens, EleventhPinShowsTheLimitAndUnpinningNeverDoes) {
    for (int i = 0; i < 11; ++i)
        direct(QStringLiteral("c%1").arg(i), kBob);
    // Ten pins fill the limit without a dialog; the eleventh, c10, is refused and shows it.
    for (int i = 0; i < 10; ++i)
        flows.togglePinChat(QStringLiteral("c%1").arg(i));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(engine.pinned.size(), 10);
    flows.togglePinChat(QStringLiteral("c10"));
    auto* limit = last<LimitDialogModel>("folderLimit");
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->text(), plus().pinLimitPlus(10));
    EXPECT_FALSE(engine.pinned.contains(QStringLiteral("c10")));
    // Ten chats are pinned, but taking one away needs no room, so shown keeps its single entry.
    flows.togglePinChat(QStringLiteral("c0"));
    EXPECT_FALSE(engine.pinned.contains(QStringLiteral("c0")));
    EXPECT_EQ(shown.size(), 1);

    int failures = 0;
    // Nine pins are left, so there is room for c0 and the thrown error is the only reason this pin
    // fails. It must come back through the failure callback.
    engine.failNextAction = [] { throw std::runtime_error("write failed"); };
    flows.togglePinChat(QStringLiteral("c0"), [&failures] { ++failures; });
    EXPECT_EQ(failures, 1) << "a failed pin is told, not shown as the limit";
    EXPECT_EQ(shown.size(), 1);
}

} // namespace
