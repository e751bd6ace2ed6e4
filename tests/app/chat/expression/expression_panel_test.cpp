/*
 * Drives the expression panel's model without any view: tabs, emoji rows, picture grids, GIF
 * import, sticker creation and removal of favourites. The fixture loads a real store, builds the
 * panel over it and replaces the panel's outgoing actions with lambdas that append to lists, so a
 * test acts on the panel and then reads those lists or the store. File choosers are static
 * functions, which tests swap for in-memory files and the fixture puts back. Cells read their
 * pictures asynchronously, so tests wait for a cell to be ready before expecting a tap to count.
 */
#include "chat/expression/emoji_table.h"
#include "chat/expression/expression_panel.h"
#include "chat/expression/expression_pickers.h"
#include "chat/expression/sticker_editor.h"
#include "expression_fixture.h"
#include "kit/gif_bytes.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using exprtest::pictureBytes;
using exprtest::pngOf;

// A picked file in memory that counts what was read; its size may claim more than it holds.
class CountedPick final : public PickedFile {
public:
    // A negative claim means the true size. The fallback reads data_.size(), which works because
    // data_ is declared first and so is already filled when claimed_ is initialised.
    CountedPick(Bytes data, qint64 claimed = -1)
        : data_(std::move(data))
        , claimed_(claimed < 0 ? data_.size() : claimed) {}
    // Counts the bytes handed out, which are fewer than n when the data is shorter.
    Bytes head(qint64 n) override {
        const Bytes part = data_.left(n);
        read += part.size();
        return part;
    }
    qint64 size() override { return claimed_; }
    // Adds the claimed size, not the held one, so reading a file that merely claims 65 MiB still
    // shows up as a 65 MiB read.
    std::optional<Bytes> readAll() override {
        read += claimed_;
        return data_;
    }
    qint64 read = 0;

private:
    Bytes data_;
    qint64 claimed_;
};

// Stands in for a chooser that answers at once. The pointer is taken by value so that the
// coroutine holds its own reference; null stands for nothing chosen.
QCoro::Task<std::shared_ptr<PickedFile>> pickedNow(std::shared_ptr<PickedFile> file) {
    co_return file;
}

// Adds a panel with recorded actions to the store fixture. The pickers are shared by the whole
// process, so a replacement left behind would reach later tests.
class ExpressionPanelTest : public exprtest::ExpressionFixture {
protected:
    void SetUp() override {
        ExpressionFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked about
        // here before the store is used.
        if (IsSkipped())
            return;
        kit::await(store->load());
        savedGif = ExpressionPickers::gif;
        savedPhoto = ExpressionPickers::photo;
        ExpressionPanelModel::Actions actions;
        actions.emoji = [this](const QString& e) { emojiSent << e; };
        actions.sticker = [this](const Bytes& b, const QString& m) { stickers.append({b, m}); };
        actions.gif = [this](const Bytes& b) { gifs.append(b); };
        // The panel asks for a sayer first and speaks through the function it gets back; each text
        // ends up in `said`.
        actions.sayer = [this] {
            return std::function<void(const QString&)>([this](const QString& t) { said << t; });
        };
        panel = std::make_unique<ExpressionPanelModel>(*store, actions);
    }
    void TearDown() override {
        // The panel was built on *store, so it goes before the base class finishes with the store.
        panel.reset();
        // Empty when SetUp was skipped before saving; the real picker must then be left as it is.
        if (savedGif)
            ExpressionPickers::gif = savedGif;
        if (savedPhoto)
            ExpressionPickers::photo = savedPhoto;
        ExpressionFixture::TearDown();
    }
    // The lambda holds the file, so the same pick can be made several times in one test.
    void pickGif(std::shared_ptr<PickedFile> file) {
        ExpressionPickers::gif = [file] { return pickedNow(file); };
    }
    void pickPhoto(std::shared_ptr<PickedFile> file) {
        ExpressionPickers::photo = [file] { return pickedNow(file); };
    }
    // Keys of the header rows from top to bottom, which gives the order of the groups shown.
    QStringList headerKeys() const {
        QStringList keys;
        for (const EmojiRowsModel::Row& r : panel->emojiRows()->rows())
            if (r.header)
                keys << r.key;
        return keys;
    }

