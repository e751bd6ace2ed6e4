/*
 * Runs a picked photo through prepareEditedPhoto and inspects the file that would be sent: its
 * size, JPEG quality, name, permissions and pixels. The fixture gives each test a temporary
 * runtime folder, in which the output must appear, and a face detector whose channel handler the
 * test can install, break or leave out. Expected pictures come from calling the decoding, overlay
 * and filter functions directly. The last tests check the filter settings and the detector without
 * rendering a photo.
 */
#include "filters/face_detector.h"
#include "filters/filter_edits.h"
#include "filters/looks.h"
#include "filters/overlay.h"
#include "filters/pixel_filters.h"
#include "kit/await.h"
#include "kit/face_fixture.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "media/media_preparation.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The first quantisation table segment of a JPEG: equal tables mean equal quality settings.
QByteArray quantTables(const QByteArray& jpeg) {
    // Searches for the marker FF DB. The length of 2 is given explicitly, and a result without
    // room for marker and length counts as not found.
    const qsizetype at = jpeg.indexOf(QByteArray("\xff\xdb", 2));
    if (at < 0 || at + 4 > jpeg.size())
        return {};
    // The length is big-endian and includes its own two bytes but not the marker, hence the + 2
    // below: 00 43 is 67, so 69 bytes are returned. The casts keep bytes above 7F from turning
    // negative.
    const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    return jpeg.mid(at, length + 2);
}

// Makes a reference JPEG whose tables stand for a quality. The picture's content does not matter,
// because the encoder derives the tables from the quality setting.
QByteArray jpegAt(int quality) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return buffer.data();
}

// Uses lstat so that a symbolic link would be judged itself and not by its target. The mask drops
// the file type bits.
mode_t permissionsOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Member order matters: the folder exists before the environment variable that points into it, and
// the channels before the detector built on them.
struct Edited : ::testing::Test {
    kit::TempDir dir;
    kit::ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(dir.path("run"))};
    QString privateDir = dir.path("run") + QStringLiteral("/varnok");
    NativeChannels channels;
    ChannelFaceDetector detector{channels};
    QList<QSize> detectorSaw;

    // Creates just the runtime folder. The "varnok" folder inside it is left to the code under
    // test.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir.path("run"))); }

    // Saves a one-colour PNG, which is lossless and very small whatever its dimensions.
    QString picked(const QString& name, QSize size, Qt::GlobalColor colour = Qt::darkGreen) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.path(name);
        EXPECT_TRUE(image.save(path, "png"));
        return path;
    }

    // Installs a handler that records each picture size it is given and then either throws or
    // reports one face.
    void fakeDetector(bool fails) {
        channels.registerHandler(
            "tambrisol/face",
            [this, fails](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                EXPECT_EQ(method, QString("image"));
                const ChannelMap& m = *args.get<ChannelMap>();
                const int w = int(*m.find("width")->get<int64_t>());
                const int h = int(*m.find("height")->get<int64_t>());
                // Four bytes per pixel without row padding; the cast to qsizetype comes first so
                // that the product is computed in the wider type.
                EXPECT_EQ(m.find("rgba")->get<QByteArray>()->size(), qsizetype(w) * h * 4);
                detectorSaw.append(QSize(w, h));
                if (fails)
                    throw std::runtime_error("detector broke");
                // One upright face in the middle of the picture.
                const std::vector<double> points = kit::uprightFacePoints();
                co_return ChannelValue(ChannelMap{{"points", points}, {"count", 1}});
            });
    }

    // Blocks until the coroutine finishes. The name passed in ends in .png so that the change to
    // .jpg can be seen in the result.
    Prepared prepare(const QString& path, SendQuality quality, const FilterEdits& edits = {}) {
        return kit::await(prepareEditedPhoto(path, "edit.png", quality, edits, detector));
    }
};

