/*
 * Checks the colour tables behind the looks, from the bare table up to the shipped files. The
 * table tests cover entry order, rounding, interpolation, blending and the reading of a table from
 * a PNG, with its error texts. The cache tests swap in their own loader to count reads, and each
 * must put the process-wide loader back afterwards. The last test runs the tool that makes the
 * looks and compares its output with the committed files byte for byte.
 */
#include "filters/filter_edits.h"
#include "filters/looks.h"
#include "filters/lut.h"
#include "kit/await.h"
#include "kit/temp_dir.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPromise>
#include <gtest/gtest.h>

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Red varies slowest and blue fastest. For n = 17, entry (3, 5, 7) starts at byte ((3 × 17 + 5) ×
// 17 + 7) × 3 = 2877.
std::array<int, 3> lutEntry(const Lut& lut, int r, int g, int b) {
    const int n = lut.size();
    const auto* e =
        reinterpret_cast<const uint8_t*>(lut.data().constData()) + ((r * n + g) * n + b) * 3;
    return {e[0], e[1], e[2]};
}

// Returns the error text, or "read" if the bytes were accepted. Only LutError is caught, so
// another exception type still fails the test.
std::string lutFailure(const QByteArray& png) {
    try {
        Lut::fromPng(png);
    } catch (const LutError& e) {
        return e.what();
    }
    return "read";
}

// The future is taken by value so that it lives in the coroutine's own frame while the task is
// suspended.
QCoro::Task<Lut> awaitingLook(QFuture<Lut> future) {
    co_return co_await future;
}

Lut awaitLook(QFuture<Lut> future) {
    return kit::await(awaitingLook(std::move(future)));
}

// Resets the look cache around each test: it is process-wide.
struct LooksCache : ::testing::Test {
    int reads = 0;
    // Loaders set by the tests capture the fixture, and one also captures a local promise, so none
    // may stay installed after its test.
    void TearDown() override { Looks::resetLoader(); }
};

TEST(LutTable, IdentityLevelsSizesAndEntries) {
    const Lut id = Lut::identity();
    EXPECT_EQ(id.size(), 17);
    // 17³ = 4913 entries, at three bytes each here and at four in rgba().
    EXPECT_EQ(id.data().size(), 14739);
    EXPECT_EQ(id.rgba().size(), 19652);
    // Level i is i × 255 / 16, rounded. Level 8 is 127.5 and goes up to 128; level 9 is 143.4 and
    // becomes 143.
    const int levels[] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                          143, 159, 175, 191, 207, 223, 239, 255};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(lutEntry(id, 0, 0, i)[2], levels[i]) << i;
    EXPECT_EQ(lutEntry(id, 16, 0, 8), (std::array<int, 3>{255, 0, 128}));
    const QByteArray rgba = id.rgba();
    EXPECT_EQ(QByteArray(rgba.constData() + (16 * 289 + 8) * 4, 4),
              QByteArray("\xff\x00\x80\xff", 4));
}

TEST(LutTable, ConstructorRefusesWrongSizes) {
    struct Case {
        int n;
        qsizetype bytes;
    };
    // A table needs at least two levels a side, so size 1 fails even with its matching 3 bytes.
    // Size 2 needs exactly 24 bytes, hence 23 and 25. For 100000 the entry count is 10^15, which
    // does not fit in 32 bits.
    const Case cases[] = {{1, 3}, {0, 0}, {-3, 0}, {2, 23}, {2, 25}, {3, 24}, {100000, 0}};
    for (const Case& c : cases) {
        try {
            Lut(c.n, QByteArray(c.bytes, 0));
            ADD_FAILURE() << c.n;
        } catch (const LutError& e) {
            EXPECT_STREQ(e.what(), "bad LUT");
        }
    }
    EXPECT_THROW(Lut::identity(1), LutError);
    EXPECT_THROW(Lut::identity(1 << 20), LutError) << "refused before allocating";
}

TEST(LutTable, TrilinearLookupClampsAndInterpolatesBlueThenGreenThenRed) {
    const Lut id = Lut::identity();
    std::array<double, 3> out{};
    // 0.5 × 16 lands exactly on level 8, so the result is that entry's 128 / 255 and can be
    // compared without a tolerance.
    id.applyTo(out, 0.5, 0, 1);
    EXPECT_EQ(out, (std::array<double, 3>{128 / 255.0, 0, 1}));
    id.applyTo(out, -0.2, 0.5, 2);
    EXPECT_EQ(out, (std::array<double, 3>{0, 128 / 255.0, 1}));

    // N = 2, every entry distinct: (r, g, b) -> (r·100 + g·10 + b, 0, 0) in a mix of levels.
    QByteArray entries;
    // Appended in the table's own order, blue innermost. Red adds 200, green 40 and blue 10, so
    // the corner (1, 1, 1) holds 250; the other two channels stay 0.
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b)
                entries += QByteArray(1, char(r * 200 + g * 40 + b * 10)) + QByteArray(2, 0);
    const Lut custom(2, entries);
    custom.applyTo(out, 1, 1, 1);
    EXPECT_EQ(out[0], 250 / 255.0) << "the last entry exactly";
    // With two levels a side the inputs are the weights themselves. The last step, along red, is
    // 27.5 × 0.75 + 227.5 × 0.25 = 77.5.
    custom.applyTo(out, 0.25, 0.5, 0.75);
    // Blue: 7.5, 47.5, 207.5, 247.5; green: 27.5, 227.5; red: 77.5.
    EXPECT_EQ(out[0], 77.5 / 255);
}