    ExpressionPickers::Pick savedGif, savedPhoto;
    std::unique_ptr<ExpressionPanelModel> panel;
    QStringList emojiSent, said;
    QList<std::pair<Bytes, QString>> stickers;
    QList<Bytes> gifs;
};

TEST_F(ExpressionPanelTest, EmojiTabStartsWithSmileysUntilThereAreRecents) {
    panel->setEmojiWidth(480);
    EXPECT_EQ(headerKeys().front(), QStringLiteral("emoji-header-smileys"));
    panel->tapEmoji(QStringLiteral("🙂"));
    panel->tapEmoji(QStringLiteral("😀"));
    panel->tapEmoji(QStringLiteral("🙂"));
    EXPECT_EQ(emojiSent, (QStringList{"🙂", "😀", "🙂"}));
    // Redrawn at once, the repeated one once and in front.
    const auto& rows = panel->emojiRows()->rows();
    // Guards the two indexed rows below. At a width of 480 there are ten columns, so both recents
    // fit in the one row after the header.
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0].key, QStringLiteral("emoji-recent-header"));
    ASSERT_EQ(rows[1].cells.size(), 2);
    EXPECT_EQ(rows[1].cells[0], QStringLiteral("🙂"));
    EXPECT_EQ(rows[1].cellKey(0), QStringLiteral("emoji-recent-0"));
    EXPECT_EQ(headerKeys(),
              (QStringList{"emoji-recent-header", "emoji-header-smileys", "emoji-header-people",
                           "emoji-header-symbols", "emoji-header-nature", "emoji-header-food",
                           "emoji-header-activities"}));
}

