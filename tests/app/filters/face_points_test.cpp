/*
 * Follows face landmarks from a flat list of numbers to moved pixels. The list is cut into faces,
 * each face is measured within a picture size, and the measures are packed into records of twelve
 * numbers that drive the warp. Landmarks are relative to the picture while records are in pixels,
 * so a record fits only the size it was made for. The warp tests mostly use hand-written records,
 * which keeps them independent of the measuring. The last test covers the detector, which receives
 * such a list over a native channel.
 */
#include "filters/face_detector.h"
#include "filters/face_points.h"
#include "filters/face_warps.h"
#include "kit/await.h"
#include "kit/face_fixture.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

std::vector<double> uprightFace(double shift = 0) {
    return kit::uprightFacePoints(shift);
}

// Two eyes 400 apart (radius 100), jaw at (400, 500), half width 150, chin distance 300.
const std::vector<double> kWarpRecordFixture{200, 200, 600, 200, 100, 400, 500, 150, 1, 0, 300, 0};

TEST(FacePointsFlat, WholeFacesOnlyAtMostThreeAndMirroredOnRequest) {
    std::vector<double> two = uprightFace();
    const std::vector<double> second = uprightFace(0.1);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(FacePoints::allFromFlat(two, 3).size(), 2);
    std::vector<double> five;
    for (int i = 0; i < 5; ++i)
        five.insert(five.end(), second.begin(), second.end());
    // Five whole faces are present and five are asked for, yet only three come back: the limit
    // holds whatever the count says.
    EXPECT_EQ(FacePoints::allFromFlat(five, 5).size(), 3);
    EXPECT_TRUE(FacePoints::allFromFlat(two, 0).isEmpty());
    EXPECT_TRUE(FacePoints::allFromFlat(two, -1).isEmpty());
    EXPECT_TRUE(FacePoints::allFromFlat({}, 1).isEmpty());
    // The index starts at 0, so with two faces both -1 and 2 are out of range and give no value.
    EXPECT_FALSE(FacePoints::fromFlat(two, -1, false));
    EXPECT_FALSE(FacePoints::fromFlat(two, 2, false));
    // With one number missing the second face is incomplete. It is dropped whole, and the first is
    // kept.
    std::vector<double> short_by_one(two.begin(), two.end() - 1);
    EXPECT_EQ(FacePoints::allFromFlat(short_by_one, 2).size(), 1);

    const auto mirrored = FacePoints::fromFlat(uprightFace(), 0, true);
    ASSERT_TRUE(mirrored);
    // Mirroring replaces x by 1 - x and leaves y alone: landmark 234 moves from 0.3 to 0.7 while
    // its y stays 0.6. Landmark n has its x at 2n and its y at 2n + 1.
    EXPECT_FLOAT_EQ(mirrored->values()[234 * 2], 0.7f);
    EXPECT_FLOAT_EQ(mirrored->values()[234 * 2 + 1], 0.6f);
    EXPECT_EQ(mirrored->toString(), QString("FacePoints(478 points)"));
}

TEST(FaceGeometryOf, UprightFaceInAThousandPixelBox) {
    const FacePoints face = *FacePoints::fromFlat(uprightFace(), 0, false);
    const FaceGeometry g = FaceGeometry::of(face, 1000, 1000);
    EXPECT_NEAR(g.eyeMid.x(), 500, 1e-4);
    EXPECT_NEAR(g.eyeMid.y(), 400, 1e-4);
    EXPECT_NEAR(g.eyeDistance, 200, 1e-4);
    EXPECT_NEAR(g.up.y(), -1, 1e-12);
    EXPECT_NEAR(g.side.x(), 1, 1e-12);
    EXPECT_NEAR(g.rotation(), 0, 1e-12);
    const auto record = g.warpRecord();
    // In order: both eye points, the eye radius (half the eye distance of 200 here), the jaw
    // centre, the half width, the side axis, the chin distance and a closing 0.
    const double expected[] = {400, 400, 600, 400, 100, 500, 640, 200, 1, 0, 400, 0};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(record[i], expected[i], 1e-3) << i;

    // Twice the box: every length doubles, the turn stays.
    const auto twice = FaceGeometry::of(face, 2000, 2000).warpRecord();
    // Indices 8 and 9 are left out because they hold a direction of length 1, which must not grow
    // with the box.
    for (size_t i : {0u, 1u, 4u, 5u, 6u, 7u, 10u})
        EXPECT_NEAR(twice[i], 2 * record[i], 2e-3) << i;
    // Offsets are counted in eye distances along the face's own axes: 500 + 0.5 · 200 = 600
    // across, 400 - 1 · 200 = 200 upwards, and a width of 2 · 200 = 400.
    const StickerPlacement placed = g.place({0.5, 1, 2, 3});
    EXPECT_NEAR(placed.center.x(), 600, 1e-3);
    EXPECT_NEAR(placed.center.y(), 200, 1e-3);
    EXPECT_NEAR(placed.width, 400, 1e-3);
}

