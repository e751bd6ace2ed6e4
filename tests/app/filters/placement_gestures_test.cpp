/*
 * Drives PlacementGestures by hand on a 400 x 300 picture and reads the outcome from the shared
 * FilterEdits. Positions are stored as fractions of the box and sizes as fractions of its width,
 * while touch points come in as pixels, so the expected values convert between the two. Adding an
 * item selects it, and the later drag, pinch and remove calls act on that selection. A move needs
 * onScaleStart first, since each update is measured from there.
 */
#include "filters/overlay.h"
#include "filters/placement_gestures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// A 400 x 300 picture box.
struct GestureBench {
    // The edits are declared before the gestures because members are built in that order and the
    // gestures are handed a reference. Tests also change the edits directly, behind the gestures'
    // back.
    FilterEdits edits;
    int notices = 0;
    // The callback holds this, so a bench must stay where it was built and not be copied.
    PlacementGestures gestures{edits, [this] { ++notices; }};
    GestureBench() { gestures.setBox({400, 300}); }
};

TEST(PlacementAdding, StickersAndTextsStepDownAndTheNewOneIsSelected) {
    GestureBench b;
    // Stickers step down by 0.04 and the fifth is back at the start. Texts further down step by
    // 0.08 and start again after five.
    const double stickerYs[] = {0.45, 0.49, 0.53, 0.57, 0.45};
    for (int n = 0; n < 5; ++n) {
        b.gestures.addSticker("star");
        EXPECT_NEAR(b.edits.items.back().y, stickerYs[n], 1e-12) << n;
        EXPECT_EQ(b.edits.items.back().size, 0.28);
        EXPECT_EQ(b.gestures.selected(), n);
    }
    GestureBench t;
    const double textYs[] = {0.3, 0.38, 0.46, 0.54, 0.62, 0.3};
    for (int n = 0; n < 6; ++n) {
        t.gestures.addText("  hi  ", 0xFF3A86FF);
        EXPECT_NEAR(t.edits.items.back().y, textYs[n], 1e-12) << n;
    }
    EXPECT_EQ(t.edits.items.front().text, QStringLiteral("hi"));
    EXPECT_EQ(t.edits.items.front().argb(), 0xFF3A86FFu);
    EXPECT_EQ(t.edits.items.front().size, 0.08);
    // The revision is taken before the blank text, so the check shows that nothing was even marked
    // as changed.
    const int before = t.gestures.revision();
    t.gestures.addText(" \n\t ", 0xFFFFFFFF);
    EXPECT_EQ(t.edits.items.size(), 6u) << "white space adds nothing";
    EXPECT_EQ(t.gestures.revision(), before);
}

TEST(PlacementHitTest, TopmostFirstWithSixteenPixelsOfGraceAndTheItemsTurn) {
    GestureBench b;
    b.gestures.addSticker("heart"); // centre (200, 135), 112 px box
    b.gestures.addSticker("star");  // centre (200, 147)
    struct Case {
        const char* what;
        QPointF point;
        std::optional<int> hit;
    };
    // A size of 0.28 is 112 px, so each box reaches 56 px from its centre and 72 px with the
    // grace. The star's area starts at 147 − 72 = 75, which leaves a touch at y = 69 to the heart
    // alone.
    const Case cases[] = {
        {"overlap picks the later", {200, 140}, 1},
        {"only the first reaches up here", {200, 135 - 56 - 10}, 0},
        {"16 px beyond the right edge", {200 + 56 + 16, 147}, 1},
        {"17 px beyond", {200 + 56 + 17, 147}, std::nullopt},
        {"empty picture", {20, 20}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.gestures.hit(c.point), c.hit);
    }
    // Turned by 45°, a corner of the upright box's grace area falls outside the item.
    b.edits.items[1].rotation = std::numbers::pi / 4;
    // With the heart gone the star moves to index 0. Seen from the turned star, (70, 70) lies
    // about 99 px along one axis, beyond 72, while (75, 0) becomes about 53 on both and is inside.
    b.edits.items.erase(b.edits.items.begin());
    EXPECT_EQ(b.gestures.hit({200 + 70, 147 + 70}), std::nullopt);
    EXPECT_EQ(b.gestures.hit({200 + 75, 147}), 0) << "along the turned side axis";

    GestureBench t;
    t.gestures.addText("Hello there", 0xFFFFFFFF);
    // The box of a text depends on the font, so it is measured here and not written as a number.
    // Its centre is at 0.3 × 300 = 90.
    const TextBlock block = textBlock(t.edits.items[0], 400);
    EXPECT_EQ(t.gestures.hit({200 + block.size.width() / 2 + 15, 90}), 0);
    EXPECT_EQ(t.gestures.hit({200, 90 + block.size.height() / 2 + 17}), std::nullopt);
}

