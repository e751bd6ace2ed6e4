// The overlay editor's model: adding up to five texts, selecting, deleting, placing, timing and
// Done, which keeps only texts worth showing; the caller's overlays are never touched.
#include "discover/reel_editors.h"
#include "platform/json.h"
#include "publish_support.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using publish_support::english;
using publish_support::VideoChannel;

namespace {

// Drives an OverlayEditorScreen directly through its methods and reads back its items, selection,
// labels and result, with no page shown. EditorFixture builds the screen over a VideoChannel,
// which answers frame requests with text markers, so no video is decoded. editorOverlay makes the
// starting texts, and keysOf reduces the variant lists to their keys so that content and order are
// compared together. Frame requests are coroutines, so a test that looks at the preview has to
// call settle first, while the editing calls can be checked at once.
ReelOverlay editorOverlay(QString text, int64_t start = 0, int64_t end = 5000) {
    ReelOverlay o;
    o.text = std::move(text);
    o.startMs = start;
    o.endMs = end;
    return o;
}

// video is declared before screen, so it is built before the screen receives its tools and is
// destroyed after the screen. The default duration equals editorOverlay's default end, so an
// overlay made without times spans the whole video.
struct EditorFixture {
    VideoChannel video;
    std::unique_ptr<OverlayEditorScreen> screen;
    explicit EditorFixture(QList<ReelOverlay> overlays = {}, int64_t duration = 5000) {
        screen = std::make_unique<OverlayEditorScreen>(video.tools, "/v/reel.mp4", duration,
                                                       std::move(overlays), 0.5625, english());
    }
};

// An entry without a key yields an empty string instead of being skipped, so a comparison also
// catches a wrong number of entries.
QStringList keysOf(const QVariantList& list) {
    QStringList out;
    for (const QVariant& v : list)
        out << v.toMap()["key"].toString();
    return out;
}

} // namespace

TEST(OverlayEditor, OpeningWithoutOverlaysShowsNoPanelAndAddPlacesASelectedEmptyText) {
    EditorFixture f;
    EXPECT_FALSE(f.screen->panelShown());
    EXPECT_TRUE(f.screen->chips().isEmpty());
    EXPECT_EQ(f.screen->countText(), "0 of 5 texts");
    f.screen->add();
    ASSERT_EQ(f.screen->items().size(), 1);
    const ReelOverlay& o = f.screen->items()[0];
    EXPECT_DOUBLE_EQ(o.x, 0.5);
    EXPECT_DOUBLE_EQ(o.y, 0.3);
    EXPECT_EQ(o.size, 28);
    EXPECT_EQ(o.color, 0xFFFFFFFFu);
    EXPECT_EQ(o.startMs, 0);
    // A new text runs to the end of the video, here the fixture's 5000 ms.
    EXPECT_EQ(o.endMs, 5000);
    EXPECT_EQ(f.screen->selection(), 0);
    EXPECT_TRUE(f.screen->panelShown());
    EXPECT_TRUE(f.screen->focusText());
    // A single overlay has no chips; two have one each, the empty one by its number.
    EXPECT_TRUE(f.screen->chips().isEmpty());
    // setText works on the selected overlay, which is the one add has just placed.
    f.screen->setText("Hi");
    f.screen->add();
    // Each further text starts 0.1 lower than the one before: 0.3, then 0.4, and the fifth at 0.7.
    EXPECT_DOUBLE_EQ(f.screen->items()[1].y, 0.4);
    const QVariantList chips = f.screen->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap()["label"].toString(), "Hi");
    EXPECT_EQ(chips[1].toMap()["label"].toString(), "2");
    EXPECT_TRUE(chips[1].toMap()["selected"].toBool());
}

TEST(OverlayEditor, TheFifthOverlayDisablesAddAndDeletingOneEnablesIt) {
    EditorFixture f;
    for (int i = 0; i < 5; ++i)
        f.screen->add();
    EXPECT_FALSE(f.screen->addEnabled());
    // A sixth add changes nothing, even when it is called directly while addEnabled is false.
    f.screen->add();
    EXPECT_EQ(f.screen->items().size(), 5);
    EXPECT_DOUBLE_EQ(f.screen->items()[4].y, 0.7);
    // The refused add leaves a text selected, so there is one to delete: five become four and add
    // is allowed again.
    f.screen->deleteSelected();
    EXPECT_TRUE(f.screen->addEnabled());
}

