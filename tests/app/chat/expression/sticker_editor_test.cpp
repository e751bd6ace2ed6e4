#include "chat/expression/sticker_editor.h"
#include "kit/await.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage decodedPng(const Bytes& png) {
    return QImage::fromData(png, "PNG");
}

// Red on the left half, blue on the right.
QImage halvesPhoto(QSize size) {
    QImage photo(size, QImage::Format_RGB32);
    QPainter p(&photo);
    p.fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    p.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), Qt::blue);
    return photo;
}

QImage greyPhoto() {
    QImage photo(QSize(600, 400), QImage::Format_RGB32);
    photo.fill(QColor(128, 128, 128));
    return photo;
}

bool near(QColor c, QColor want) {
    return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
           std::abs(c.blue() - want.blue()) < 40;
}

TEST(StickerRenderTest, AlwaysFiveHundredTwelveSquareWhateverTheCanvas) {
    for (const double side : {232.0, 1232.0, 300.5}) {
        const QImage out = decodedPng(renderSticker(greyPhoto(), {}, QStringLiteral("hi"), side));
        EXPECT_EQ(out.size(), QSize(512, 512)) << side;
    }
    // The same placement on a small and a large square is the same sticker: the square's size
    // (window width, pixel ratio) never shows in the output.
    StickerTransform small, large;
    small.offset = QPointF(-232.0 / 5, 0);
    large.offset = QPointF(-1232.0 / 5, 0);
    const QImage a = decodedPng(renderSticker(halvesPhoto(QSize(800, 600)), small, {}, 232));
    const QImage b = decodedPng(renderSticker(halvesPhoto(QSize(800, 600)), large, {}, 1232));
    for (int x = 8; x < 512; x += 16)
        EXPECT_TRUE(near(a.pixelColor(x, 256), b.pixelColor(x, 256))) << x;
}

TEST(StickerRenderTest, TheMovedPhotoIsWhatTheSquareShows) {
    const double side = 300;
    const QImage photo = halvesPhoto(QSize(600, 600));
    const QImage still = decodedPng(renderSticker(photo, {}, {}, side));
    EXPECT_TRUE(near(still.pixelColor(100, 256), Qt::red));
    EXPECT_TRUE(near(still.pixelColor(412, 256), Qt::blue));
    // Moved left by a quarter of the side: the blue half reaches the centre, and the last
    // quarter of the square is left empty.
    StickerTransform moved;
    moved.offset = QPointF(-side / 4, 0);
    const QImage left = decodedPng(renderSticker(photo, moved, {}, side));
    EXPECT_TRUE(near(left.pixelColor(256, 256), Qt::blue));
    EXPECT_TRUE(near(left.pixelColor(100, 256), Qt::red));
    EXPECT_TRUE(near(left.pixelColor(360, 256), Qt::blue));
    EXPECT_EQ(left.pixelColor(450, 256).alpha(), 0);
}

TEST(StickerRenderTest, TheCaptionIsWhiteInsideBlackAtTheEdge) {
    const QImage plain = decodedPng(renderSticker(greyPhoto(), {}, {}, 300));
    const QImage captioned = decodedPng(renderSticker(greyPhoto(), {}, QStringLiteral("HI"), 300));
    int white = 0, black = 0;
    // The caption sits low: between 80 and 100 % of the height.
    for (int y = 380; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const QColor c = captioned.pixelColor(x, y);
            white += c.red() > 240 && c.green() > 240 && c.blue() > 240;
            black += c.red() < 20 && c.green() < 20 && c.blue() < 20;
        }
    EXPECT_GT(white, 200);
    EXPECT_GT(black, 200);
    // Nothing is drawn above it.
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 512; x += 7)
            ASSERT_EQ(captioned.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
}

TEST(StickerRenderTest, ABlankCaptionDrawsNothingAndPaddingIsNotDrawn) {
    const Bytes plain = renderSticker(greyPhoto(), {}, {}, 300);
    EXPECT_EQ(renderSticker(greyPhoto(), {}, QStringLiteral("   "), 300), plain);
    EXPECT_EQ(renderSticker(greyPhoto(), {}, QStringLiteral("  hi  "), 300),
              renderSticker(greyPhoto(), {}, QStringLiteral("hi"), 300));
}