TEST_F(Edited, EachQualityBoundsTheLongEdgeAndSetsItsJpegQuality) {
    struct Case {
        SendQuality quality;
        QSize expected;
        int jpegQuality;
    };
    // Wider than the largest bound, so every quality shrinks it.
    const QString source = picked("wide.png", QSize(8200, 41));
    // The short edge follows the scale and is rounded: 41 × 1600 / 8200 is 8, 41 × 4096 / 8200 is
    // 20.48 and gives 20, and 41 × 8192 / 8200 is 40.96 and gives 41.
    const Case cases[] = {
        {SendQuality::standard, QSize(1600, 8), 80},
        {SendQuality::hd, QSize(4096, 20), 90},
        {SendQuality::original, QSize(8192, 41), 95},
    };
    // Checks the measuring tool first. If no table were found, or if 80 and 95 shared one, the
    // comparisons below would prove nothing.
    ASSERT_FALSE(quantTables(jpegAt(80)).isEmpty());
    ASSERT_NE(quantTables(jpegAt(80)), quantTables(jpegAt(95)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jpegQuality);
        const Prepared out = prepare(source, c.quality);
        EXPECT_EQ(QImage(out.path).size(), c.expected);
        QFile file(out.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(quantTables(file.readAll()), quantTables(jpegAt(c.jpegQuality)));
        QFile::remove(out.path);
    }
}

TEST_F(Edited, RenderingIsAlwaysSentAsAPrivateTemporaryJpegEvenWhenLarger) {
    // A one-colour PNG is far smaller than any JPEG of it.
    const QString source = picked("flat.png", QSize(300, 200));
    const Prepared out = prepare(source, SendQuality::hd);
    EXPECT_TRUE(out.temporary);
    EXPECT_EQ(out.name, QString("edit.jpg"));
    EXPECT_EQ(out.mime, QString("image/jpeg"));
    EXPECT_EQ(QFileInfo(out.path).absolutePath(), privateDir);
    // The output is larger than its source, so sending the smaller original instead would fail
    // here.
    EXPECT_GT(QFileInfo(out.path).size(), QFileInfo(source).size());
    // Only the owner may read or write the file.
    EXPECT_EQ(permissionsOf(out.path), 0600u);
    const QImage image(out.path);
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 255);
}

TEST_F(Edited, UnreadablePhotoOrUnusableFolderFailsAndLeavesNoFile) {
    dir.write("broken.jpg", "not a picture");
    // Written as try and catch and not EXPECT_THROW because the message is checked too.
    try {
        prepare(dir.path("broken.jpg"), SendQuality::standard);
        FAIL() << "prepared an unreadable photo";
    } catch (const MediaFormatError& e) {
        EXPECT_STREQ(e.what(), "unreadable photo");
    }
    EXPECT_THROW(decodeForEdit(dir.path("missing.png"), 100), MediaFormatError);
    // A failed preparation must not leave a partly written file behind.
    EXPECT_EQ(QDir(privateDir).entryList(QDir::Files), QStringList());

    // Replaces the private folder with a symbolic link to a folder that is otherwise fine, being
    // owned by the same user with mode 0700. The link alone is therefore the reason for the
    // refusal.
    const QString elsewhere = dir.path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    QDir(privateDir).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, privateDir));
    EXPECT_THROW(prepare(picked("ok.png", QSize(20, 20)), SendQuality::standard), MediaFormatError);
    // Looks in the link's target, where a file would have landed if the link had been followed.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList());
}

