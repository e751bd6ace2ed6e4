/*
 * Draws stickers, frames, texts and the selection outline at known sizes and probes single pixels
 * of the result. Most expected positions follow from the fractions in the edits: an item's place
 * and size scale with the picture, so 0.25 on a 1000 px square is a 250 px box. The tests read the
 * picture through drawOverlay, through the RGBA and PNG tasks built for filters and video, or by
 * painting straight onto an image. Face stickers go through a replaceable paint function, which
 * one fixture swaps for a simple marker.
 */
#include "filters/overlay.h"
#include "kit/await.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The defaults put the sticker in the middle, at a quarter of the picture size, with no text.
FilterEdits withSticker(const char* name, double x = 0.5, double y = 0.5, double size = 0.25) {
    FilterEdits e;
    e.items.push_back({QString::fromLatin1(name), std::nullopt, 0xFFFFFFFF, x, y, size, 0});
    return e;
}

FilterEdits withFrame(const char* name) {
    FilterEdits e;
    e.frame = QString::fromLatin1(name);
    return e;
}

// Converted from premultiplied to straight alpha, so that pixels compare directly with colours
// written as 0xAARRGGBB. When there is nothing to draw the result is a null image.
QImage drawn(const FilterEdits& e, int w, int h) {
    const std::optional<QImage> image = drawOverlay(e, w, h, {});
    return image ? image->convertToFormat(QImage::Format_ARGB32) : QImage();
}

QRgb overlayPixel(const QImage& image, int x, int y) {
    return image.pixel(x, y);
}

struct FaceStickerHook : ::testing::Test {
    int faceCalls = 0;
    void SetUp() override {
        setFaceStickerPaint([this](QPainter& p, QSizeF size, const QList<FacePoints>& faces,
                                   const QString& sticker) {
            ++faceCalls;
            EXPECT_EQ(sticker, QString("glasses"));
            for (const FacePoints& face : faces) {
                const QPointF at = face.at(0, size.width(), size.height());
                p.fillRect(QRectF(at - QPointF(2, 2), QSizeF(4, 4)), QColor(0, 0, 255));
            }
        });
    }
    void TearDown() override { setFaceStickerPaint({}); }
};

TEST_F(FaceStickerHook, NothingToDrawGivesNoneAndFaceStickersNeedFaces) {
    const FilterEdits plain;
    EXPECT_FALSE(drawOverlay(plain, 10, 10, {}));
    EXPECT_FALSE(kit::await(overlayRgba(plain, 10, 10, {})));
    EXPECT_FALSE(kit::await(overlayPng(plain, 10, 10)));

    FilterEdits faceOnly;
    faceOnly.face.sticker = QStringLiteral("glasses");
    // A face sticker without a face counts as nothing to draw, so the result is empty rather than
    // a blank picture.
    EXPECT_FALSE(kit::await(overlayRgba(faceOnly, 40, 40, {})));
    // Values are x, y pairs. Point 0 moves to 0.25, 0.25, which is pixel (10, 10) of the 40 px
    // picture; its marker covers 8 to 11 each way.
    std::vector<double> flat(FacePoints::kValues, 0.5);
    flat[0] = 0.25;
    flat[1] = 0.25;
    const FacePoints face = *FacePoints::fromFlat(flat, 0, false);
    const std::optional<QByteArray> rgba = kit::await(overlayRgba(faceOnly, 40, 40, {face, face}));
    ASSERT_TRUE(rgba);
    ASSERT_EQ(rgba->size(), 40 * 40 * 4);
    EXPECT_EQ(rgba->mid((10 * 40 + 10) * 4, 4), QByteArray("\x00\x00\xff\xff", 4));
    // One call for two faces: the painter gets the whole list at once and loops over it itself.
    EXPECT_EQ(faceCalls, 1);
    // The video overlay never carries face stickers, even with a frame to draw.
    faceOnly.frame = QStringLiteral("glow");
    const std::optional<QByteArray> png = kit::await(overlayPng(faceOnly, 40, 40));
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(40, 40));
    EXPECT_EQ(faceCalls, 1);
}

