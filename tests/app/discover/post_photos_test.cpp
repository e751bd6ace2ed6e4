// Photo posts: at most ten bounded JPEGs, upright, with a cover from the first readable photo;
// undecodable pictures and decompression bombs are skipped, unreadable files fail the call.
#include "discover/post_photos.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "media/video_tools.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// The quality of 90 costs detail only in JPEG. PNG is lossless, so PNG inputs reach the code under
// test with their exact pixels.
QByteArray encodedAs(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QImage photoOf(int w, int h, QColor colour = Qt::darkCyan) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Bytes that do not decode give a null image, whose size is 0 x 0, so a broken result fails the
// size checks instead of crashing them.
QSize sizeOf(const QByteArray& jpeg) {
    return QImage::fromData(jpeg, "JPEG").size();
}

// A JPEG with an EXIF record asking for a quarter turn clockwise (orientation 6).
QByteArray turnedJpeg(const QImage& image) {
    const QByteArray plain = encodedAs(image, "JPEG");
    // The lengths are given explicitly because the data holds zero bytes, at which a plain C
    // string would end. "MM" makes every number that follows big-endian, and the final 8 is the
    // offset of the directory, right behind this header.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // orientation, SHORT, 1
    tiff += QByteArray("\x00\x06\x00\x00", 4);                 // value 6
    tiff += QByteArray(4, '\0');                               // no next directory
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker. The TIFF part is 8 + 2 + 8 +
    // 4 + 4 = 26 bytes, the body 32, so 34 is written as 0x00 0x22.
    app1.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    // The record goes straight after the two-byte start marker, ahead of the rest of the JPEG.
    return plain.left(2) + app1 + body + plain.mid(2);
}

// The CRC-32 that PNG chunks carry, one bit at a time. 0u - (c & 1u) is all ones when the low bit
// is set and zero otherwise, so it switches the polynomial on or off without a branch.
uint32_t crcOf(const QByteArray& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        c ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A small real PNG whose header claims 60,000 x 60,000 pixels.
QByteArray pngBomb() {
    QByteArray png = encodedAs(photoOf(4, 4), "PNG");
    // Signature (8), length (4), "IHDR" (4), then width and height.
    qToBigEndian<uint32_t>(60000, png.data() + 16);
    qToBigEndian<uint32_t>(60000, png.data() + 20);
    // Must come after both sizes are patched. The checksum covers the chunk type and its 13 data
    // bytes, 17 from offset 12, and is stored behind them at 29. With a stale one the picture
    // could be refused for damage rather than for its size.
    qToBigEndian<uint32_t>(crcOf(png.mid(12, 17)), png.data() + 29);
    return png;
}

TEST(PostPhotos, PhotosAreScaledToTheirLongSideAndNeverUp) {
    // The long side is limited to 1600: 3000 x 4000 shrinks by 0.4 to 1200 x 1600, while 1200 x
    // 800 already fits and keeps its size.
    const std::pair<QSize, QSize> cases[] = {
        {{1200, 800}, {1200, 800}},
        {{3000, 4000}, {1200, 1600}},
        {{2000, 2000}, {1600, 1600}},
    };
    for (const auto& [in, out] : cases) {
        const PreparedPhotos p =
            preparePostPhotoBytes({encodedAs(photoOf(in.width(), in.height()), "PNG")});
        ASSERT_EQ(p.jpegs.size(), 1);
        EXPECT_EQ(sizeOf(p.jpegs[0]), out) << in.width();
        EXPECT_LE(std::max(sizeOf(p.cover).width(), sizeOf(p.cover).height()), 720);
    }
}

TEST(PostPhotos, TheQualityLadderStopsAtTheFirstFitAndKeepsFiftyWhenNothingFits) {
    // A busy pattern compresses poorly, so the quality steps give clearly different sizes. At 400
    // x 300 it stays under the 1600 limit, so no scaling disturbs the byte-for-byte comparison.
    QImage noise(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * x + y) % 256, (y * y) % 256));
    QByteArray q85;
    QBuffer b85(&q85);
    b85.open(QIODevice::WriteOnly);
    noise.save(&b85, "JPEG", 85);
    QByteArray q50;
    QBuffer b50(&q50);
    b50.open(QIODevice::WriteOnly);
    noise.save(&b50, "JPEG", 50);
    // A limit equal to the size at 85 still counts as fitting. One byte less, in the last check,
    // forces a lower step, and a limit of 1, which nothing can meet, yields the quality 50 bytes.
    EXPECT_EQ(postJpeg(noise, 1600, q85.size()), q85);
    EXPECT_EQ(postJpeg(noise, 1600, 1), q50);
    EXPECT_LT(postJpeg(noise, 1600, q85.size() - 1).size(), q85.size());
}

TEST(PostPhotos, AnOrientationRecordComesOutUpright) {
    const QByteArray turned = turnedJpeg(photoOf(400, 200));
    ASSERT_EQ(QImage::fromData(turned, "JPEG").size(), QSize(400, 200)); // stored sideways
    const PreparedPhotos p = preparePostPhotoBytes({turned});
    EXPECT_EQ(sizeOf(p.jpegs[0]), QSize(200, 400));
}

TEST(PostPhotos, UndecodableItemsAndBombsAreSkippedAndTheCoverIsTheFirstReadable) {
    // The two good photos have swapped sides, so the cover's 300 x 100 proves that it comes from
    // the first readable one, not from the last.
    const PreparedPhotos p = preparePostPhotoBytes({QByteArray("not a picture"), pngBomb(),
                                                    encodedAs(photoOf(300, 100, Qt::red), "PNG"),
                                                    encodedAs(photoOf(100, 300, Qt::blue), "PNG")});
    ASSERT_EQ(p.jpegs.size(), 2);
    EXPECT_EQ(sizeOf(p.cover), QSize(300, 100));
    try {
        preparePostPhotoBytes({QByteArray("x"), pngBomb()});
        ADD_FAILURE() << "no failure";
    } catch (const MediaFormatError& e) {
        EXPECT_STREQ(e.what(), "no photo could be read");
    }
}

TEST(PostPhotos, OnlyTheFirstTenFilesAreReadAndAnUnreadableOneFailsTheCall) {
    kit::TempDir dir;
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        dir.write(QString("p%1.png").arg(i), encodedAs(photoOf(50, 50), "PNG"));
        paths << dir.path(QString("p%1.png").arg(i));
    }
    paths << dir.path("missing-1.png") << dir.path("missing-2.png"); // never read
    // The missing files stand at places 11 and 12; had they been opened, the call would have
    // thrown. Putting a missing one at index 3 then makes it do so.
    EXPECT_EQ(kit::await(preparePostPhotos(paths)).jpegs.size(), 10);
    paths[3] = dir.path("missing-0.png");
    EXPECT_THROW(kit::await(preparePostPhotos(paths)), MediaFormatError);
}

} // namespace