TEST(LutTable, BlendedMixesBytewiseWithTheIdentity) {
    // 24 bytes are 2³ entries of three. Byte 21, read below, is the red of the last entry, where
    // the identity holds 255.
    QByteArray zeros(24, 0);
    const Lut black(2, zeros);
    EXPECT_EQ(black.blended(0).data(), Lut::identity(2).data());
    EXPECT_EQ(black.blended(1).data(), zeros);
    // Strengths outside 0 to 1 are clamped, so 1.5 equals the full look and -1 the plain identity.
    EXPECT_EQ(black.blended(1.5).data(), zeros);
    EXPECT_EQ(black.blended(-1).data(), Lut::identity(2).data());
    // Identity 255 against 0 at 0.5: 127.5, halves away from zero.
    EXPECT_EQ(uint8_t(black.blended(0.5).data()[21]), 128);
    EXPECT_EQ(black.data(), zeros) << "the source stays as it was";
}

TEST(LutTable, PngLayoutAndItsThreeFailures) {
    // Blue runs along x, and each row is one red and green pair at y = r × 17 + g. Entry (3, 5, 7)
    // is the pixel at x 7, y 56.
    QImage image(17, 289, QImage::Format_RGB32);
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                image.setPixel(b, r * 17 + g, qRgb(r * 15, g * 15, b * 15));
    const Lut read = Lut::fromPng(encoded(image, "png"));
    EXPECT_EQ(read.size(), 17);
    EXPECT_EQ(lutEntry(read, 3, 5, 7), (std::array<int, 3>{45, 75, 105}));

    QImage square(16, 16, QImage::Format_RGB32);
    square.fill(Qt::red);
    EXPECT_EQ(lutFailure(encoded(square, "png")), "not an N x N\u00b2 LUT");
    // One pixel does satisfy N x N² with N = 1, so it passes the shape check and is refused for
    // its size instead.
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::red);
    EXPECT_EQ(lutFailure(encoded(dot, "png")), "bad LUT");
    // The picture has the right shape, so only its file format can be the reason for the refusal.
    EXPECT_EQ(lutFailure(encoded(image, "jpeg")), "not a PNG");
    EXPECT_EQ(lutFailure(QByteArray()), "not a PNG");
    const QByteArray whole = encoded(image, "png");
    // The last 12 bytes of a PNG are its end chunk. The pixel data is still complete without it,
    // yet the file has to be refused.
    EXPECT_EQ(lutFailure(whole.left(whole.size() - 12)), "not a PNG") << "cut off before its end";
}

TEST_F(LooksCache, OneReadPerLookSharedByEveryCallerPendingOrDone) {
    QPromise<QByteArray> pending;
    Looks::setLoader([this, &pending](const QString& look) {
        ++reads;
        EXPECT_EQ(look, QString("warm"));
        return pending.future();
    });
    pending.start();
    // Both requests are made while the promise is still open, so the second must join the load in
    // progress rather than start its own.
    QFuture<Lut> first = Looks::lut(QStringLiteral("warm"));
    QFuture<Lut> second = Looks::lut(QStringLiteral("warm"));
    EXPECT_FALSE(first.isFinished());
    // The smallest valid table picture: N = 2 wide and N² = 4 high.
    QImage image(2, 4, QImage::Format_RGB32);
    image.fill(qRgb(9, 8, 7));
    pending.addResult(encoded(image, "png"));
    pending.finish();
    const Lut a = awaitLook(first);
    const Lut b = awaitLook(second);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(lutEntry(a, 1, 1, 1), (std::array<int, 3>{9, 8, 7}));
}

TEST_F(LooksCache, AFailedLoadStaysFailedWithoutReadingAgain) {
    Looks::setLoader([this](const QString&) {
        ++reads;
        // The promise is finished before it goes out of scope, because destroying an unfinished
        // one would cancel its future. The result lives on in the returned future.
        QPromise<QByteArray> done;
        done.start();
        done.addResult(QByteArray("not a png at all"));
        done.finish();
        return done.future();
    });
    for (int i = 0; i < 2; ++i) {
        QFuture<Lut> load = Looks::lut(QStringLiteral("noir"));
        try {
            awaitLook(load);
            ADD_FAILURE() << "loaded";
        } catch (const LutError& e) {
            EXPECT_STREQ(e.what(), "not a PNG");
        }
    }
    EXPECT_EQ(reads, 1);
}

TEST_F(LooksCache, EveryLookShipsAs17LevelsAndTheToolRemakesTheSameBytes) {
    kit::TempDir dir;
    QProcess tool;
    // Has the tool write a new set of looks into the temporary folder. Any change to its output
    // makes the comparison below fail until the committed files are replaced too.
    tool.start(QStringLiteral(VARNOK_MAKE_LOOKS), {dir.path("luts")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0);
    for (const QString& look : FilterNames::looks()) {
        SCOPED_TRACE(look.toStdString());
        QFile committed(QStringLiteral(VARNOK_LOOKS_DIR "/") + look + ".png");
        QFile remade(dir.path("luts/" + look + ".png"));
        ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
        ASSERT_TRUE(remade.open(QIODevice::ReadOnly));
        EXPECT_EQ(committed.readAll(), remade.readAll());
        // No loader was set in this test, so this reads the look through the default one.
        QFuture<Lut> bundled = Looks::lut(look);
        const Lut lut = awaitLook(bundled);
        EXPECT_EQ(lut.size(), 17);
        EXPECT_NE(lut.data(), Lut::identity().data()) << "a look changes colours";
    }
    QFuture<Lut> missing = Looks::lut(QStringLiteral("nope"));
    EXPECT_THROW(awaitLook(missing), std::runtime_error);
}

} // namespace
