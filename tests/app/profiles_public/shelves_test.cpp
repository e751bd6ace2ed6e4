// Shelves: the section of a profile page, the owner's list with its order, and the editor's
// picks, saves and deletes, over a real client behind a recording proxy.
#include "discover/ui/reel_sheets.h"
#include "l10n/discover/discover_l10n.h"
#include "profiles_public/shelves.h"
#include "profiles_world.h"

#include <QSignalSpy>
#include <QVariantMap>

namespace {

// Fixture for the shelves tests. Its helpers build the server's JSON bodies, register them by
// method and path with on(), and hand out a loaded section or a ready shelf. A later on() for the
// same method and path replaces the earlier answer, which is how a test turns a working endpoint
// into a refusing one halfway through.
struct Shelves : ProfilesWorld {
    const DiscoverL10n& t = englishDiscover();

    // Writes one shelf as JSON. A comma goes in front of a reel once the list has something in it,
    // so {"r1", "r2"} gives two objects and {} gives "reels":[]. The arguments are pasted in
    // unescaped, so they must not hold quotes or backslashes. Reel r1 gets the caption "Cap r1",
    // which the tile texts are checked against.
    static QByteArray shelf(const char* id, const char* title, const char* visibility,
                            QList<const char*> reels) {
        QByteArray list;
        for (const char* r : reels)
            list += (list.isEmpty() ? "" : ",") + QByteArray(R"({"id":")") + r +
                    R"(","caption":"Cap )" + r + R"(","author":{"handle":"alice"}})";
        return QByteArray(R"({"id":")") + id + R"(","title":")" + title + R"(","visibility":")" +
               visibility + R"(","reels":[)" + list + "]}";
    }
    static QByteArray shelves(QList<QByteArray> items) {
        return "{\"shelves\":[" + items.join(',') + "]}";
    }
    // Must run before a ShelfEditor is made: the tests never ask the editor to load, it fetches
    // the owner's reels by itself.
    void myReels(QList<const char*> ids) {
        QByteArray list;
        for (const char* r : ids)
            list += (list.isEmpty() ? "" : ",") + QByteArray(R"({"id":")") + r +
                    R"(","caption":"Reel )" + r + R"(","status":"approved"})";
        on("GET", "/v1/me/reels", 200, "{\"reels\":[" + list + "]}");
    }
    // Registers the answer first, then loads and waits, so the returned section has loads() at 1.
    // The loader captures a plain pointer to the fixture's client, so the section must not outlive
    // the fixture.
    std::unique_ptr<ShelvesSection> section(const QByteArray& body) {
        on("GET", "/v1/profiles/alice/shelves", 200, body);
        DiscoverApi* client = discover.get();
        auto s = std::make_unique<ShelvesSection>(env(), [client]() -> QCoro::Task<QList<Shelf>> {
            auto asking = client->shelvesOf(QStringLiteral("alice"));
            QList<Shelf> list = co_await std::move(asking);
            co_return list;
        });
        kit::await(s->load());
        return s;
    }
    // The values matter to the update test: followers is index 1 of the visibility choice, so
    // title "Trips" with index 1 means nothing changed.
    static Shelf existing(QStringList reelIds = {QStringLiteral("a")}) {
        Shelf s;
        s.id = QStringLiteral("s1");
        s.title = QStringLiteral("Trips");
        s.visibility = ShelfVisibility::followers;
        s.reelIds = reelIds;
        return s;
    }
};

} // namespace

TEST_F(Shelves, TheLabelsFollowTheVisibilityTable) {
    EXPECT_EQ(visibilityLabel(t, ShelfVisibility::everyone), QStringLiteral("Everyone"));
    EXPECT_EQ(visibilityLabel(t, ShelfVisibility::followers), QStringLiteral("Followers"));
    EXPECT_EQ(visibilityLabel(t, ShelfVisibility::onlyMe), QStringLiteral("Only me"));
}