// Removing index n selects n - 1, but never below 0 while texts remain: 2 gives 1, 1 gives 0, and
// 0 gives 0, which is then the former second text.
TEST(OverlayEditor, DeletingSelectsTheOneBeforeOrNoneWhenNoneIsLeft) {
    const struct {
        const char* name;
        int count;
        int removed;
        std::optional<int> selection;
    } cases[] = {{"first of three", 3, 0, 0},
                 {"last of three", 3, 2, 1},
                 {"middle of three", 3, 1, 0},
                 {"the only one", 1, 0, std::nullopt}};
    for (const auto& c : cases) {
        QList<ReelOverlay> start;
        for (int i = 0; i < c.count; ++i)
            start << editorOverlay(QString::number(i));
        EditorFixture f(start);
        f.screen->remove(c.removed);
        EXPECT_EQ(f.screen->selection(), c.selection) << c.name;
        EXPECT_EQ(f.screen->panelShown(), c.selection.has_value()) << c.name;
    }
}

// A window needs its end after its start, so 300 to 300 and 400 to 100 are both dropped although
// they have text. Three blanks trim to nothing and go too.
TEST(OverlayEditor, DoneTrimsAndDropsEmptyTextsAndEmptyWindows) {
    EditorFixture f({editorOverlay("  keep  "), editorOverlay("   "),
                     editorOverlay("late", 300, 300), editorOverlay("backwards", 400, 100),
                     editorOverlay("also")});
    f.screen->done();
    ASSERT_TRUE(f.screen->result());
    QStringList texts;
    for (const ReelOverlay& o : *f.screen->result())
        texts << o.text;
    EXPECT_EQ(texts, (QStringList{"keep", "also"}));
}

// The slider keeps a range of 0 to 1 although the duration is 0, while the position itself is held
// at 0. A new text gets the window 0 to 0, which done counts as empty, so the result is present
// but holds no texts.
TEST(OverlayEditor, AVideoOfNoLengthHasSlidersToOneAndNewTextsAreDroppedByDone) {
    EditorFixture f({}, 0);
    EXPECT_EQ(f.screen->sliderTo(), 1);
    f.screen->setPosition(1);
    EXPECT_EQ(f.screen->position(), 0);
    f.screen->add();
    f.screen->setText("hello");
    EXPECT_EQ(f.screen->items()[0].endMs, 0);
    f.screen->done();
    EXPECT_TRUE(f.screen->result()->isEmpty());
}

TEST(OverlayEditor, DraggingPastAnEdgeKeepsTheCentreOnTheEdge) {
    EditorFixture f({editorOverlay("a")});
    const double w = f.screen->previewWidth();
    const double h = f.screen->previewHeight();
    EXPECT_DOUBLE_EQ(w, 380 * 0.5625);
    // drag takes pixels and divides them by the preview size, so a tenth of the width moves x from
    // 0.5 to 0.6, and a tenth of the height upwards moves y from 0.5 to 0.4.
    f.screen->drag(0, w * 0.1, -h * 0.1);
    EXPECT_DOUBLE_EQ(f.screen->items()[0].x, 0.6);
    EXPECT_NEAR(f.screen->items()[0].y, 0.4, 1e-9);
    f.screen->drag(0, w * 5, -h * 5);
    EXPECT_EQ(f.screen->items()[0].x, 1);
    EXPECT_EQ(f.screen->items()[0].y, 0);
    f.screen->drag(0, -w * 5, h * 5);
    EXPECT_EQ(f.screen->items()[0].x, 0);
    EXPECT_EQ(f.screen->items()[0].y, 1);
}

// The end of a window is exclusive: at 1000 a text timed 0 to 1000 is over and only its selection
// keeps it on the preview, while at 999 both are shown. The first text is selected on opening.
TEST(OverlayEditor, AtItsEndAnOverlayShowsOnlyWhileSelected) {
    EditorFixture f({editorOverlay("a", 0, 1000), editorOverlay("b", 0, 1000)});
    f.screen->setPosition(1000);
    EXPECT_EQ(keysOf(f.screen->labels()), (QStringList{"overlay-drag-0"}));
    f.screen->select(1);
    EXPECT_EQ(keysOf(f.screen->labels()), (QStringList{"overlay-drag-1"}));
    f.screen->setPosition(999);
    EXPECT_EQ(keysOf(f.screen->labels()), (QStringList{"overlay-drag-0", "overlay-drag-1"}));
}