TEST(FaceGeometryOf, DegenerateLandmarksGiveSafeAxesAndAnEyeRadiusOfZero) {
    // With every landmark on one point there is no direction to normalise, and dividing by that
    // length would give NaN. Upright axes are used instead, and the eye radius of 0 later switches
    // the record off.
    std::vector<double> flat(FacePoints::kValues, 0.5);
    const FaceGeometry g = FaceGeometry::of(*FacePoints::fromFlat(flat, 0, false), 640, 480);
    EXPECT_EQ(g.up, QPointF(0, -1));
    EXPECT_EQ(g.side, QPointF(1, 0));
    EXPECT_EQ(g.rotation(), 0);
    EXPECT_EQ(g.eyeDistance, 0);
    EXPECT_EQ(g.place({0, 0, 1.5, 1}).width, 0);
    EXPECT_EQ(g.warpRecord()[4], 0);

    // A face leaning clockwise on screen: forehead to the right of the chin.
    std::vector<double> leaning = uprightFace();
    // Landmark 10 is the forehead point; only its x changes, so the line from the chin now leans
    // right and the rotation must be positive.
    leaning[10 * 2] = 0.8;
    const FaceGeometry turned =
        FaceGeometry::of(*FacePoints::fromFlat(leaning, 0, false), 100, 100);
    EXPECT_GT(turned.rotation(), 0);
}

// The function works backwards: for a pixel of the result it tells where to take the colour from.
// Near an eye the source lies closer to the centre, which enlarges the eye: 25 px out becomes 25 ·
// 0.765625 = 19.140625. At the jaw it lies further out, which narrows the face: 93.75 · 1.225 =
// 114.84375. Points on the rim or beyond keep their place.
TEST(WarpSource, EyePullAndJawSlimmingAtKnownPoints) {
    struct Case {
        const char* what;
        QPointF at;
        double eyes, slim;
        QPointF from;
    };
    const Case cases[] = {
        {"eye centre keeps its colour", {200, 200}, 0.25, 0, {200, 200}},
        {"a quarter radius out samples 0.765625 of it", {225, 200}, 0.25, 0, {219.140625, 200}},
        {"on the rim", {300, 200}, 0.25, 0, {300, 200}},
        {"outside", {200, 320}, 0.25, 0, {200, 320}},
        {"jaw row halfway to the rim goes 1.225 times out",
         {493.75, 500},
         0,
         0.3,
         {514.84375, 500}},
        {"the centre line does not move", {400, 520}, 0.25, 0.3, {400, 520}},
        {"past the ellipse", {600, 500}, 0, 0.3, {600, 500}},
    };
    for (const Case& c : cases) {
        const QPointF got = warpSource(c.at, kWarpRecordFixture, c.eyes, c.slim);
        EXPECT_EQ(got.x(), c.from.x()) << c.what;
        EXPECT_EQ(got.y(), c.from.y()) << c.what;
    }
    // The point tested lies in the jaw area, where slimming would otherwise move it, so the radius
    // of 0 is shown to disable more than the eyes.
    std::vector<double> closedEyes = kWarpRecordFixture;
    closedEyes[4] = 0;
    EXPECT_EQ(warpSource({493.75, 500}, closedEyes, 0.25, 0.3), QPointF(493.75, 500))
        << "an eye radius of 0 turns the whole record off";
    // Five extra numbers do not make another record of twelve, so they must not influence the
    // result.
    std::vector<double> trailing = kWarpRecordFixture;
    trailing.insert(trailing.end(), {225, 200, 1, 1, 90});
    EXPECT_EQ(warpSource({225, 200}, trailing, 0.25, 0),
              warpSource({225, 200}, kWarpRecordFixture, 0.25, 0));
}

TEST(WarpBounds, HoldsBothEyesAndTheJawSquareGrownByTwo) {
    // The left edge is 200 - 100 - 2 = 98 and the right edge 600 + 100 + 2 = 702, both from the
    // eyes. The bottom comes from the jaw: 500 + 225 + 2 = 727.
    const QRectF box = warpBounds(kWarpRecordFixture, 0);
    EXPECT_EQ(box, QRectF(QPointF(98, 98), QPointF(702, 727)));
    // Index 1 asks for a second record that the list does not hold, which gives a null rectangle.
    EXPECT_TRUE(warpBounds(kWarpRecordFixture, 1).isNull());
}

// Red = 10 · column, green = 10 · row: a bilinear sample reads its coordinates back.
QByteArray gradientPicture(int w, int h) {
    QByteArray out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The factor of 10 fits a byte only up to column or row 25. Alpha differs between
            // neighbouring pixels, so a warp that moved it along with the colour would be noticed.
            const char px[4] = {char(x * 10), char(y * 10), char(77), char(x + y)};
            out.append(px, 4);
        }
    return out;
}