TEST_F(Edited, FacesAreLookedForOnASmallCopyOnlyWithFaceEffectsAndTheirAbsenceIsNoFailure) {
    struct Case {
        const char* what;
        bool handler;
        bool fails;
        double eye;
        QList<QSize> saw;
    };
    // A 1200 x 900 photo scaled to a long edge of 640 is 640 x 480. An empty list means that the
    // detector was not asked.
    const Case cases[] = {
        {"no face effects", true, false, 0, {}},
        {"found on a copy of at most 640", true, false, 0.5, {QSize(640, 480)}},
        {"detector fails", true, true, 0.5, {QSize(640, 480)}},
        {"no detector", false, false, 0.5, {}},
    };
    const QString source = picked("face.png", QSize(1200, 900));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detectorSaw.clear();
        // Assigning a fresh object drops the previous case's handler while the detector keeps the
        // same channels member.
        channels = NativeChannels();
        if (c.handler)
            fakeDetector(c.fails);
        FilterEdits edits;
        edits.face.eyes = c.eye;
        const Prepared out = prepare(source, SendQuality::standard, edits);
        EXPECT_EQ(detectorSaw, c.saw);
        // The small copy serves detection alone: the sent photo keeps its full size, which is
        // below the 1600 bound. This holds also when the detector fails or is absent.
        EXPECT_EQ(QImage(out.path).size(), QSize(1200, 900));
    }
}

// Wraps the future in a task, the form in which the test hands its other asynchronous work to
// kit::await.
QCoro::Task<Lut> editedLookTable(QString look) {
    QFuture<Lut> loading = Looks::lut(look);
    co_return co_await loading;
}

// A picture with detail, so that looks, adjustments and the overlay all show.
QImage editedPhotoSource() {
    // Red rises with x, green with y and blue with both. Green wraps past 255, from 255 at y = 85
    // to 2 at y = 86, which adds hard edges to the smooth slopes.
    QImage image(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, (y * 3) % 256, (x + y) % 256));
    return image;
}

// Averages the absolute difference per colour channel, from 0 for equal pictures to 255. Both must
// have the same size, not empty, since b is read at a's coordinates and the sum is divided by the
// pixel count.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

TEST_F(Edited, TheSentPictureIsThePipelineOfTheOriginalWithinJpegTolerance) {
    const QString source = dir.path("detail.png");
    ASSERT_TRUE(editedPhotoSource().save(source, "png"));
    // Uses a look, adjustments, a sticker and a frame together, so a step that is skipped or
    // misplaced changes the result.
    FilterEdits edits;
    edits.look = QStringLiteral("warm");
    edits.strength = 0.8;
    edits.adjust = {0.3, 0.2, 0};
    edits.items.push_back({QStringLiteral("heart"), std::nullopt, 0xFFFFFFFF, 0.3, 0.4, 0.4, 0.2});
    edits.frame = QStringLiteral("border");
    const Prepared out = prepare(source, SendQuality::hd, edits);
    // The pixels are loaded into memory here, so the file can be removed before they are compared.
    const QImage sent = QImage(out.path).convertToFormat(QImage::Format_RGB32);
    QFile::remove(out.path);

    // Repeats the work step by step with the same 4096 bound as hd. At 240 x 160 the photo is not
    // scaled.
    RgbaPicture picture = decodeForEdit(source, 4096);
    const Lut warm = kit::await(editedLookTable(QStringLiteral("warm")));
    const std::optional<QByteArray> overlay =
        kit::await(overlayRgba(edits, picture.width, picture.height, {}));
    ASSERT_TRUE(overlay);
    applyFilters(picture.rgba, picture.width, picture.height,
                 pixelFiltersFor(edits, warm, overlay, std::nullopt));
    // This QImage only borrows the picture's buffer. The conversion to another format makes a copy
    // that owns its pixels.
    const QImage expected = QImage(reinterpret_cast<const uchar*>(picture.rgba.constData()),
                                   picture.width, picture.height, QImage::Format_RGBA8888)
                                .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(sent.size(), expected.size());
    // Allows for JPEG loss. The next check demands a clear difference from the unedited source, so
    // two unedited pictures cannot pass as a match.
    EXPECT_LT(meanDifference(sent, expected), 2.5);
    EXPECT_GT(meanDifference(sent, editedPhotoSource()), 10) << "the edits show";
}