TEST(StickerRenderTest, APhotoThatCannotBeDrawnFails) {
    EXPECT_ANY_THROW(renderSticker(QImage(), {}, {}, 300));
    EXPECT_ANY_THROW(renderSticker(greyPhoto(), {}, {}, 0));
}

class StickerEditorTest : public ::testing::Test {
protected:
    StickerEditorModel editor{greyPhoto(), [this](const QString& t) { said << t; }};
    QStringList said;
};

TEST_F(StickerEditorTest, CaptionIsCappedCountedAndShownTrimmed) {
    editor.setCaption(QStringLiteral("  hello  "));
    EXPECT_EQ(editor.captionShown(), QStringLiteral("hello"));
    EXPECT_EQ(editor.captionCounter(), QStringLiteral("9/40"));
    editor.setCaption(QString(45, u'x'));
    EXPECT_EQ(editor.caption().size(), 40);
    EXPECT_EQ(editor.captionCounter(), QStringLiteral("40/40"));
}

TEST_F(StickerEditorTest, ZoomAndPanStayWithinTheirBounds) {
    editor.setSide(300);
    editor.zoomAt(100, 150, 150);
    EXPECT_DOUBLE_EQ(editor.scale(), 4);
    editor.zoomAt(0.001, 150, 150);
    EXPECT_DOUBLE_EQ(editor.scale(), 0.5);
    // At zoom 1 the 600 × 400 photo covers 450 × 300: its edges move at most 400 past the square's.
    editor.zoomAt(2, 150, 150);
    EXPECT_DOUBLE_EQ(editor.scale(), 1);
    editor.pan(5000, -5000);
    EXPECT_DOUBLE_EQ(editor.offsetX(), 400 - 150 + 225);
    EXPECT_DOUBLE_EQ(editor.offsetY(), -(400 - 150 + 150));
    // Zooming about a point keeps the photo's point under it.
    editor.pan(-5000, 5000);
    editor.pan(editor.offsetX() * -1, editor.offsetY() * -1);
    editor.zoomAt(2, 0, 150);
    EXPECT_DOUBLE_EQ(editor.offsetX(), 150);
    // The place holds when the window (and so the square) doubles.
    editor.setSide(600);
    EXPECT_DOUBLE_EQ(editor.offsetX(), 300);
}

TEST_F(StickerEditorTest, TheSquareLeavesTheCaptionFieldInsideTheWindow) {
    struct Case {
        double width, height, side;
    };
    // Narrow windows give the width less the insets; wide ones keep the caption in view; a
    // tiny window still gets a square to work on.
    for (const Case c : {Case{400, 900, 352}, Case{1280, 720, 472}, Case{1920, 1080, 832},
                         Case{300, 300, 160}, Case{800.6, 2000, 752}}) {
        const double side = editor.canvasSide(c.width, c.height);
        EXPECT_DOUBLE_EQ(side, c.side) << c.width << " x " << c.height;
        if (c.side > StickerEditorModel::kSmallestCanvas)
            EXPECT_LE(side + StickerEditorModel::kAroundCanvas, c.height);
    }
}

TEST_F(StickerEditorTest, SavingDisablesSaveAndEndsWithThePng) {
    editor.setSide(300);
    editor.save();
    EXPECT_TRUE(editor.saving());
    EXPECT_FALSE(editor.saveEnabled());
    const std::optional<Bytes> png = kit::await(editor.result());
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(decodedPng(*png).size(), QSize(512, 512));
}

TEST_F(StickerEditorTest, AFailedRenderKeepsTheEditorOpenWithSaveEnabled) {
    editor.setSide(300);
    editor.setRender([](const QImage&, const StickerTransform&, const QString&, double) -> Bytes {
        throw std::runtime_error("no drawing");
    });
    editor.save();
    ASSERT_TRUE(kit::eventually([&] { return !editor.saving(); }));
    EXPECT_TRUE(editor.saveEnabled());
    EXPECT_FALSE(editor.finished());
    EXPECT_EQ(said, QStringList{QStringLiteral("Something went wrong. Try again.")});
}

TEST_F(StickerEditorTest, ClosingWithoutSavingGivesNothing) {
    editor.close();
    EXPECT_EQ(kit::await(editor.result()), std::nullopt);
    EXPECT_FALSE(editor.saveEnabled());
}

} // namespace
