/*
 * Checks where face stickers are placed, how they are painted, and how they are turned into
 * pictures for video. Test faces are made by moving the kit's upright face, and their measured eye
 * distance sets the sticker's position and size. The party hat is painted directly, through the
 * painter item and through the chat overlay, and its tip is expected at the same pixel each time,
 * so the three routes must agree. The video part is asynchronous and is awaited; it passes on
 * scaled amounts and a PNG.
 */
#include "filters/face_art.h"
#include "filters/filter_edits.h"
#include "filters/overlay.h"
#include "filters/video_effects.h"
#include "kit/await.h"
#include "kit/face_fixture.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The kit's upright face scaled by `scale` about its eye midpoint, turned `turn` radians clockwise
// on screen, and moved so the eye midpoint lands on (midX, midY), all relative.
FacePoints placedArtFace(double midX, double midY, double scale, double turn = 0) {
    // The list holds x and y in turn, and (0.5, 0.4) is the eye midpoint of the kit's face. Its
    // eyes are 0.2 apart, so a scale of 0.5 makes them 100 px apart in a 1000 px picture. The turn
    // is done in relative units and is a true rotation only when the picture is square.
    std::vector<double> flat = kit::uprightFacePoints();
    for (size_t i = 0; i < flat.size(); i += 2) {
        const double dx = (flat[i] - 0.5) * scale;
        const double dy = (flat[i + 1] - 0.4) * scale;
        // Both offsets are computed before either value is overwritten. Since y grows downwards on
        // screen, this form of the rotation turns clockwise.
        flat[i] = midX + dx * std::cos(turn) - dy * std::sin(turn);
        flat[i + 1] = midY + dx * std::sin(turn) + dy * std::cos(turn);
    }
    return *FacePoints::fromFlat(flat, 0, false);
}

QImage artCanvas(int side = 1000) {
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage has undefined content, so without the fill the checks for alpha 0 would mean
    // nothing.
    image.fill(Qt::transparent);
    return image;
}

TEST(FaceStickerPlacement, PartyHatSitsTwoEyeDistancesUpAndTurnsWithTheFace) {
    // Eyes 100 px apart in a 1000 px picture, midpoint at (400, 300).
    const FacePoints upright = placedArtFace(0.4, 0.3, 0.5);
    const FaceStickerSpec hat = *faceStickerSpec("party_hat");
    const StickerPlacement at = FaceGeometry::of(upright, 1000, 1000).place(hat);
    // The hat's centre lies 2.1 eye distances above the eyes: 300 - 2.1 · 100 = 90. Its width is
    // 1.3 eye distances, and 130 / 162.5 gives an aspect of 0.8.
    EXPECT_NEAR(at.center.x(), 400, 1e-3);
    EXPECT_NEAR(at.center.y(), 90, 1e-3);
    EXPECT_NEAR(at.width, 130, 1e-3);
    EXPECT_NEAR(at.width / hat.aspect, 162.5, 1e-3);

    QImage image = artCanvas();
    {
        QPainter p(&image);
        paintFaceStickers(p, image.size(), {upright}, "party_hat");
    }
    // The pompom on the tip 65 px above the centre, a yellow stripe through the centre.
    EXPECT_EQ(image.pixel(400, 25), 0xFFFF4D6D);
    EXPECT_EQ(image.pixel(400, 90), 0xFFFFC83D);
    EXPECT_EQ(qAlpha(image.pixel(400, 200)), 0) << "nothing between hat and eyes";

    const StickerPlacement turned =
        FaceGeometry::of(placedArtFace(0.4, 0.3, 0.5, 0.3), 1000, 1000).place(hat);
    EXPECT_NEAR(turned.rotation, 0.3, 1e-4);
    // The upright offset (0, -210) turned by 0.3 becomes (210 · sin 0.3, -210 · cos 0.3), so the
    // hat swings around the eye midpoint as well as tilting.
    EXPECT_NEAR(turned.center.x(), 400 + 210 * std::sin(0.3), 1e-2);
    EXPECT_NEAR(turned.center.y(), 300 - 210 * std::cos(0.3), 1e-2);
}

TEST(FaceStickerPlacement, OnlyTheFirstThreeFacesAndNothingForUnknownNames) {
    QList<FacePoints> four;
    for (int i = 0; i < 4; ++i)
        four.append(placedArtFace(0.125 + 0.25 * i, 0.7, 0.5));
    QImage image = artCanvas();
    {
        QPainter p(&image);
        paintFaceStickers(p, image.size(), four, "party_hat");
        // The unknown name is painted last onto the same picture, so the hat pixels checked below
        // also show that it left the drawing alone.
        paintFaceStickers(p, image.size(), four, "monocle");
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The tip of each hat is at 700 - 210 - 65 = 425. Comparing with i < 3 demands a hat on
        // the first three faces and none on the fourth.
        EXPECT_EQ(image.pixel(125 + 250 * i, 425) == 0xFFFF4D6D, i < 3);
    }
    EXPECT_FALSE(faceStickerSpec("monocle"));
    EXPECT_FALSE(faceStickerPngNow("monocle"));
}