// Columns are as many 48-wide cells as fit: 300 / 48 gives 6 and 1280 / 48 gives 26. Below 48 one
// column remains and its cell shrinks to the width, as with 40.
TEST_F(ExpressionPanelTest, EmojiRowsFollowTheWidth) {
    struct Case {
        double width;
        int columns;
        double cell;
    };
    for (const Case c :
         {Case{300, 6, 48}, Case{480, 10, 48}, Case{1280, 26, 48}, Case{40, 1, 40}}) {
        panel->setEmojiWidth(c.width);
        EXPECT_EQ(panel->emojiRows()->columns(), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(panel->emojiRows()->cellSize(), c.cell) << c.width;
        int cells = 0, rows = 0;
        for (const EmojiRowsModel::Row& r : panel->emojiRows()->rows()) {
            if (r.header)
                continue;
            ++rows;
            EXPECT_LE(r.cells.size(), c.columns);
            cells += int(r.cells.size());
        }
        // Nothing has been tapped in this test, so no recents add to the table's 581 entries.
        EXPECT_EQ(cells, 581) << c.width;
        int expectedRows = 0;
        // Each group begins a new row, so the rounding up is done per group. With 10 columns the
        // groups take 11, 9, 9, 11, 10 and 11 rows, 61 together, where 581 cells run on without
        // breaks would take 59.
        for (const EmojiCategory& cat : emojiTable())
            expectedRows += int((cat.emoji().size() + c.columns - 1) / c.columns);
        EXPECT_EQ(rows, expectedRows) << c.width;
    }
    // The last smiley keeps its key in its group.
    bool found = false;
    // The last case left a single column, so this smiley is cell 0 of its row. Its key still says
    // 106, the zero-based place among 107 smileys, which shows that keys count through the group
    // and not within the row.
    for (const EmojiRowsModel::Row& r : panel->emojiRows()->rows())
        for (qsizetype i = 0; !r.header && i < r.cells.size(); ++i)
            found |= r.cellKey(i) == QStringLiteral("emoji-smileys-106");
    EXPECT_TRUE(found);
}

// The grid takes the fewest columns that bring a cell down to 96 or less, with gaps of 6 and 16
// for both edges together. At 480, four columns would give (480 - 16 - 18) / 4 = 111.5, too wide,
// so five are used: (480 - 16 - 24) / 5 = 88.
TEST_F(ExpressionPanelTest, PictureGridsKeepCellsAtMost96Across) {
    struct Case {
        double width;
        int columns;
    };
    for (const Case c : {Case{300, 3}, Case{480, 5}, Case{1280, 13}, Case{100, 1}}) {
        const ExpressionPanelModel::Grid g = ExpressionPanelModel::itemGrid(c.width);
        EXPECT_EQ(g.columns, c.columns) << c.width;
        EXPECT_LE(g.cell, 96) << c.width;
        EXPECT_NEAR(g.cell * g.columns + 6 * (g.columns - 1) + 16, c.width, 1e-9) << c.width;
    }
}

TEST_F(ExpressionPanelTest, GifImportIsCheckedBeforeAnythingIsSent) {
    const Bytes gif = kit::gifOfFrames(QSize(4, 4), {Qt::red, Qt::blue});
    const qint64 limit = ExpressionPickers::kLargestGif;
    Bytes padded = gif;
    // Zeros after a complete GIF bring it to exactly the limit, which is still allowed, so the
    // size check has to be "greater than".
    padded.append(Bytes(limit - gif.size(), '\0'));
    // mostRead: the signature's seven bytes, then the whole file only when it may be a GIF.
    struct Case {
        const char* what;
        std::shared_ptr<CountedPick> file;
        bool sent;
        QString snack;
        qint64 mostRead;
    };
    const QString notAGif = QStringLiteral("That file isn't a GIF.");
    const QString tooBig = QStringLiteral("GIFs up to 15 MB can be sent.");
    // The cases separate the checks: a wrong signature ends after 7 bytes, a right signature with
    // a bad body is found after the full read of 70 bytes, and the oversized one is refused on its
    // claimed size before its body is read.
    const std::vector<Case> cases{
        {"a PNG named .gif", std::make_shared<CountedPick>(pngOf(QSize(4, 4), Qt::red)), false,
         notAGif, 7},
        {"GIF89a and garbage", std::make_shared<CountedPick>(Bytes("GIF89a") + Bytes(64, 'x')),
         false, notAGif, 7 + 70},
        {"exactly 15 MiB", std::make_shared<CountedPick>(padded), true, {}, 7 + limit},
        {"one byte more", std::make_shared<CountedPick>(gif, limit + 1), false, tooBig, 7},
        {"a small GIF", std::make_shared<CountedPick>(gif), true, {}, 7 + gif.size()},
    };
    for (const Case& c : cases) {
        // The recorded lists carry over between cases, so each case starts them empty.
        gifs.clear();
        said.clear();
        pickGif(c.file);
        kit::await(panel->importGifNow());
        EXPECT_EQ(gifs.size(), c.sent ? 1 : 0) << c.what;
        EXPECT_EQ(said, c.snack.isEmpty() ? QStringList() : QStringList{c.snack}) << c.what;
        EXPECT_LE(c.file->read, c.mostRead) << c.what;
    }
    // Nothing chosen: nothing sent, nothing said.
    gifs.clear();
    said.clear();
    pickGif(nullptr);
    kit::await(panel->importGifNow());
    EXPECT_TRUE(gifs.isEmpty());
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(ExpressionPanelTest, AnOversizedPhotoIsNeverReadAndOpensNoEditor) {
    // Without the stickers tab creation would stop for that reason, and the size check would go
    // untested.
    panel->setTab(ExpressionPanelModel::stickers);
    auto huge = std::make_shared<CountedPick>(pngOf(QSize(8, 8), Qt::red), 65LL * 1024 * 1024);
    pickPhoto(huge);
    kit::await(panel->createStickerNow());
    // Not even the head is read: the claimed 65 MiB is enough to refuse the file, although it
    // really holds a tiny PNG.
    EXPECT_EQ(huge->read, 0);
    EXPECT_EQ(panel->editor(), nullptr);
}

TEST(StickerPhotoTest, APhotoIsDecodedNoLargerThanAStickerCanEverDraw) {
    struct Case {
        QSize stored, decoded;
    };
    // The shorter side is brought down to 2048 and the other follows in proportion: 4096 x 2560
    // becomes 4096 * 2048 / 2560 = 3276.8, rounded to 3277. A shorter side of 2048 or less leaves
    // the photo as stored, however long the other side is, and nothing is enlarged.
    for (const Case c : {Case{{4096, 2560}, {3277, 2048}}, Case{{2400, 3600}, {2048, 3072}},
                         Case{{2048, 5000}, {2048, 5000}}, Case{{640, 480}, {640, 480}}}) {
        CountedPick file(pngOf(c.stored, Qt::blue));
        EXPECT_EQ(ExpressionPickers::readPhoto(file).size(), c.decoded) << c.stored.width();
    }
}

TEST_F(ExpressionPanelTest, ASavedStickerBecomesAFavouriteAndAClosedEditorAddsNothing) {
    panel->setTab(ExpressionPanelModel::stickers);
    EXPECT_TRUE(panel->emptyHintVisible());
    pickPhoto(std::make_shared<CountedPick>(pngOf(QSize(40, 30), Qt::green)));

    // Closed without saving.
    auto closing = panel->createStickerNow();
    ASSERT_TRUE(kit::eventually([&] { return panel->editor() != nullptr; }));
    ASSERT_NE(panel->editor(), nullptr);
    panel->editor()->close();
    kit::await(std::move(closing));
    EXPECT_TRUE(store->favourites().isEmpty());
    EXPECT_EQ(panel->editor(), nullptr);

    auto saving = panel->createStickerNow();
    ASSERT_TRUE(kit::eventually([&] { return panel->editor() != nullptr; }));
    ASSERT_NE(panel->editor(), nullptr);
    panel->editor()->setSide(300);
    panel->editor()->save();
    kit::await(std::move(saving));
    ASSERT_EQ(store->favourites().size(), 1);
    EXPECT_EQ(store->favourites().front().m, QStringLiteral("image/png"));
    EXPECT_FALSE(panel->emptyHintVisible());
    EXPECT_TRUE(panel->favouritesVisible());
}

TEST_F(ExpressionPanelTest, StickerCreationStopsWhenTheTabIsNoLongerShown) {
    // The photo itself is small and valid, so the tab is what keeps the editor from opening.
    panel->setTab(ExpressionPanelModel::emoji);
    pickPhoto(std::make_shared<CountedPick>(pngOf(QSize(8, 8), Qt::red)));
    kit::await(panel->createStickerNow());
    EXPECT_EQ(panel->editor(), nullptr);
}

TEST_F(ExpressionPanelTest, CellsLoadOnceAndTapsSendTheirBytes) {
    const ExpressionItem fav = kit::await(store->addFavourite(pictureBytes(1), "image/webp"));
    const ExpressionItem sent = kit::await(store->usedSticker(pictureBytes(2), "image/png"));
    const ExpressionItem gif = kit::await(store->usedGif(pictureBytes(3), "image/gif"));
    const QVariantList favs = panel->favouriteItems();
    ASSERT_EQ(favs.size(), 1);
    EXPECT_EQ(favs[0].toMap().value("key").toString(), "sticker-fav-" + fav.id);
    EXPECT_EQ(panel->recentStickerItems()[0].toMap().value("key").toString(),
              "sticker-recent-" + sent.id);
    EXPECT_EQ(panel->gifItems()[0].toMap().value("key").toString(), "gif-" + gif.id);

    // Before its bytes arrive a cell does nothing.
    auto* cell = qobject_cast<ExpressionCell*>(panel->cell(fav.id));
    ASSERT_NE(cell, nullptr);
    panel->tapSticker(fav.id);
    EXPECT_TRUE(stickers.isEmpty());
    ASSERT_TRUE(kit::eventually([&] { return cell->ready(); }));
    EXPECT_EQ(panel->cell(fav.id), cell) << "one cell per id";
    panel->tapSticker(fav.id);
    ASSERT_EQ(stickers.size(), 1);
    EXPECT_EQ(stickers[0], (std::pair<Bytes, QString>{pictureBytes(1), "image/webp"}));

    auto* gifCell = qobject_cast<ExpressionCell*>(panel->cell(gif.id));
    ASSERT_TRUE(kit::eventually([&] { return gifCell->ready(); }));
    panel->tapGif(gif.id);
    EXPECT_EQ(gifs, QList<Bytes>{pictureBytes(3)});

    // A reordered list keeps the loaded cell.
    kit::await(store->addFavourite(pictureBytes(4), "image/png"));
    // The new favourite goes to the front and moves this one to second place. The cell is looked
    // up by id, so it stays the same object and needs no second wait.
    EXPECT_EQ(panel->cell(fav.id), cell);
    EXPECT_TRUE(cell->ready());
}

TEST_F(ExpressionPanelTest, OnlyAFavouriteAsksToBeRemoved) {
    const ExpressionItem fav = kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    const ExpressionItem sent = kit::await(store->usedSticker(pictureBytes(2), "image/png"));
    auto* favCell = qobject_cast<ExpressionCell*>(panel->cell(fav.id));
    auto* sentCell = qobject_cast<ExpressionCell*>(panel->cell(sent.id));
    // Both must be ready, since a cell without its picture ignores a long press too; the refusal
    // below then comes from not being a favourite.
    ASSERT_TRUE(kit::eventually([&] { return favCell->ready() && sentCell->ready(); }));

    panel->longPressFavourite(sent.id);
    EXPECT_FALSE(panel->removeSheetOpen());
    panel->longPressFavourite(fav.id);
    EXPECT_TRUE(panel->removeSheetOpen());
    panel->dismissRemove();
    EXPECT_EQ(store->favourites().size(), 1) << "dismissing keeps it";
    panel->longPressFavourite(fav.id);
    panel->confirmRemove();
    EXPECT_FALSE(panel->removeSheetOpen());
    EXPECT_TRUE(store->favourites().isEmpty());
    EXPECT_EQ(store->recentStickers().size(), 1);
}

TEST_F(ExpressionPanelTest, AMissingPictureStaysAnInertCell) {
    const ExpressionItem fav = kit::await(store->addFavourite(pictureBytes(1), "image/png"));
    // Deletes the file behind the store's back, so the item stays listed while its picture can't
    // be read.
    kit::await(history->remove(ExpressionStore::itemKey(fav.id)));
    auto* cell = qobject_cast<ExpressionCell*>(panel->cell(fav.id));
    // The cell's read was asked first, so it has failed once this one has.
    EXPECT_ANY_THROW(kit::await(store->bytesOf(fav)));
    // Gives the event loop a turn, so that the cell has also dealt with its failed read before it
    // is checked.
    kit::spin();
    EXPECT_FALSE(cell->ready());
    panel->tapSticker(fav.id);
    panel->longPressFavourite(fav.id);
    EXPECT_TRUE(stickers.isEmpty());
    EXPECT_FALSE(panel->removeSheetOpen());
}

TEST_F(ExpressionPanelTest, ThePanelOpensOnEmojiEachTimeItShows) {
    // Starts from another tab, so that the return to emoji is a visible change.
    panel->setTab(ExpressionPanelModel::gif);
    panel->shown();
    EXPECT_EQ(panel->tab(), int(ExpressionPanelModel::emoji));
    EXPECT_EQ(panel->height(), 300);
    EXPECT_EQ(panel->tabKeys(), (QStringList{"expression-tab-emoji", "expression-tab-gif",
                                             "expression-tab-stickers"}));
    EXPECT_EQ(panel->tabTexts()[1], QStringLiteral("GIF"));
}

} // namespace
