/*
 * Checks the bars that draw a sound's levels. Size, place and the played state come from free
 * functions tried on plain numbers, without a window; the item itself is judged by its count of
 * repaints asked for.
 */
#include "chat/voice/level_bars.h"

#include <gtest/gtest.h>

namespace {

TEST(LevelBars, EachBarSitsCentredInItsSlotAtLeastTwoWideAndThreeHigh) {
    struct Case {
        int i, n;
        double level, w, h;
        QRectF rect;
    };
    const std::vector<Case> cases{// 10 slots of 20: bars 12 wide, centred at 10 + 20 i.
                                  {0, 10, 1.0, 200, 28, QRectF(4, 0, 12, 28)},
                                  {9, 10, 0.5, 200, 28, QRectF(184, 7, 12, 14)},
                                  // Silence still draws a 3-high stub; levels above 1 count as 1.
                                  {1, 10, 0.0, 200, 28, QRectF(24, 12.5, 12, 3)},
                                  {2, 10, 1.7, 200, 28, QRectF(44, 0, 12, 28)},
                                  // 100 slots of 1: the bar is 2 wide, wider than its slot.
                                  {0, 100, 0.5, 100, 32, QRectF(-0.5, 8, 2, 16)}};
    for (const Case& c : cases)
        EXPECT_EQ(levelBarRect(c.i, c.n, c.level, c.w, c.h), c.rect) << c.i << "/" << c.n;
}

TEST(LevelBars, ABarIsPlayedWhenItsCentreIsWithinTheProgress) {
    EXPECT_FALSE(levelBarPlayed(0, 4, 0.0));
    // With 4 bars the centres lie at (i + 0.5) / 4. Bar 0 is played from exactly 0.125, while bar
    // 1, at 0.375, is not yet at 0.3.
    EXPECT_TRUE(levelBarPlayed(0, 4, 0.125));
    EXPECT_FALSE(levelBarPlayed(1, 4, 0.3));
    EXPECT_TRUE(levelBarPlayed(3, 4, 1.0));
}

TEST(LevelBars, RepaintsOnlyForNewLevelsProgressOrPlayedColour) {
    LevelBars bars;
    bars.setLevels({0.1, 0.2});
    bars.setProgress(0.5);
    bars.setPlayedColor(Qt::red);
    // Three changes, three repaints. Repeating the values or setting the rest colour must leave
    // this count alone.
    const int asked = bars.repaints();
    EXPECT_EQ(asked, 3);
    bars.setLevels({0.1, 0.2});
    bars.setProgress(0.5);
    bars.setPlayedColor(Qt::red);
    bars.setRestColor(Qt::blue);
    EXPECT_EQ(bars.repaints(), asked);
    bars.setLevels({0.1, 0.3});
    EXPECT_EQ(bars.repaints(), asked + 1);
}

} // namespace
