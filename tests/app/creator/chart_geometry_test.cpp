// The drop-off chart and the source bars as exact geometry.
#include "creator/chart_geometry.h"

#include <gtest/gtest.h>

using namespace creator;

namespace {

using Values = QList<std::optional<int64_t>>;

// Each text is its bucket's index, so a label tells which bucket it was made for.
QList<QString> chartTexts(int n) {
    QList<QString> out;
    for (int i = 0; i < n; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

TEST(ChartGeometry, BarsScaleToTheTallestAndAbsentBucketsAreStubs) {
    // Ten buckets in 200 give slots of 20, with bars 14 wide set in by 3. The top 16 are kept for
    // the label, so the tallest bar is 140 - 16 = 124 high, and the value 5 of 10 gives 62,
    // starting at y 78.
    const Values values{10, 5, std::nullopt, 0, 0, 0, 0, 0, 0, 0};
    const DropOffGeometry g = dropOffGeometry(values, chartTexts(10), QSizeF(200, 140), false);
    ASSERT_EQ(g.buckets.size(), 10);
    EXPECT_EQ(g.buckets[0].bar, (ChartRect{3, 16, 14, 124, 3}));
    EXPECT_EQ(g.buckets[1].bar, (ChartRect{23, 78, 14, 62, 3}));
    EXPECT_EQ(g.buckets[2].bar, (ChartRect{43, 134, 14, 6, 2}));
    EXPECT_FALSE(g.buckets[2].present);
    // A zero is a real figure: it counts as present and gets a bar 2 high, whereas an absent
    // bucket gets a stub 6 high.
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(g.buckets[i].bar, (ChartRect{3 + 20.0 * i, 138, 14, 2, 3})) << i;
        EXPECT_TRUE(g.buckets[i].present);
    }
    // A label starts 14 above its bar's top, so 16 gives 2 and the stub's 134 gives 120.
    EXPECT_EQ(g.labels[0], (ChartLabel{0, 2, 20, 12, "0"}));
    EXPECT_EQ(g.labels[2], (ChartLabel{40, 120, 20, 12, "2"}));
    EXPECT_EQ(g.stubsPath, roundedRectPath(g.buckets[2].bar));
    EXPECT_TRUE(g.barsPath.startsWith(roundedRectPath(g.buckets[0].bar) + u' '));
}

TEST(ChartGeometry, AllAbsentDrawsTenStubsAndNothingDrawsNothing) {
    const Values none(10, std::nullopt);
    const DropOffGeometry g = dropOffGeometry(none, {}, QSizeF(100, 140), false);
    ASSERT_EQ(g.buckets.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g.buckets[i].bar, (ChartRect{1.5 + 10.0 * i, 134, 7, 6, 2})) << i;
        EXPECT_EQ(g.labels[i].text, QString()) << "a missing text counts as empty";
    }
    EXPECT_TRUE(g.barsPath.isEmpty());

    // The largest value is the divisor of the scale, so an all-zero chart has to be handled
    // without dividing by it.
    const Values zeros(3, 0);
    for (const DropOffBucket& b : dropOffGeometry(zeros, {}, QSizeF(30, 40), false).buckets)
        EXPECT_EQ(b.bar.height, 2) << "with a largest value of 0 every bar is 2 high";

    // With no buckets there is no slot width to work out, and every part comes back empty.
    const DropOffGeometry empty = dropOffGeometry({}, {}, QSizeF(100, 140), false);
    EXPECT_TRUE(empty.buckets.isEmpty());
    EXPECT_TRUE(empty.labels.isEmpty());
    EXPECT_TRUE(empty.barsPath.isEmpty());
    EXPECT_TRUE(empty.stubsPath.isEmpty());
}

TEST(ChartGeometry, RightToLeftPutsTheFirstBucketAtTheRightEdge) {
    // Slots are 10 wide, so the first bar starts at 30 - 10 + 1.5 = 21.5. Heights do not depend on
    // direction: 1 of 4 over 56 - 16 = 40 gives 10.
    const Values values{4, 2, 1};
    const DropOffGeometry g = dropOffGeometry(values, chartTexts(3), QSizeF(30, 56), true);
    EXPECT_EQ(g.buckets[0].bar, (ChartRect{21.5, 16, 7, 40, 3}));
    EXPECT_EQ(g.buckets[2].bar, (ChartRect{1.5, 46, 7, 10, 3}));
    EXPECT_EQ(g.labels[0].x, 20);
    EXPECT_EQ(g.labels[2].x, 0);
}

TEST(ChartGeometry, SourceBarsClampTheirFractionAndFillFromTheStartEdge) {
    // Fractions are held to 0..1, so 2.5 fills the track just as 1.0 does, and -1 or 0 gives no
    // fill at all. A third of 120 is 40, which right to left starts at 120 - 40 = 80.
    struct Row {
        double fraction;
        bool rtl;
        std::optional<ChartRect> fill;
    } rows[] = {
        {1.0, false, ChartRect{0, 0, 120, 12, 6}},
        {1.0 / 3, false, ChartRect{0, 0, 40, 12, 6}},
        {1.0 / 3, true, ChartRect{80, 0, 40, 12, 6}},
        {2.5, false, ChartRect{0, 0, 120, 12, 6}},
        {-1, false, std::nullopt},
        {0, true, std::nullopt},
    };
    for (const Row& row : rows) {
        const BarGeometry g = barGeometry(row.fraction, QSizeF(120, 12), row.rtl);
        EXPECT_EQ(g.track, (ChartRect{0, 0, 120, 12, 6}));
        EXPECT_EQ(g.fill, row.fill) << row.fraction << " " << row.rtl;
        EXPECT_EQ(g.fillPath.isEmpty(), !row.fill);
    }
}

TEST(ChartGeometry, RoundedRectanglesShrinkTheirRadiusToFit) {
    // The radius may not pass half of either side: a height of 2 cuts 3 down to 1. In the second
    // case half of 6 is 3, so the radius of 2 stays.
    EXPECT_EQ(roundedRectPath(ChartRect{0, 0, 10, 2, 3}),
              "M1 0 H9 A1 1 0 0 1 10 1 V1 A1 1 0 0 1 9 2 H1 A1 1 0 0 1 0 1 V1 A1 1 0 0 1 1 0 Z");
    EXPECT_EQ(roundedRectPath(ChartRect{1.5, 0, 7, 6, 2}),
              "M3.5 0 H6.5 A2 2 0 0 1 8.5 2 V4 A2 2 0 0 1 6.5 6 H3.5 A2 2 0 0 1 1.5 4 V2 A2 2 0 "
              "0 1 3.5 0 Z");
}