TEST(OverlayStickers, HeartSitsInItsBoxWithItsFillAtTheCentre) {
    // The box is 250 px, from 375 to 625, with the heart's own origin at pixel 500.
    const QImage image = drawn(withSticker("heart"), 1000, 1000);
    EXPECT_EQ(overlayPixel(image, 500, 500), 0xFFFF4D6Du);
    // Outlines are in units of the box with the origin at its centre, so 95 px below the centre
    // means 0.38 of the box.
    EXPECT_EQ(stickerOutline("heart").boundingRect().bottom() * 250, 95);
    // The lowest painted row: the path's 95 px plus half the white pen (0.0175 × 250).
    int lowest = 0;
    // Scans down from the centre in a strip 40 px wide, where the heart's tip lies. The last row
    // with any alpha wins.
    for (int y = 500; y < 1000; ++y)
        for (int x = 480; x < 520; ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                lowest = y;
    EXPECT_NEAR(lowest - 500, 95 + 4.375, 1.5);
    // Row 620 is still inside the box, which ends at 625, but lies below the tip and its pen.
    EXPECT_EQ(qAlpha(image.pixel(500, 620)), 0);
    EXPECT_EQ(qAlpha(image.pixel(100, 100)), 0);
}

TEST(OverlayStickers, ArcsRunClockwiseOnScreen) {
    // The smiley's mouth is the lower half of its ellipse, the rainbow's arcs the upper half.
    const QRectF mouth = stickerOutline("smiley").boundingRect();
    // Y grows downwards, so a top edge below 0.02 means the lower half. An arc run the other way
    // round would reach up above the middle of the ellipse.
    EXPECT_GT(mouth.top(), 0.02);
    EXPECT_NEAR(mouth.bottom(), 0.23, 1e-3);
    const QRectF arc = stickerOutline("rainbow").boundingRect();
    // The outermost arc has its centre at 0.2 and a radius of 0.48. The upper half spans from
    // -0.28 down to the centre line and no further.
    EXPECT_NEAR(arc.top(), 0.2 - 0.48, 1e-3);
    EXPECT_LT(arc.bottom(), 0.2 + 1e-3);
}

TEST(OverlayStickers, EveryStickerDrawsAndUnknownOnesDrawNothing) {
    for (const QString& name : FilterNames::stickers()) {
        const QImage image = drawn(withSticker(name.toLatin1().constData()), 200, 200);
        int painted = 0;
        // Every second pixel both ways is enough here and cuts the work to a quarter.
        for (int y = 0; y < 200; y += 2)
            for (int x = 0; x < 200; x += 2)
                painted += qAlpha(image.pixel(x, y)) > 0;
        // The 50 px box holds at most 625 of these samples; every sticker covers a fair part.
        EXPECT_GT(painted, 80) << name.toStdString();
    }
    // The item still counts, so an image comes back, but with each pixel left transparent.
    const QImage unknown = drawn(withSticker("unicorn"), 50, 50);
    ASSERT_FALSE(unknown.isNull()) << "an item is something to draw";
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(qAlpha(unknown.pixel(x, y)), 0);
}

TEST(OverlayStickers, LaterItemsCoverEarlierOnesAndTheFrameCoversAll) {
    FilterEdits e = withSticker("heart");
    e.items.push_back({QStringLiteral("star"), std::nullopt, 0xFFFFFFFF, 0.5, 0.5, 0.25, 0});
    EXPECT_EQ(overlayPixel(drawn(e, 400, 400), 200, 200), 0xFFFFC83Du);
    // The heart's centre falls at 0.02 × 400 = 8 px, inside the left mat, so white there shows
    // that the frame was painted after the item.
    FilterEdits framed = withSticker("heart", 0.02, 0.5);
    framed.frame = QStringLiteral("border");
    EXPECT_EQ(overlayPixel(drawn(framed, 400, 400), 8, 200), 0xFFFFFFFFu);
}

TEST(OverlayFrames, BorderMatsAndFilmBandsAtTheirMeasures) {
    // The left, top and right mats are about 36 px wide: 35 is inside and 37 is not. The bottom
    // one is about three times as deep, with 693 inside and 690 outside, some 108 px up from the
    // edge.
    const QImage border = drawn(withFrame("border"), 1000, 800);
    const struct {
        int x, y;
        bool mat;
    } points[] = {{35, 400, true}, {37, 400, false}, {965, 400, true}, {962, 400, false},
                  {500, 35, true}, {500, 37, false}, {500, 693, true}, {500, 690, false}};
    for (const auto& p : points)
        EXPECT_EQ(overlayPixel(border, p.x, p.y), p.mat ? 0xFFFFFFFFu : 0u) << p.x << "," << p.y;

    // Bands run along the top and bottom only, and row 74 is already clear. The holes sit 36 px
    // from either edge, so 764 is the lower counterpart of row 36.
    const QImage film = drawn(withFrame("film"), 1000, 800);
    EXPECT_EQ(overlayPixel(film, 500, 2), 0xFF111111u);
    EXPECT_EQ(overlayPixel(film, 500, 797), 0xFF111111u);
    EXPECT_EQ(qAlpha(film.pixel(500, 74)), 0);
    // Holes centred at 28.8 + 57.6k, band between them.
    EXPECT_EQ(overlayPixel(film, 28, 36), 0xFFF4F1E8u);
    EXPECT_EQ(overlayPixel(film, 86, 36), 0xFFF4F1E8u);
    // Halfway between the hole centres at 28.8 and 86.4, where the band itself must show.
    EXPECT_EQ(overlayPixel(film, 57, 36), 0xFF111111u);
    EXPECT_EQ(overlayPixel(film, 28, 764), 0xFFF4F1E8u);
}

TEST(OverlayFrames, RoundedGlowAndConfetti) {
    const QImage rounded = drawn(withFrame("rounded"), 400, 300);
    EXPECT_EQ(overlayPixel(rounded, 1, 1), 0xFF000000u);
    EXPECT_EQ(overlayPixel(rounded, 200, 5), 0xFF000000u);
    EXPECT_EQ(qAlpha(rounded.pixel(200, 150)), 0);

    const QImage glow = drawn(withFrame("glow"), 400, 300);
    EXPECT_EQ(qAlpha(glow.pixel(200, 150)), 0);
    // The corners reach an alpha of 153, which is 0.6 × 255; the glow fades to nothing by the
    // middle.
    EXPECT_NEAR(qAlpha(glow.pixel(0, 0)), 153, 2);
    EXPECT_NEAR(qAlpha(glow.pixel(399, 299)), 153, 2);

    const QImage confetti = drawn(withFrame("confetti"), 500, 400);
    // Drawn twice and compared whole: the scatter must come out the same each time, so it cannot
    // depend on a random seed that changes between calls.
    EXPECT_EQ(confetti, drawn(withFrame("confetti"), 500, 400));
    EXPECT_EQ(qAlpha(confetti.pixel(250, 200)), 0) << "confetti stays near the edges";
    EXPECT_FALSE(drawOverlay(withFrame("none"), 10, 10, {})->isNull());
}

TEST(OverlayTexts, FontSizeWrapAndShadowColour) {
    PlacedItem white{std::nullopt, QStringLiteral("Hello"), 0xFFFFFFFF, 0.5, 0.5, 0.08, 0};
    const TextBlock block = textBlock(white, 1000);
    // The font is 0.08 × 1000 = 80 px, the wrap width 0.92 of the picture, and one line is 1.1 ×
    // 80 = 88 px high.
    EXPECT_EQ(block.fontPixels, 80);
    EXPECT_EQ(block.wrapWidth, 920);
    EXPECT_EQ(block.shadow, 0x99000000u);
    EXPECT_EQ(block.lines.size(), 1);
    EXPECT_DOUBLE_EQ(block.size.height(), 88);
    EXPECT_EQ(textShadowColor(0xFF000000), 0x99FFFFFFu);
    // The shadow goes against the perceived brightness, not the strongest channel: yellow counts
    // as light and gets black, pure blue counts as dark and gets white.
    EXPECT_EQ(textShadowColor(0xFFFFFF00), 0x99000000u);
    EXPECT_EQ(textShadowColor(0xFF0000FF), 0x99FFFFFFu);

    PlacedItem longer = white;
    longer.text = QStringLiteral("a long line of words that cannot fit on one line at all");
    const TextBlock wrapped = textBlock(longer, 1000);
    EXPECT_GT(wrapped.lines.size(), 1);
    for (const TextBlock::Line& line : wrapped.lines)
        EXPECT_LE(line.width, 920);
    EXPECT_LE(wrapped.size.width(), 920);

    // Counts painted pixels along row 200, the text's centre line, rather than comparing exact
    // ones, because the glyph shapes depend on the installed fonts.
    FilterEdits e;
    e.items.push_back(white);
    const QImage image = drawn(e, 1000, 400);
    int painted = 0;
    for (int x = 0; x < 1000; ++x)
        painted += qAlpha(image.pixel(x, 200)) > 0;
    EXPECT_GT(painted, 20);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
}

TEST(OverlaySelection, OnlyTheSelectedItemGetsItsOutline) {
    const FilterEdits e = withSticker("heart", 0.5, 0.5, 0.25);
    // Index 0 is the only item. Index 1 lies past the end of the list and must behave like no
    // selection.
    for (const std::optional<int> selected :
         {std::optional<int>(0), std::optional<int>(1), std::optional<int>()}) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintOverlay(painter, QSizeF(400, 400), e, selected);
        // The painter has to be finished before the image is converted and read.
        painter.end();
        // The box is 100 px; the outline runs 56 px from the centre.
        const QRgb at = image.convertToFormat(QImage::Format_ARGB32).pixel(144, 200);
        if (selected == 0)
            EXPECT_GT(qAlpha(at), 100);
        else
            EXPECT_EQ(qAlpha(at), 0);
    }
}

TEST(OverlayReadback, StraightAlphaAndBoundedSizes) {
    // Stored premultiplied, this red is about (128, 0, 0, 128). Reading it back has to divide by
    // alpha to get 255 again; the tolerance of 1 covers the rounding.
    QImage half(2, 1, QImage::Format_ARGB32_Premultiplied);
    half.fill(QColor(255, 0, 0, 128));
    const std::optional<QByteArray> rgba = straightRgba(half);
    ASSERT_TRUE(rgba);
    EXPECT_NEAR(uint8_t((*rgba)[0]), 255, 1);
    EXPECT_EQ(uint8_t((*rgba)[1]), 0);
    EXPECT_EQ(uint8_t((*rgba)[2]), 0);
    EXPECT_NEAR(uint8_t((*rgba)[3]), 128, 1);

    // This picture would take 50000 × 50000 × 4 = 10 billion bytes. The size has to be refused
    // with an exception, not answered with an empty result that would look like nothing to draw.
    try {
        drawOverlay(withFrame("film"), 50000, 50000, {});
        ADD_FAILURE() << "drew a 50,000 square overlay";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "size");
    }
    EXPECT_THROW(drawOverlay(withFrame("film"), 0, 10, {}), std::invalid_argument);
}

} // namespace