TEST(PlacementGesturesMove, PinchTurnAndDragClampAndEmptyStartsKeepTheSelection) {
    GestureBench b;
    b.gestures.addSticker("sun");
    struct Case {
        const char* what;
        QPointF to;
        double scale, rotation;
        double x, y, size, turn;
    };
    // A drag is divided by the box: 100 / 400 = 0.25 across and 30 / 300 = 0.1 down. The pinch
    // 0.28 × 10 = 2.8 is cut to 1.5, and 0.28 × 0.01 is raised to 0.03.
    const Case cases[] = {
        {"pinch out stops at 1.5", {200, 135}, 10, 0, 0.5, 0.45, 1.5, 0},
        {"pinch in stops at 0.03", {200, 135}, 0.01, 0, 0.5, 0.45, 0.03, 0},
        {"turn without bound", {200, 135}, 1, 7, 0.5, 0.45, 0.28, 7},
        {"drag by a quarter", {300, 165}, 1, 0, 0.75, 0.55, 0.28, 0},
        {"past the edge stops on it", {900, -500}, 1, 0, 1, 0, 0.28, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same item, because the one before has moved, scaled or turned
        // it.
        b.edits.items[0].x = 0.5;
        b.edits.items[0].y = 0.45;
        b.edits.items[0].size = 0.28;
        b.edits.items[0].rotation = 0;
        b.gestures.onScaleStart({200, 135});
        b.gestures.onScaleUpdate(c.to, c.scale, c.rotation);
        const PlacedItem& item = b.edits.items[0];
        EXPECT_NEAR(item.x, c.x, 1e-12);
        EXPECT_NEAR(item.y, c.y, 1e-12);
        EXPECT_NEAR(item.size, c.size, 1e-12);
        EXPECT_NEAR(item.rotation, c.turn, 1e-12);
    }

    // A drag starting on empty picture moves the selected item.
    b.edits.items[0].x = 0.5;
    b.gestures.onScaleStart({10, 10});
    b.gestures.onScaleUpdate({50, 10}, 1, 0);
    EXPECT_NEAR(b.edits.items[0].x, 0.6, 1e-12);

    // With nothing selected it does nothing.
    b.gestures.tap({10, 10});
    EXPECT_FALSE(b.gestures.selected());
    const int before = b.gestures.revision();
    b.gestures.onScaleStart({10, 10});
    b.gestures.onScaleUpdate({90, 10}, 2, 1);
    EXPECT_EQ(b.gestures.revision(), before);
    EXPECT_NEAR(b.edits.items[0].x, 0.6, 1e-12);
}

TEST(PlacementRemoving, TheSelectedGoesAndAStaleIndexOnlyClearsTheSelection) {
    GestureBench b;
    b.gestures.addSticker("bolt");
    b.gestures.addSticker("cloud");
    // Adding left the cloud selected, so the first item has to be picked explicitly.
    b.gestures.select(0);
    b.gestures.removeSelected();
    ASSERT_EQ(b.edits.items.size(), 1u);
    EXPECT_EQ(b.edits.items[0].sticker, QStringLiteral("cloud"));
    EXPECT_FALSE(b.gestures.selected());

    b.gestures.select(5);
    b.gestures.onScaleUpdate({0, 0}, 3, 1);
    EXPECT_EQ(b.edits.items[0].size, 0.28) << "a stale index changes nothing";
    b.gestures.removeSelected();
    EXPECT_EQ(b.edits.items.size(), 1u);
    EXPECT_FALSE(b.gestures.selected());
    EXPECT_GT(b.notices, 0);
}

} // namespace