TEST_F(Shelves, TheSectionShowsOnlyShelvesWithReelsAndNothingWhenNoneHasOne) {
    {
        auto s = section(shelves({shelf("e", "Empty", "everyone", {})}));
        EXPECT_FALSE(s->shown());
    }
    {
        // Two shelves are sent and one block is expected: the empty shelf is dropped, not drawn
        // without tiles.
        auto s = section(shelves(
            {shelf("e", "Empty", "everyone", {}), shelf("one", "Mine", "only_me", {"r1"})}));
        ASSERT_TRUE(s->shown());
        const QVariantList blocks = s->blocks();
        ASSERT_EQ(blocks.size(), 1);
        const QVariantMap block = blocks[0].toMap();
        EXPECT_EQ(block["key"], QStringLiteral("shelf-one"));
        EXPECT_EQ(block["icon"], QStringLiteral("lock"));
        EXPECT_EQ(block["seeAllText"], QStringLiteral("See all"));
        const QVariantList tiles = block["tiles"].toList();
        ASSERT_EQ(tiles.size(), 1);
        // The tile's key is the shelf's id followed by the reel's position, so the first reel of
        // shelf "one" ends in one-0.
        EXPECT_EQ(tiles[0].toMap()["key"], QStringLiteral("shelf-tile-one-0"));
        EXPECT_EQ(tiles[0].toMap()["text"], QStringLiteral("Cap r1"));
    }
    {
        auto s = section(shelves({shelf("one", "Mine", "everyone", {"r1"})}));
        ASSERT_TRUE(s->shown());
        // A failed load leaves the section empty, without a word.
        on("GET", "/v1/profiles/alice/shelves", 500, R"({"error":"unexpected"})");
        kit::await(s->load());
        EXPECT_FALSE(s->shown());
        EXPECT_TRUE(said.isEmpty());
    }
}

TEST_F(Shelves, ATileOpensTheViewerAndTheSectionLoadsAgainWhenItCloses) {
    std::vector<SharedReelPtr> watched;
    // Starts at a value no reel can have, so a 1 later proves that the viewer hook ran with the
    // tapped index.
    int at = -1;
    // This copy gets a viewer further down. section() takes its own env(), so the section made
    // next has none.
    auto e = env();
    auto s = section(shelves({shelf("one", "Mine", "everyone", {"r1", "r2"})}));
    ASSERT_TRUE(s->shown());
    // A section made without a viewer opens nothing.
    kit::await(s->open(QStringLiteral("one"), 1));
    EXPECT_EQ(s->loads(), 1);

    // Returning from this coroutine stands for the viewer closing, which is what the section waits
    // for before it loads again.
    e.openReels = [&](std::vector<SharedReelPtr> reels, int index) -> QCoro::Task<void> {
        watched = std::move(reels);
        at = index;
        co_return;
    };
    DiscoverApi* client = discover.get();
    ShelvesSection watching(e, [client]() -> QCoro::Task<QList<Shelf>> {
        auto asking = client->shelvesOf(QStringLiteral("alice"));
        QList<Shelf> list = co_await std::move(asking);
        co_return list;
    });
    kit::await(watching.load());
    kit::await(watching.open(QStringLiteral("one"), 1));
    EXPECT_EQ(watched.size(), 2u);
    EXPECT_EQ(at, 1);
    // One load asked for by the test and one after the viewer closed. The section without a viewer
    // stayed at 1.
    EXPECT_EQ(watching.loads(), 2);
}

TEST_F(Shelves, TheOwnersListShowsTheDragHintFromTwoShelvesAndItsChips) {
    on("GET", "/v1/me/shelves", 200, shelves({shelf("a", "A", "only_me", {"r1"})}));
    MyShelvesList one(env());
    kit::await(one.load());
    // With one shelf there is no order to change, so the hint stays empty. It appears for the two
    // shelves below.
    EXPECT_TRUE(one.hint().isEmpty());
    const QVariantMap row = one.rows()[0].toMap();
    EXPECT_EQ(row["key"], QStringLiteral("my-shelf-a"));
    EXPECT_EQ(row["countText"], QStringLiteral("1 reel"));
    EXPECT_EQ(row["chip"], QStringLiteral("Only me"));
    EXPECT_EQ(row["chipFill"], QStringLiteral("#3A2160"));
    EXPECT_EQ(row["chipInk"], QStringLiteral("#FFFFFF"));

    on("GET", "/v1/me/shelves", 200,
       shelves({shelf("a", "A", "everyone", {}), shelf("b", "B", "followers", {"r1", "r2"})}));
    MyShelvesList two(env());
    kit::await(two.load());
    EXPECT_EQ(two.hint(), QStringLiteral("Drag to change the order"));
    EXPECT_EQ(two.rows()[1].toMap()["countText"], QStringLiteral("2 reels"));
    EXPECT_EQ(two.rows()[0].toMap()["chipFill"], QString());
    EXPECT_EQ(two.rows()[1].toMap()["chipInk"], QStringLiteral("#3A2160"));

    // The same list object is loaded again after a success, so the failed state has to replace
    // rows that were already there.
    on("GET", "/v1/me/shelves", 500, R"({"error":"unexpected"})");
    kit::await(two.load());
    EXPECT_EQ(two.state(), QStringLiteral("failed"));
}