TEST_F(Edited, FaceWarpsRunOnTheFoundFaceAndAHostilePictureFailsCleanly) {
    fakeDetector(false);
    const QString source = dir.path("face.png");
    ASSERT_TRUE(editedPhotoSource().save(source, "png"));
    FilterEdits edits;
    edits.face.eyes = 1;
    const QImage warped(prepare(source, SendQuality::hd, edits).path);
    const QImage plain(prepare(source, SendQuality::hd).path);
    // The threshold is low because the warp moves pixels only in a small part of the picture,
    // which barely shifts the mean over the whole.
    EXPECT_GT(meanDifference(warped.convertToFormat(QImage::Format_RGB32),
                             plain.convertToFormat(QImage::Format_RGB32)),
              0.05);

    // A PNG header claiming 60,000 x 60,000 pixels: the reader's limit refuses it.
    QByteArray bomb = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"
                                          "0000ea600000ea60080600000080d27542");
    dir.write("bomb.png", bomb + QByteArray::fromHex("000000004944415435af061e"
                                                     "0000000049454e44ae426082"));
    // At four bytes a pixel such a picture would need 14.4 billion bytes. It must end in the same
    // error type as any other unreadable photo.
    EXPECT_THROW(prepare(dir.path("bomb.png"), SendQuality::original, edits), MediaFormatError);
}

TEST(PixelFiltersFor, MatrixOnlyForARealAdjustmentAndFaceAmountsScaled) {
    struct Case {
        const char* what;
        ColorAdjust adjust;
        bool matrix;
    };
    const Case cases[] = {
        {"none", {}, false},
        {"light", {0.2, 0, 0}, true},
        {"contrast", {0, -0.5, 0}, true},
        {"warmth", {0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        FilterEdits edits;
        edits.look = QStringLiteral("noir");
        edits.strength = 0.7;
        edits.smooth = 0.4;
        edits.adjust = c.adjust;
        // The face amounts set here, 0.8 and 0.5, reach the filters scaled down, as the 0.2 and
        // 0.15 expected below.
        edits.face = {std::nullopt, 0.8, 0.5};
        // A table of size 3 is easy to recognise, so the size check below shows that the given
        // table was passed on.
        const PixelFilters f = pixelFiltersFor(edits, Lut::identity(3), std::nullopt, {});
        EXPECT_EQ(f.matrix.has_value(), c.matrix) << c.what;
        if (f.matrix) {
            EXPECT_EQ(*f.matrix, c.adjust.matrix()) << c.what;
        }
        // Must stop the test when there is no table, because the next line dereferences it.
        ASSERT_TRUE(f.lut);
        EXPECT_EQ(f.lut->size(), 3);
        EXPECT_DOUBLE_EQ(f.lutStrength, 0.7);
        EXPECT_DOUBLE_EQ(f.smooth, 0.4);
        EXPECT_DOUBLE_EQ(f.eyes, 0.2);
        EXPECT_DOUBLE_EQ(f.slim, 0.15);
    }
    // The table only for a look at a strength above 0.
    FilterEdits noLook;
    EXPECT_FALSE(pixelFiltersFor(noLook, Lut::identity(3), std::nullopt, {}).lut);
    FilterEdits faded;
    faded.look = QStringLiteral("noir");
    faded.strength = 0;
    EXPECT_FALSE(pixelFiltersFor(faded, Lut::identity(3), std::nullopt, {}).lut);
    // No adjustment is the identity; light only shifts.
    const std::array<double, 12> light = ColorAdjust{0.5, 0, 0}.matrix();
    EXPECT_DOUBLE_EQ(light[0], 1);
    EXPECT_DOUBLE_EQ(light[3], 0.1);
}

TEST(FaceDetector, WithoutHandlerFailsWithChannelMissing) {
    NativeChannels channels;
    ChannelFaceDetector detector(channels);
    // Sixteen bytes are exactly a 2 x 2 picture at four bytes a pixel, so the missing handler is
    // the only thing wrong. The detector reports it as an error; it is the photo preparation that
    // carries on without a face.
    EXPECT_THROW(kit::await(detector.detectImage(QByteArray(16, 0), 2, 2)), ChannelMissing);
}

} // namespace
