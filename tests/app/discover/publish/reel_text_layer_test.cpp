// The reel text layer painted into images: which overlays and which caption show at a position,
// the label's size rule, the caption box's place, the contrasting shadow and the label cache.
#include "discover/overlay_label_item.h"
#include "discover/reel_text_layer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Fields not given here keep the defaults of ReelOverlay, so tests that depend on size or place
// set those themselves. The colour is 0xAARRGGBB: 0xFFFF0000 is opaque red.
ReelOverlay layerOverlay(QString text, int64_t start, int64_t end, uint32_t color = 0xFFFFFFFF) {
    ReelOverlay o;
    o.text = std::move(text);
    o.startMs = start;
    o.endMs = end;
    o.color = color;
    return o;
}

// The image has exactly the layer's size, so a pixel's coordinates are the layer's own and tests
// can probe places the model reports.
QImage layerPicture(const ReelTextLayerModel& layer, QRgb ground) {
    QImage image(int(layer.layerWidth()), int(layer.layerHeight()), QImage::Format_ARGB32);
    image.fill(ground);
    QPainter p(&image);
    paintReelTextLayer(p, layer);
    return image;
}

int grey(QRgb c) {
    return qGray(c);
}

} // namespace

TEST(ReelTextLayer, AnOverlayShowsFromItsStartUpToButNotAtItsEnd) {
    // The list runs against time order on purpose, because the function answers with list indices:
    // at 999 the shown overlay is index 1. At 1000 one ends and the other starts, and just one of
    // them may show.
    const QList<ReelOverlay> overlays{layerOverlay("a", 1000, 2000), layerOverlay("b", 0, 1000)};
    const struct {
        int64_t ms;
        QList<int> shown;
    } cases[] = {{0, {1}}, {999, {1}}, {1000, {0}}, {1999, {0}}, {2000, {}}, {-1, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(overlaysShownAt(overlays, c.ms), c.shown) << c.ms;
}

TEST(ReelTextLayer, TheFontIsSizeTimesScaleClampedToEightAndTwoHundred) {
    // 28 at a 720 px wide layer gives 28 × 2 = 56. 64 × 4 = 256 and 150 × 2 = 300 both stop at
    // 200, and 14 × 0.5 = 7 is raised to 8.
    const struct {
        double size, scale, pixels;
    } cases[] = {{28, 720.0 / 360, 56}, {64, 4, 200}, {150, 2, 200}, {14, 0.5, 8}, {20, 1, 20}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(overlayFontPixels(c.size, c.scale), c.pixels) << c.size << " " << c.scale;
    // One line at 56 px is 1.15 lines high plus the padding above and below.
    ReelOverlay o = layerOverlay("Hi", 0, 1);
    // The default size 28 at scale 2 gives 56 px, so 68.4 px in height. The limit of 1e6 keeps the
    // text on one line. Size 300 below would give 600 px and is held at 200.
    EXPECT_NEAR(measureOverlayLabel(o, 2, false, 1e6).height(), 1.15 * 56 + 4, 0.01);
    o.size = 300;
    EXPECT_NEAR(measureOverlayLabel(o, 2, false, 1e6).height(), 1.15 * 200 + 4, 0.01);
}

TEST(ReelTextLayer, TheTextIsCentredInItsLabelBox) {
    // Red text on black with the shadow off screen to one side: the red ink's middle is the
    // box's middle, for a short text under a wide limit and a wrapped one under a narrow limit.
    for (const double limit : {1e6, 140.0}) {
        // The cache outlives a single label, so it is emptied to make this pass paint its own
        // text.
        clearOverlayLabelCache();
        ReelOverlay o = layerOverlay("centre me please", 0, 1, 0xFFFF0000);
        o.size = 30;
        const QSizeF box = measureOverlayLabel(o, 1, false, limit);
        // The extra 40 px leave 20 on either side of the box, matching the translate below, so ink
        // that spills out of the box still lands in the image and fails the bounds.
        QImage image(int(box.width()) + 40, int(box.height()) + 40, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.translate(20, 20);
        paintOverlayLabel(p, o, 1, false, limit);
        p.end();
        // Starting with left past the image and right at -1 means a picture without red keeps
        // right below left, which the assertion after the loop catches.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                // The green limit drops white and grey pixels, where green equals red, and the red
                // limit drops the ground and faint glyph edges.
                if (qRed(c) > 160 && qGreen(c) < 90) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        ASSERT_GE(right, left) << limit;
        // The tolerance of 3 px allows for ink that doesn't fill its glyphs' widths evenly.
        EXPECT_NEAR((left + right) / 2.0, 20 + box.width() / 2, 3) << limit;
        EXPECT_GE(left, 20) << limit;
        EXPECT_LE(right, 20 + box.width()) << limit;
    }
}

TEST(ReelTextLayer, ALongLabelWrapsWithinItsMaximumWidth) {
    const ReelOverlay o = layerOverlay("many words that will not fit on one line at all", 0, 1);
    const QSizeF wide = measureOverlayLabel(o, 1, false, 1e6);
    const QSizeF cut = measureOverlayLabel(o, 1, false, 120);
    EXPECT_LE(cut.width(), 120);
    // At 28 px one line is 1.15 × 28 + 4 = 36.2 high. Two lines would be 68.4, still below 72.4,
    // so this needs at least three.
    EXPECT_GT(cut.height(), wide.height() * 2);
}

TEST(ReelTextLayer, TheCaptionIsTheFirstCoveringCueAndOnlyWhenCaptionsShow) {
    // The first two cues overlap: at 1500 both cover the position and list order decides. At 3000
    // the first has ended, since an end is exclusive, and the third begins.
    const QList<CaptionCue> cues{{0, 3000, "first"}, {1000, 2000, "second"}, {3000, 4000, "third"}};
    const struct {
        int64_t ms;
        bool show;
        std::optional<QString> text;
    } cases[] = {{1500, true, "first"},
                 {1500, false, std::nullopt},
                 {3000, true, "third"},
                 {4000, true, std::nullopt}};
    for (const auto& c : cases) {
        const auto cue = captionShownAt(cues, c.ms, c.show);
        EXPECT_EQ(cue ? std::optional<QString>(cue->text) : std::nullopt, c.text) << c.ms;
    }
}

TEST(ReelTextLayer, TheCaptionBoxEndsAtEightTenthsOfTheHeightWithinSixteenPixelInsets) {
    ReelTextLayerModel layer;
    layer.setLayerWidth(360);
    layer.setLayerHeight(640);
    layer.setCues({{0, 5000,
                    QStringLiteral("a caption long enough to run across the whole width "
                                   "of the picture and wrap onto more lines")}});
    layer.setShowCaptions(true);
    ASSERT_TRUE(layer.captionShown());
    const QRectF box = layer.captionBox();
    // 0.8 × 640 = 512. The right inset below is 360 - 16 = 344.
    EXPECT_DOUBLE_EQ(box.bottom(), 512);
    // Wrapped lines fill the room between the insets, centred.
    EXPECT_GE(box.left(), 16);
    EXPECT_LE(box.right(), 344);
    EXPECT_LT(box.left(), 40);
    EXPECT_DOUBLE_EQ(box.left() + box.right(), 360);
    EXPECT_GT(box.height(), 2 * 1.3 * 16);

    const QImage picture = layerPicture(layer, qRgb(255, 255, 255));
    // The box is 70 % black over white; outside it the picture is untouched.
    const int inside = int(box.left()) + 4;
    // 70 % black over white leaves about 255 × 0.3 = 76. Row 505 lies just above the box's bottom
    // and 514 just below it; columns 12 and 348 lie within the side insets.
    EXPECT_LT(grey(picture.pixel(inside, 505)), 100);
    EXPECT_EQ(picture.pixel(inside, 514), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(12, 505), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(348, 505), qRgb(255, 255, 255));

    layer.setShowCaptions(false);
    EXPECT_FALSE(layer.captionShown());
    EXPECT_EQ(layerPicture(layer, qRgb(255, 255, 255)).pixel(inside, 505), qRgb(255, 255, 255));
}

TEST(ReelTextLayer, TheShadowIsBlackUnderLightTextAndWhiteUnderDarkText) {
    EXPECT_EQ(overlayShadowColor(0xFFFFFFFF), 0xDE000000u);
    EXPECT_EQ(overlayShadowColor(0xFFFFD23F), 0xDE000000u);
    EXPECT_EQ(overlayShadowColor(0xFF000000), 0xB3FFFFFFu);
    // This blue counts as dark although it is vivid, so it takes the white shadow, while the
    // yellow above counts as light.
    EXPECT_EQ(overlayShadowColor(0xFF3A86FF), 0xB3FFFFFFu);

    // Over mid grey, white text leaves darker pixels around it and black text lighter ones.
    for (const uint32_t color : {0xFFFFFFFFu, 0xFF000000u}) {
        clearOverlayLabelCache();
        ReelTextLayerModel layer;
        layer.setLayerWidth(360);
        layer.setLayerHeight(200);
        ReelOverlay o = layerOverlay(QStringLiteral("HELLO"), 0, 1000, color);
        o.size = 40;
        layer.setOverlays({o});
        const QImage picture = layerPicture(layer, qRgb(128, 128, 128));
        // Both limits lie 28 away from the ground's 128. White text can only lighten the ground,
        // so pixels under 100 must come from its shadow, and the reverse holds for black text.
        int darker = 0, lighter = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const int g = grey(picture.pixel(x, y));
                darker += g < 100;
                lighter += g > 156;
            }
        if (color == 0xFFFFFFFFu)
            EXPECT_GT(darker, 200);
        else
            EXPECT_GT(lighter, 200);
    }
}

TEST(ReelTextLayer, ASecondPaintOfTheSameLabelComesFromTheCache) {
    clearOverlayLabelCache();
    ReelTextLayerModel layer;
    layer.setLayerWidth(720);
    layer.setLayerHeight(1280);
    layer.setOverlays({layerOverlay("one", 0, 1000), layerOverlay("two", 0, 1000)});
    const QImage first = layerPicture(layer, qRgb(0, 0, 0));
    // The exact counts rely on clearing the cache also resetting its counters; otherwise labels
    // painted by earlier tests would show up here.
    EXPECT_EQ(overlayLabelCacheStats().misses, 2);
    EXPECT_EQ(overlayLabelCacheStats().hits, 0);
    // Both overlays still show at 500. The position must not be part of what identifies a cached
    // label, or playing a reel would paint its text anew at each step.
    layer.setPositionMs(500);
    const QImage second = layerPicture(layer, qRgb(0, 0, 0));
    EXPECT_EQ(overlayLabelCacheStats().hits, 2);
    EXPECT_EQ(overlayLabelCacheStats().misses, 2);
    EXPECT_EQ(first, second);

    // The cache keeps 32 labels, the least recently used going first.
    for (int i = 0; i < 40; ++i) {
        QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        paintOverlayLabel(p, layerOverlay(QString::number(i), 0, 1), 1, false, 300);
    }
    // The 40 numbers and the two earlier words make 42 different labels, so ten had to go.
    EXPECT_EQ(overlayLabelCacheStats().entries, 32);
}

TEST(ReelTextLayer, TheLayersLabelsAreCentredOnTheirPlaceAndTakeNoPointerInput) {
    ReelTextLayerModel layer;
    layer.setLayerWidth(720);
    layer.setLayerHeight(1280);
    ReelOverlay o = layerOverlay("x", 0, 10);
    o.x = 0.25;
    o.y = 0.75;
    // The first overlay starts at 5 and the layer still stands at 0, so one label remains. Its key
    // carries the index in the full list, 1, and not its rank among the labels shown, so it stays
    // the same when others come and go.
    layer.setOverlays({layerOverlay("hidden", 5, 10), o});
    const QVariantList labels = layer.labels();
    ASSERT_EQ(labels.size(), 1);
    const QVariantMap label = labels[0].toMap();
    EXPECT_EQ(label["key"].toString(), "overlay-1");
    // 0.25 × 720 = 180 and 0.75 × 1280 = 960. The width limit is 0.9 × 720 = 648, and the scale is
    // 720 / 360 = 2.
    EXPECT_DOUBLE_EQ(label["centerX"].toDouble(), 180);
    EXPECT_DOUBLE_EQ(label["centerY"].toDouble(), 960);
    EXPECT_DOUBLE_EQ(label["maxWidth"].toDouble(), 648);
    EXPECT_DOUBLE_EQ(label["scale"].toDouble(), 2);

    OverlayLabelItem item;
    // Qt Quick offers a press to an item only for buttons it accepts, so presses on a label reach
    // what lies beneath.
    EXPECT_EQ(item.acceptedMouseButtons(), Qt::NoButton);
}