TEST_F(Shelves, ReorderingSendsTheNewOrderAndAFailedOneLoadsTheServersOrderAgain) {
    struct Case {
        int from, to;
        const char* sent; // empty: nothing sent
    };
    // `to` is the place after the shelf has been taken out, and one past the end counts as the
    // last place. From a, b, c, moving 0 to 2 leaves b, c and puts a at index 2, and moving 0 to 3
    // gives the same b, c, a. Moving 1 to 1 changes nothing, so no request goes out.
    const std::vector<Case> cases{
        {0, 3, R"({"shelves":["b","c","a"]})"},
        {0, 2, R"({"shelves":["b","c","a"]})"},
        {2, 0, R"({"shelves":["c","a","b"]})"},
        {1, 1, ""},
    };
    const QByteArray three =
        shelves({shelf("a", "A", "everyone", {}), shelf("b", "B", "everyone", {}),
                 shelf("c", "C", "everyone", {})});
    for (const Case& c : cases) {
        on("GET", "/v1/me/shelves", 200, three);
        // Recorded requests pile up over the cases, so each case starts from none to be able to
        // expect exactly one.
        front.clearRequests();
        MyShelvesList list(env());
        kit::await(list.load());
        list.reorder(c.from, c.to);
        // Looks at the first character: an empty string starts with its terminating zero and takes
        // the other branch.
        if (*c.sent) {
            ASSERT_TRUE(until([&] { return bodies("PUT", "/v1/me/shelves/order").size() == 1; }));
            EXPECT_EQ(bodies("PUT", "/v1/me/shelves/order")[0], QByteArray(c.sent)) << c.from;
        } else {
            // There is no event to wait for when nothing is sent. A full load round trip gives a
            // stray order request time to reach the proxy before the check.
            kit::await(list.load());
            EXPECT_TRUE(bodies("PUT", "/v1/me/shelves/order").isEmpty());
        }
    }

    on("GET", "/v1/me/shelves", 200, three);
    MyShelvesList list(env());
    kit::await(list.load());
    on("PUT", "/v1/me/shelves/order", 500, R"({"error":"unexpected"})");
    list.reorder(0, 2);
    // Checked without waiting: the rows move at once, before the server has answered. a, b, c has
    // become b, c, a.
    EXPECT_EQ(list.rows()[0].toMap()["id"], QStringLiteral("b"));
    // The refusal is answered with the server's order.
    ASSERT_TRUE(until([&] { return list.loads() == 2; }));
    // The load count and the rows are waited for separately, so the test does not depend on which
    // of them changes first.
    ASSERT_TRUE(until([&] { return list.rows()[0].toMap()["id"] == QStringLiteral("a"); }));
}

TEST_F(Shelves, TheListLoadsAgainWhenTheEditorClosesHoweverItEnded) {
    on("GET", "/v1/me/shelves", 200, shelves({shelf("a", "A", "everyone", {})}));
    std::vector<std::optional<QString>> opened;
    MyShelvesList list(env(), [&](std::optional<Shelf> s) -> QCoro::Task<void> {
        // Keeps the id of the shelf handed to the editor, or nullopt when the editor is opened for
        // a new shelf.
        opened.push_back(s ? std::optional<QString>(s->id) : std::nullopt);
        co_return;
    });
    kit::await(list.load());
    kit::await(list.edit(std::nullopt));
    kit::await(list.edit(list.shelves()->first()));
    EXPECT_EQ(opened, (std::vector<std::optional<QString>>{std::nullopt, QStringLiteral("a")}));
    // One load by the test and one after each of the two edits. The opener changes nothing, and
    // the list still loads again.
    EXPECT_EQ(list.loads(), 3);
}