// The key holds eight lower-case hex digits with alpha first. Index 2 is ffff6f61, the colour set
// below, so the current mark must move there from white.
TEST(OverlayEditor, SwatchesComeInOrderKeyedByTheirArgbAndSetTheColour) {
    EditorFixture f({editorOverlay("a")});
    EXPECT_EQ(
        keysOf(f.screen->swatches()),
        (QStringList{"overlay-color-ffffffff", "overlay-color-ff000000", "overlay-color-ffff6f61",
                     "overlay-color-ff2ec4b6", "overlay-color-ffffd23f", "overlay-color-ff3a86ff",
                     "overlay-color-ffb388ff"}));
    f.screen->setColor(0xFFFF6F61);
    EXPECT_EQ(f.screen->items()[0].color, 0xFFFF6F61u);
    const QVariantList swatches = f.screen->swatches();
    EXPECT_TRUE(swatches[2].toMap()["current"].toBool());
    EXPECT_FALSE(swatches[0].toMap()["current"].toBool());
}

// The limit is inclusive: 199 ms is refused as a whole and neither end moves, while 1000.4 to
// 1200.4 rounds to 1000 and 1200, exactly 200 ms, and is taken.
TEST(OverlayEditor, ASpanShorterThanTwoHundredMillisecondsIsIgnored) {
    EditorFixture f({editorOverlay("a")});
    f.screen->setSpan(1000, 1199);
    EXPECT_EQ(f.screen->items()[0].startMs, 0);
    EXPECT_EQ(f.screen->items()[0].endMs, 5000);
    f.screen->setSpan(1000.4, 1200.4);
    EXPECT_EQ(f.screen->items()[0].startMs, 1000);
    EXPECT_EQ(f.screen->items()[0].endMs, 1200);
    EXPECT_EQ(f.screen->shownText(), "Shown from 1.0 s to 1.2 s");
    // The size slider keeps its value unrounded; the panel shows it within 14..64.
    f.screen->setSize(30.5);
    EXPECT_EQ(f.screen->items()[0].size, 30.5);
    f.screen->setSize(90);
    EXPECT_EQ(f.screen->selectedSize(), 64);
}

TEST(OverlayEditor, ThePastedTextIsCutAtOneHundredUnitsWithoutSplittingAPair) {
    EditorFixture f({editorOverlay("")});
    f.screen->setText(QString(101, QLatin1Char('a')));
    EXPECT_EQ(f.screen->items()[0].text.size(), 100);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes two UTF-16 units, so the text has 101. A plain cut at 100 would keep half of
    // the pair, so the whole pair goes and 99 units remain.
    f.screen->setText(QString(99, QLatin1Char('b')) + emoji);
    EXPECT_EQ(f.screen->items()[0].text, QString(99, QLatin1Char('b')));
}

TEST(OverlayEditor, TheCallersOverlaysStayAsTheyWereWhateverTheEditorDoes) {
    const QList<ReelOverlay> given{editorOverlay("a"), editorOverlay("b")};
    const QList<ReelOverlay> copy = given;
    {
        // The inner block destroys the editor before the lists are compared. close leaves no
        // result, unlike done, which sets one even when it is empty.
        EditorFixture f(given);
        f.screen->setText("changed");
        f.screen->drag(0, 40, 40);
        f.screen->remove(1);
        f.screen->close();
        EXPECT_FALSE(f.screen->result());
    }
    EXPECT_EQ(given, copy);
}

// Sizes below 24 become the small word, 24 to 34 inclusive the middle one and anything above 34
// the large one, so a round trip keeps the class but not the exact size.
TEST(OverlayEditor, TheWireFormKeepsSizesAsThreeWordsReadBackAsTwentyTwentyEightAndForty) {
    const struct {
        double size, back;
    } cases[] = {{14, 20}, {23.9, 20}, {24, 28}, {34, 28}, {34.1, 40}, {64, 40}};
    for (const auto& c : cases) {
        ReelOverlay o = editorOverlay("x");
        o.size = c.size;
        EXPECT_EQ(ReelOverlay::fromJson(o.toJson()).size, c.back) << c.size;
    }
}

TEST(OverlayEditor, PreviewFramesFollowTheTimeSliderAndStopAfterClosing) {
    EditorFixture f({editorOverlay("a")});
    f.screen->start();
    VideoChannel::settle();
    EXPECT_EQ(f.screen->previewSource(),
              QStringLiteral("data:image/jpeg;base64,") + QByteArray("frame-0").toBase64());
    // The position is rounded to whole milliseconds before a frame is asked for, so 2500.4
    // requests 2500. After close the preview keeps that frame, although the slider moves to 3000.
    f.screen->setPosition(2500.4);
    VideoChannel::settle();
    EXPECT_EQ(f.video.asked, (std::vector<int64_t>{0, 2500}));
    EXPECT_EQ(f.screen->positionLabel(), "2.5 s");
    f.screen->close();
    f.screen->setPosition(3000);
    VideoChannel::settle();
    EXPECT_TRUE(f.screen->previewSource().endsWith(QByteArray("frame-2500").toBase64()));
}