TEST(FaceStickerPictures, HeightsFollowTheProportionsAndLensesDiffer) {
    struct Case {
        const char* sticker;
        int height;
    };
    // Each height is the fixed width of 512 divided by the sticker's aspect; for the party hat
    // that is 512 / 0.8 = 640.
    const Case cases[] = {{"glasses", 197},   {"shades", 197},   {"eye_mask", 233},
                          {"party_hat", 640}, {"cat_ears", 213}, {"bunny_ears", 569}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sticker);
        const std::optional<QByteArray> png = faceStickerPngNow(c.sticker);
        ASSERT_TRUE(png);
        const QImage image = QImage::fromData(*png, "PNG");
        EXPECT_EQ(image.size(), QSize(512, c.height));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent around the drawing";
    }
    // Lenses centred 110 px either side of the middle: a faint teal for glasses, near-black for
    // shades; the rims brown and black.
    const QImage glasses = QImage::fromData(*faceStickerPngNow("glasses"), "PNG");
    const QImage shades = QImage::fromData(*faceStickerPngNow("shades"), "PNG");
    for (const int x : {256 - 110, 256 + 110}) {
        EXPECT_EQ(qAlpha(glasses.pixel(x, 110)), 0x33);
        EXPECT_EQ(qAlpha(shades.pixel(x, 110)), 0xF0);
        EXPECT_LT(qRed(shades.pixel(x, 110)), 0x20);
    }
    // The rim across the outer edge of the left lens, 0.115 of the width in.
    EXPECT_EQ(glasses.pixel(59, 98), 0xFF3B2A12);
    EXPECT_EQ(shades.pixel(59, 98), 0xFF000000);
    // The highlight line exists on shades only.
    EXPECT_GT(qRed(shades.pixel(int(512 * (0.5 - 0.215 - 0.065)), int(98 - 0.23 * 197))), 0x30);
}

TEST(FaceStickerPainterItem, DrawsOnlyWithAStickerAndRepaintsForNewFaces) {
    FaceStickerPainter painter;
    painter.setSize({1000, 1000});
    painter.setFaces({placedArtFace(0.4, 0.3, 0.5)});
    // Every call paints onto a fresh canvas, so nothing from an earlier state can remain. Calling
    // paint directly needs no window, and the painter is ended before the pixel is read.
    const auto drawn = [&painter] {
        QImage image = artCanvas();
        QPainter p(&image);
        painter.paint(&p);
        p.end();
        return image.pixel(400, 25);
    };
    EXPECT_EQ(qAlpha(drawn()), 0) << "no sticker, nothing drawn";
    painter.setSticker("party_hat");
    EXPECT_EQ(drawn(), 0xFFFF4D6D);
    // The sticker stays set, so this separates having no faces from having no sticker.
    painter.setFaces({});
    EXPECT_EQ(qAlpha(drawn()), 0);
}

TEST(FaceStickerPictures, ChatOverlayDrawsFaceStickersBeneathWithoutAHook) {
    FilterEdits edits;
    edits.face.sticker = QStringLiteral("party_hat");
    const std::optional<QImage> image =
        drawOverlay(edits, 1000, 1000, {placedArtFace(0.4, 0.3, 0.5)});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(400, 25), 0xFFFF4D6D);
}

TEST(FaceVideoMap, AmountsScaledAndTheStickerAsAPicture) {
    FaceEffects warps;
    warps.eyes = 1;
    warps.slim = 0.5;
    const std::optional<VideoFace> scaled = kit::await(faceVideoEffects(warps));
    ASSERT_TRUE(scaled);
    // Full strength for the eyes becomes 0.25, and half strength for slimming becomes 0.15, so its
    // full strength is 0.3.
    EXPECT_EQ(scaled->eyes, 0.25);
    EXPECT_EQ(scaled->slim, 0.15);
    EXPECT_FALSE(scaled->sticker);

    // Effects that ask for nothing give no value at all, not a face with zero amounts.
    EXPECT_FALSE(kit::await(faceVideoEffects(FaceEffects{})));

    FaceEffects stickerOnly;
    stickerOnly.sticker = QStringLiteral("bunny_ears");
    const std::optional<VideoFace> ears = kit::await(faceVideoEffects(stickerOnly));
    ASSERT_TRUE(ears && ears->sticker);
    EXPECT_EQ(ears->eyes, 0);
    EXPECT_EQ(ears->slim, 0);
    EXPECT_EQ(ears->sticker->dy, 2.25);
    EXPECT_EQ(ears->sticker->width, 2.0);
    // The video gets the same 512 px wide picture as the picture test, recognisable by its height
    // of 569.
    EXPECT_EQ(QImage::fromData(ears->sticker->png, "PNG").height(), 569);
}

} // namespace