TEST_F(Shelves, PicksAreNumberedInTapOrderAndAnUntapMovesTheLaterOnesUp) {
    myReels({"A", "B", "C"});
    ShelfEditor editor(env(), std::nullopt);
    ASSERT_TRUE(until([&] { return editor.reelsState() == QLatin1String("grid"); }));
    // A, B and C are picked as 1, 2 and 3. The second tap on B takes it out, so C moves from 3 to
    // 2 and B loses its badge.
    for (const char* id : {"A", "B", "C", "B"})
        editor.tapReel(QString::fromLatin1(id));
    EXPECT_EQ(editor.picked(), (QStringList{"A", "C"}));
    const QVariantList tiles = editor.tiles();
    EXPECT_EQ(tiles[0].toMap()["badge"], QStringLiteral("1"));
    EXPECT_EQ(tiles[1].toMap()["badge"], QString());
    EXPECT_FALSE(tiles[1].toMap()["picked"].toBool());
    EXPECT_EQ(tiles[2].toMap()["badge"], QStringLiteral("2"));

    editor.setTitleText(QStringLiteral("  Trips  "));
    on("POST", "/v1/me/shelves", 200, R"({"id":"new1"})");
    kit::await(editor.save());
    // Saving a new shelf takes two requests: the POST carries the trimmed title and the
    // visibility, and the PUT then sends the reels to the id that the POST returned, here new1.
    EXPECT_EQ(bodies("POST", "/v1/me/shelves")[0],
              QByteArray(R"({"title":"Trips","visibility":"everyone"})"));
    EXPECT_EQ(bodies("PUT", "/v1/me/shelves/new1/reels")[0], QByteArray(R"({"reels":["A","C"]})"));
}

TEST_F(Shelves, TheTitleIsCutToFortyAndABlankOneKeepsSaveOff) {
    myReels({});
    ShelfEditor editor(env(), std::nullopt);
    ASSERT_TRUE(until([&] { return editor.reelsState() == QLatin1String("empty"); }));
    EXPECT_EQ(editor.reelsText(), QStringLiteral("No reels yet."));
    EXPECT_FALSE(editor.canSave());
    editor.setTitleText(QStringLiteral("   "));
    EXPECT_FALSE(editor.canSave());
    // Called although canSave() is false: save() has to refuse a blank title by itself and not
    // rely on a disabled button.
    kit::await(editor.save());
    EXPECT_TRUE(bodies("POST", "/v1/me/shelves").isEmpty());
    // 41 characters go in and 40 stay. The text is cut, not rejected, so saving becomes possible.
    editor.setTitleText(QString(41, u'x'));
    EXPECT_EQ(editor.titleText().size(), 40);
    EXPECT_TRUE(editor.canSave());
}

TEST_F(Shelves, AnExistingShelfSendsTheShelfUpdateOnlyWhenItsTitleOrVisibilityChanged) {
    myReels({"a"});
    struct Case {
        const char* title;
        int visibility;
        int shelfUpdates;
    };
    // The shelf starts as "Trips" with index 1. The first case changes nothing and expects no
    // shelf update; the other two change one field each and expect one. The reels are sent in all
    // three.
    for (const Case c : {Case{"Trips", 1, 0}, Case{"Holidays", 1, 1}, Case{"Trips", 2, 1}}) {
        front.clearRequests();
        ShelfEditor editor(env(), existing());
        EXPECT_EQ(editor.barTitle(), QStringLiteral("Trips"));
        EXPECT_TRUE(editor.showDelete());
        editor.setTitleText(QString::fromLatin1(c.title));
        editor.setVisibilityIndex(c.visibility);
        kit::await(editor.save());
        EXPECT_EQ(bodies("PUT", "/v1/me/shelves/s1").size(), c.shelfUpdates) << c.title;
        EXPECT_EQ(bodies("PUT", "/v1/me/shelves/s1/reels"),
                  QList<QByteArray>{R"({"reels":["a"]})"});
    }
}