TEST(ApplyFaceWarps, SamplesBilinearlyFromTheCopyAndKeepsAlpha) {
    const int w = 10, h = 10;
    const QByteArray before = gradientPicture(w, h);
    QByteArray px = before;
    // Eye centre on pixel (4, 4), radius 4; the second eye far off the picture.
    const std::vector<double> records{4.5, 4.5, 900, 900, 4, 4.5, 4.5, 0, 1, 0, 0, 0};
    // Pixel centres lie at half coordinates, so pixel (4, 4) is at 4.5. Its right neighbour is 1
    // of 4 radii out and reads from column 4 + 0.765625; times 10 that is 47.66, stored as 48. The
    // left neighbour reads 32.34, stored as 32.
    applyFaceWarps(px, w, h, records, 0.25, 0);
    const auto at = [&](const QByteArray& b, int x, int y, int c) {
        // Plain char may be signed, so without the cast a byte above 127 could come back negative.
        return int(uint8_t(b[(y * w + x) * 4 + c]));
    };
    EXPECT_EQ(at(px, 4, 4, 0), 40);
    EXPECT_EQ(at(px, 5, 4, 0), 48) << "source column 4.765625";
    EXPECT_EQ(at(px, 5, 4, 1), 40);
    EXPECT_EQ(at(px, 3, 4, 0), 32) << "source column 3.234375";
    for (int i = 3; i < before.size(); i += 4)
        ASSERT_EQ(px[i], before[i]);
    EXPECT_EQ(at(px, 9, 9, 0), 90) << "outside the circle";
}

TEST(ApplyFaceWarps, RecordsThatChangeNothingOrRunPastTheEdge) {
    const int w = 12, h = 9;
    const QByteArray before = gradientPicture(w, h);
    QByteArray untouched = before;
    std::vector<double> closed = kWarpRecordFixture;
    closed[4] = 0;
    // Two inputs must leave every byte alone: a record with an eye radius of 0, and a list too
    // short to hold one record.
    applyFaceWarps(untouched, w, h, closed, 0.25, 0.3);
    applyFaceWarps(untouched, w, h, {1, 2, 3}, 0.25, 0.3);
    EXPECT_EQ(untouched, before);

    // A face mostly off the top-left corner: only the part inside is walked, edges clamp.
    QByteArray corner = before;
    applyFaceWarps(corner, w, h, {-1, -1, -1, -1, 3, -1, -1, 4, 1, 0, 4, 0}, 0.25, 0.3);
    EXPECT_NE(corner, before);
    // The opposite corner, pixel (11, 8), lies outside both the eye circles and the jaw area and
    // must stay as it was.
    EXPECT_EQ(corner.mid((8 * w + 11) * 4, 4), before.mid((8 * w + 11) * 4, 4));
}

TEST(WarpRecordsOf, OneRecordPerFaceForTheFirstThree) {
    const FacePoints face = *FacePoints::fromFlat(uprightFace(), 0, false);
    EXPECT_TRUE(warpRecords({}, 100, 100).empty());
    EXPECT_EQ(warpRecords({face}, 1000, 1000).size(), 12u);
    const std::vector<double> four = warpRecords({face, face, face, face}, 1000, 1000);
    EXPECT_EQ(four.size(), 36u);
    // Index 24 + 4 is the eye radius of the third record, so the last one kept is checked to be
    // filled in properly.
    EXPECT_NEAR(four[24 + 4], 100, 1e-3);
}

// The answer is a by-value parameter and so is copied into the coroutine's frame. The handler
// below can then be an ordinary lambda whose capture need not outlive the task.
QCoro::Task<ChannelValue> answerFaces(ChannelValue answer) {
    co_return answer;
}

TEST(ChannelFaceDetectorAnswers, PointsAndCountBecomeFacesAndABadCountFails) {
    std::vector<double> two = uprightFace();
    const std::vector<double> second = uprightFace(0.1);
    two.insert(two.end(), second.begin(), second.end());
    struct Case {
        const char* what;
        ChannelValue answer;
        int faces; // -1: fails
    };
    // A real count is cut to a whole number, so 1.9 gives one face, and a count beyond the points
    // gives only the faces present. A missing count, a null answer or points of another list type
    // mean no faces. Only a count that is not a number makes detection fail.
    const Case cases[] = {
        {"two faces", ChannelMap{{"points", two}, {"count", 2}}, 2},
        {"count as a real", ChannelMap{{"points", two}, {"count", 1.9}}, 1},
        {"count past the points", ChannelMap{{"points", two}, {"count", 5}}, 2},
        {"count missing", ChannelMap{{"points", two}}, 0},
        {"null answer", ChannelValue(), 0},
        {"points as a plain list", ChannelMap{{"points", ChannelList{0.5}}, {"count", 1}}, 0},
        {"count as text", ChannelMap{{"points", two}, {"count", "2"}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeChannels channels;
        const ChannelValue answer = c.answer;
        channels.registerHandler("tambrisol/face",
                                 [answer](QString, ChannelValue) { return answerFaces(answer); });
        ChannelFaceDetector detector(channels);
        if (c.faces < 0) {
            EXPECT_ANY_THROW(kit::await(detector.detectImage(QByteArray(16, 0), 2, 2)));
            continue;
        }
        // The picture is 2 by 2 pixels of 4 bytes, hence 16 bytes. Its content does not matter
        // because the handler returns the prepared answer.
        const QList<DetectedFace> found = kit::await(detector.detectImage(QByteArray(16, 0), 2, 2));
        EXPECT_EQ(found.size(), c.faces);
    }
}

} // namespace