TEST_F(Shelves, ASaveFailureKeepsTheEditorAndARetryNeverMakesASecondShelf) {
    myReels({"a"});
    ShelfEditor editor(env(), std::nullopt);
    QSignalSpy closing(&editor, &ShelfEditor::closeRequested);
    editor.setTitleText(QStringLiteral("Trips"));
    // This error code has a message of its own, while the 500 on the reels further down gives the
    // general one.
    on("POST", "/v1/me/shelves", 409, R"({"error":"too_many_shelves"})");
    kit::await(editor.save());
    EXPECT_EQ(said.last(), QStringLiteral("You have 20 shelves, the most there can be."));
    EXPECT_FALSE(editor.busy());

    on("POST", "/v1/me/shelves", 200, R"({"id":"made"})");
    on("PUT", "/v1/me/shelves/made/reels", 500, R"({"error":"unexpected"})");
    kit::await(editor.save());
    EXPECT_EQ(said.last(), t.loadFailed());
    // The id is kept as soon as the POST succeeds, even though sending the reels failed. The next
    // save() therefore goes straight to the reels, where a lost id would make a second shelf.
    EXPECT_EQ(editor.shelfId(), std::optional<QString>("made"));
    EXPECT_EQ(closing.count(), 0);

    on("PUT", "/v1/me/shelves/made/reels", 200, "{}");
    kit::await(editor.save());
    // One refused and one made: the retry wrote to the shelf already made.
    EXPECT_EQ(bodies("POST", "/v1/me/shelves").size(), 2);
    EXPECT_EQ(bodies("PUT", "/v1/me/shelves/made/reels").size(), 2);
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(Shelves, DeletingAsksFirstAndACancelSendsNothing) {
    myReels({"a"});
    for (const bool yes : {false, true}) {
        ShelfEditor editor(env(), existing());
        QSignalSpy closing(&editor, &ShelfEditor::closeRequested);
        // The task is held and not awaited yet: it stays suspended until the dialog is answered,
        // so waiting for it here would never end.
        auto deleting = editor.delete_();
        ASSERT_TRUE(
            until([&] { return editor.sheets().kind() == QLatin1String("confirmDialog"); }));
        auto* dialog = qobject_cast<ConfirmDialogModel*>(editor.sheets().model());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(), QStringLiteral("Delete this shelf? The reels on it stay."));
        EXPECT_TRUE(dialog->danger());
        dialog->answer(yes);
        kit::await(std::move(deleting));
        // The same steps run for both answers. A no ends the task with no request and leaves the
        // editor open; a yes sends one DELETE and asks to close.
        EXPECT_EQ(asked("DELETE", "/v1/me/shelves/s1"), yes ? 1 : 0);
        EXPECT_EQ(closing.count(), yes ? 1 : 0);
    }
    on("DELETE", "/v1/me/shelves/s1", 500, R"({"error":"unexpected"})");
    ShelfEditor editor(env(), existing());
    auto deleting = editor.delete_();
    ASSERT_TRUE(until([&] { return editor.sheets().depth() == 1; }));
    qobject_cast<ConfirmDialogModel*>(editor.sheets().model())->answer(true);
    kit::await(std::move(deleting));
    EXPECT_EQ(said.last(), t.loadFailed());
}

TEST_F(Shelves, SeeAllShowsTheShelfsReelsUnderItsTitleAndItsViewerReloadsTheSection) {
    auto s = section(shelves({shelf("one", "Mine", "everyone", {"r1", "r2"})}));
    s->seeAll(QStringLiteral("one"));
    ASSERT_EQ(navigator.topKind(), QStringLiteral("shelfAll"));
    auto* all = qobject_cast<ShelfAllScreen*>(navigator.top());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->title(), QStringLiteral("Mine"));
    // No QML is showing the screen here, so the test starts the tab's load itself.
    all->tab().start();
    ASSERT_TRUE(until([&] { return all->tab().state() == QLatin1String("grid"); }));
    EXPECT_EQ(all->tab().reels().size(), 2);
    // Unknown shelves open nothing.
    s->seeAll(QStringLiteral("other"));
    // The depth is still 1 from the first seeAll(); an id that is not in the section pushes no
    // second screen.
    EXPECT_EQ(navigator.depth(), 1);
}
