/*
 * Checks applyFilters on small pictures whose results can mostly be worked out by hand. Straight
 * RGBA bytes go in, the call rewrites them in place, and the result is compared with an expected
 * pixel, an untouched copy or a second run made another way. Pixel tests start from a default
 * PixelFilters, which changes nothing, and switch on the parts under test: matrix, smoothing,
 * colour table, overlay or face warps. Matrix rows and smoothing taps are also checked directly,
 * so a wrong table can be told from a wrong pixel loop.
 */
#include "filters/face_warps.h"
#include "filters/filter_edits.h"
#include "filters/lut.h"
#include "filters/pixel_filters.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Straight RGBA bytes from a list of pixels.
QByteArray pixelsOf(std::initializer_list<std::array<int, 4>> pixels) {
    QByteArray out;
    for (const auto& p : pixels)
        for (int c : p)
            out.append(char(uint8_t(c)));
    return out;
}

QByteArray flatPicture(int w, int h, std::array<int, 4> p) {
    QByteArray out;
    for (int i = 0; i < w * h; ++i)
        for (int c : p)
            out.append(char(uint8_t(c)));
    return out;
}

std::array<int, 4> pixelAt(const QByteArray& rgba, int w, int x, int y) {
    // The cast to size_t comes before the multiplication, so the whole index is worked out in that
    // type. For w = 5, x = 2, y = 1 the pixel starts at byte (5 + 2) × 4 = 28. Reading through
    // uint8_t keeps values above 127 positive where char is signed.
    const auto* p = reinterpret_cast<const uint8_t*>(rgba.constData()) + (size_t(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A picture with varied bytes, alpha included, so that identity and alpha checks see real data.
QByteArray noisePicture(int w, int h) {
    QByteArray out(w * h * 4, Qt::Uninitialized);
    // The seed is fixed, so two calls with the same size give the same bytes. The memo test needs
    // this to show the same frame twice.
    uint32_t s = 12345;
    for (char& c : out) {
        s = s * 1103515245u + 12345u;
        // The top byte is used because the low bits of a generator that wraps at 2^32 repeat after
        // short periods.
        c = char(s >> 24);
    }
    return out;
}

std::vector<uint8_t> alphaOf(const QByteArray& rgba) {
    std::vector<uint8_t> out;
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
    for (qsizetype i = 3; i < rgba.size(); i += 4)
        out.push_back(uint8_t(rgba[i]));
    return out;
}

TEST(ColorMatrix, RowsFollowLightContrastAndWarmth) {
    // Three rows of four: the factors for red, green and blue, then an offset. The diagonal
    // therefore sits at 0, 5 and 10 and the offsets at 3, 7 and 11.
    const std::array<double, 12> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(ColorAdjust{}.matrix(), identity);
    // Factor and offset belong together: 0.5 × 1.5 − 0.25 = 0.5, so contrast turns around the
    // middle of the 0 to 1 range.
    const auto contrast = ColorAdjust{0, 1, 0}.matrix();
    EXPECT_EQ(contrast[0], 1.5);
    EXPECT_EQ(contrast[5], 1.5);
    EXPECT_EQ(contrast[10], 1.5);
    EXPECT_EQ(contrast[3], -0.25);
    EXPECT_EQ(contrast[7], -0.25);
    EXPECT_EQ(contrast[11], -0.25);
    // Warmth moves red and blue by 0.12 in opposite directions and leaves green alone. Those
    // factors have no exact binary form, so they get the tolerant comparison.
    const auto warm = ColorAdjust{0, 0, 1}.matrix();
    EXPECT_DOUBLE_EQ(warm[0], 1.12);
    EXPECT_DOUBLE_EQ(warm[10], 0.88);
    EXPECT_EQ(warm[5], 1);
}

TEST(ColorMatrix, KnownGreysComeOutExactly) {
    struct Case {
        const char* what;
        ColorAdjust adjust;
        std::array<int, 4> in;
        std::array<int, 4> out;
    };
    // With contrast 1, 128 × 1.5 − 0.25 × 255 = 128.25, which rounds back to 128. With warmth 1,
    // grey 100 becomes 112 in red and 88 in blue. The alphas 7 and 0 show that the matrix neither
    // scales alpha nor skips transparent pixels.
    const Case cases[] = {
        {"contrast 1 keeps mid-grey", {0, 1, 0}, {128, 128, 128, 255}, {128, 128, 128, 255}},
        {"light 1 lifts 128 to 179", {1, 0, 0}, {128, 128, 128, 255}, {179, 179, 179, 255}},
        {"warmth 1 on grey 100", {0, 0, 1}, {100, 100, 100, 7}, {112, 100, 88, 7}},
        {"clamped at both ends", {1, 1, 0}, {250, 3, 0, 0}, {255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PixelFilters f;
        f.matrix = c.adjust.matrix();
        QByteArray px = pixelsOf({c.in});
        applyFilters(px, 1, 1, f);
        EXPECT_EQ(pixelAt(px, 1, 0, 0), c.out) << c.what;
    }
}

TEST(ApplyFilters, NoFiltersLeaveEveryByteAndAlphaNeverChanges) {
    const QByteArray original = noisePicture(9, 7);
    // QByteArray copies share their bytes until one is written, so filtering the copy leaves the
    // original as the reference.
    QByteArray plain = original;
    applyFilters(plain, 9, 7, PixelFilters{});
    EXPECT_EQ(plain, original);

    // Warp records present but both amounts 0: no warps, the overlay goes into the loop.
    PixelFilters idle;
    idle.warpData = std::vector<double>(12, 1.0);
    EXPECT_FALSE(idle.warps());
    QByteArray same = original;
    applyFilters(same, 9, 7, idle);
    EXPECT_EQ(same, original);

    // Every step is switched on together, so one that wrote to the fourth byte would show up in
    // the alpha comparison at the end.
    PixelFilters all;
    all.matrix = ColorAdjust{0.3, -0.4, 0.6}.matrix();
    all.smooth = 0.8;
    // Two levels per channel make 2 × 2 × 2 = 8 entries of 3 bytes. The length 24 is given because
    // the literal holds zero bytes, where a plain C string would end.
    all.lut = Lut(2, QByteArray("\xff\x00\x00"
                                "\x00\xff\x00"
                                "\x00\x00\xff"
                                "\x10\x20\x30"
                                "\x40\x50\x60"
                                "\x70\x80\x90"
                                "\xa0\xb0\xc0"
                                "\xd0\xe0\xf0",
                                24));
    all.lutStrength = 0.6;
    all.overlay = noisePicture(9, 7);
    std::vector<double> record{3, 3, 6, 3, 2, 4.5, 5, 3, 1, 0, 3, 0};
    all.warpData = record;
    all.eyes = 0.25;
    all.slim = 0.3;
    QByteArray changed = original;
    applyFilters(changed, 9, 7, all);
    // Without this check, filters that did nothing at all would pass the alpha comparison.
    EXPECT_NE(changed, original);
    EXPECT_EQ(alphaOf(changed), alphaOf(original));
}

TEST(ApplyFilters, WrongSizesFailBeforeAnyByteChanges) {
    struct Case {
        const char* what;
        int w, h;
        qsizetype bytes;
        qsizetype overlay; // -1: none
        const char* error;
    };
    // A 4 × 4 picture needs 64 bytes. For −2 × −2 the product is 16, just the length given, so the
    // signs have to be checked as well as the product. 50,000 × 50,000 is 2.5 billion pixels,
    // beyond a signed 32-bit int even before the factor 4.
    const Case cases[] = {
        {"one byte short", 4, 4, 63, -1, "size"},
        {"one byte long", 4, 4, 65, -1, "size"},
        {"negative sides multiply to the length", -2, -2, 16, -1, "size"},
        {"50,000 squared would wrap in 32 bits", 50000, 50000, 64, -1, "size"},
        {"overlay of another size", 4, 4, 64, 60, "overlay size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole pixels first, then the odd bytes: 63 gives 15 pixels and 3 bytes of filler, 65
        // gives 16 pixels and 1.
        QByteArray px = noisePicture(1, int(c.bytes / 4)) + QByteArray(c.bytes % 4, 'x');
        const QByteArray before = px;
        PixelFilters f;
        // The matrix must not be the identity, or a write made before the size check would leave
        // the bytes equal and go unnoticed.
        f.matrix = ColorAdjust{1, 0, 0}.matrix();
        if (c.overlay >= 0)
            f.overlay = QByteArray(c.overlay, char(0xFF));
        try {
            applyFilters(px, c.w, c.h, f);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(px, before);
    }
    // A side of 0 with no bytes is a matching size, 0 × 5 × 4 = 0, and not an error.
    QByteArray empty;
    EXPECT_NO_THROW(applyFilters(empty, 0, 5, PixelFilters{}));
}

TEST(Smoothing, RadiusGrowsWithTheShorterSideFromOne) {
    // 7.2 for a shorter side of 1200 is a ratio of 0.006. At that ratio 100 would give 0.6, so the
    // lower bound of 1 applies, as it does for an empty picture.
    EXPECT_EQ(smoothRadius(100, 400), 1);
    EXPECT_DOUBLE_EQ(smoothRadius(1600, 1200), 7.2);
    EXPECT_EQ(smoothRadius(0, 0), 1);
}

TEST(Smoothing, TapTableLandsOnTheseOffsets) {
    using Taps = std::vector<std::pair<int, int>>;
    const auto offsets = [](double r) {
        Taps out;
        for (const SmoothTap& t : smoothTaps(r))
            out.emplace_back(t.dx, t.dy);
        return out;
    };
    // Tap 5 at R = 1 is (0, −1) only with the 0.0174532925 degree factor.
    EXPECT_EQ(offsets(1), (Taps{{1, 0},
                                {1, 1},
                                {0, 1},
                                {-1, 0},
                                {-1, -1},
                                {0, -1},
                                {2, 1},
                                {0, 2},
                                {-2, 1},
                                {-2, -1},
                                {0, -2},
                                {2, -1}}));
    EXPECT_EQ(offsets(2), (Taps{{2, 0},
                                {1, 2},
                                {-1, 2},
                                {-2, 0},
                                {-1, -2},
                                {1, -2},
                                {3, 2},
                                {0, 4},
                                {-3, 2},
                                {-3, -2},
                                {0, -4},
                                {3, -2}}));
    // Here no value is near a tie: 60° gives (3.6, 6.24) and so (4, 6), and 30° on the outer ring
    // of 14.4 gives (12.47, 7.2) and so (12, 7).
    EXPECT_EQ(offsets(7.2), (Taps{{7, 0},
                                  {4, 6},
                                  {-4, 6},
                                  {-7, 0},
                                  {-4, -6},
                                  {4, -6},
                                  {12, 7},
                                  {0, 14},
                                  {-12, 7},
                                  {-12, -7},
                                  {0, -14},
                                  {12, -7}}));
    // The order of the taps matters, since the weight goes by index: inner ring 1, outer ring 0.5.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(smoothTaps(1)[i].weight, i < 6 ? 1.0 : 0.5);
}

TEST(Smoothing, FlatStaysFlatAndAnEdgeIsKept) {
    PixelFilters f;
    f.smooth = 1;
    QByteArray flat = flatPicture(5, 4, {90, 140, 200, 255});
    const QByteArray before = flat;
    applyFilters(flat, 5, 4, f);
    EXPECT_EQ(flat, before);

    // Black left half, white right half: the 60 × distance² term keeps the edge nearly hard.
    const int w = 8, h = 3;
    QByteArray edge;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            edge +=
                x < w / 2 ? QByteArray("\x00\x00\x00\xff", 4) : QByteArray("\xff\xff\xff\xff", 4);
    // Black and white differ by 1 in three channels, so distance² is 3 and a tap across the edge
    // is divided by 1 + 60 × 3 = 181. From x = 3 the taps with dx 1 or 2 cross it and weigh 1 + 1
    // + 0.5 + 0.5 = 3 before that division.
    applyFilters(edge, w, h, f);
    // Beside the edge, each tap on the other side weighs 1/181 (or 0.5/181): one level moves.
    EXPECT_EQ(pixelAt(edge, w, 3, 1), (std::array<int, 4>{1, 1, 1, 255}));
    EXPECT_EQ(pixelAt(edge, w, 4, 1), (std::array<int, 4>{254, 254, 254, 255}));
    // The widest tap at R = 1 reaches two columns, so from x = 0 it sees only black and nothing
    // may move.
    EXPECT_EQ(pixelAt(edge, w, 0, 1), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(Smoothing, NeighboursAreReadUnfiltered) {
    // A single bright pixel: if reads saw already-filtered pixels, the row would smear one way.
    const int w = 5, h = 1;
    QByteArray px = flatPicture(w, h, {0, 0, 0, 255});
    px[2 * 4] = char(200);
    PixelFilters f;
    f.smooth = 1;
    applyFilters(px, w, h, f);
    // At R = 1 the table has as many steps of +1 as of −1 in x, so both neighbours must take in
    // the bright pixel equally.
    EXPECT_EQ(pixelAt(px, w, 1, 0)[0], pixelAt(px, w, 3, 0)[0]);
}

TEST(LookStep, StrengthZeroSkipsTheTableAndOneReplacesTheColour) {
    // A 2-level table that maps everything to (10, 20, 30).
    QByteArray entries;
    // All eight corners hold the same colour, so whatever lies between them is that colour too and
    // only the strength decides the result.
    for (int i = 0; i < 8; ++i)
        entries += QByteArray("\x0a\x14\x1e", 3);
    PixelFilters f;
    f.lut = Lut(2, entries);
    QByteArray px = pixelsOf({{200, 100, 50, 9}});
    f.lutStrength = 0;
    applyFilters(px, 1, 1, f);
    EXPECT_EQ(pixelAt(px, 1, 0, 0), (std::array<int, 4>{200, 100, 50, 9}));
    f.lutStrength = 1;
    applyFilters(px, 1, 1, f);
    EXPECT_EQ(pixelAt(px, 1, 0, 0), (std::array<int, 4>{10, 20, 30, 9}));
    f.lutStrength = 0.5;
    // The pixel is set again because the run before overwrote it. Half strength then gives the
    // mean, for red (200 + 10) / 2 = 105.
    px = pixelsOf({{200, 100, 50, 9}});
    applyFilters(px, 1, 1, f);
    EXPECT_EQ(pixelAt(px, 1, 0, 0), (std::array<int, 4>{105, 60, 40, 9}));
}

TEST(OverlayStep, StraightAlphaMixesColourAndLeavesAlpha) {
    struct Case {
        std::array<int, 4> overlay;
        std::array<int, 4> out;
    };
    // An alpha of 51 is 51 / 255 = 0.2, so red goes from 20 to 20 + 0.2 × 235 = 67. The picture's
    // own alpha of 100 stays in each case.
    const Case cases[] = {
        {{255, 0, 0, 0}, {20, 40, 60, 100}},
        {{255, 0, 0, 255}, {255, 0, 0, 100}},
        {{255, 255, 255, 51}, {67, 83, 99, 100}}, // 0.2 of the way to white
    };
    for (const Case& c : cases) {
        PixelFilters f;
        f.overlay = pixelsOf({c.overlay});
        QByteArray px = pixelsOf({{20, 40, 60, 100}});
        applyFilters(px, 1, 1, f);
        EXPECT_EQ(pixelAt(px, 1, 0, 0), c.out) << c.overlay[3];
    }
}

TEST(OverlayStep, WithWarpsTheOverlayIsLaidOnAfterAndNotWarped) {
    // A record whose eye circle covers the whole 8 × 8 picture; a gradient so warps show.
    const int w = 8, h = 8;
    QByteArray picture;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture += pixelsOf({{x * 30, y * 30, 0, 255}});
    // All other overlay pixels have alpha 0, so the picture shows through them unchanged.
    QByteArray overlay(w * h * 4, 0);
    // One opaque overlay pixel off the eye centre: it must stay exactly where it was drawn.
    overlay[(2 * w + 2) * 4 + 0] = char(1);
    overlay[(2 * w + 2) * 4 + 1] = char(2);
    overlay[(2 * w + 2) * 4 + 2] = char(3);
    overlay[(2 * w + 2) * 4 + 3] = char(255);
    PixelFilters f;
    f.overlay = overlay;
    f.warpData = std::vector<double>{4, 4, 4, 4, 6, 4, 4, 0, 1, 0, 0, 0};
    f.eyes = 0.25;
    // If no warp were active, the overlay would take the other path and the checks below would
    // prove nothing about the order.
    ASSERT_TRUE(f.warps());
    QByteArray px = picture;
    applyFilters(px, w, h, f);
    EXPECT_EQ(pixelAt(px, w, 2, 2), (std::array<int, 4>{1, 2, 3, 255}));
    QByteArray warpedOnly = picture;
    applyFaceWarps(warpedOnly, w, h, *f.warpData, 0.25, 0);
    // The warp has to change the picture, or the comparison at (5, 6) would hold even if it had
    // been skipped.
    EXPECT_NE(warpedOnly, picture);
    EXPECT_EQ(pixelAt(px, w, 5, 6), pixelAt(warpedOnly, w, 5, 6));
}

} // namespace

namespace {

// Frames of a video as the pipeline sees them: the same colours again and again, plus many
// colours that meet in the memo's slots.
TEST(ColourMemoStep, RememberedColoursGiveTheSameBytesAsWorkingThemOut) {
    // Three levels per channel need 3 × 3 × 3 = 27 entries. The last channel falls from 255 to 255
    // − 26 × 9 = 21 and so stays within a byte.
    QByteArray corners;
    for (int i = 0; i < 27; ++i)
        corners += QByteArray(1, char((i * 37) % 256)) + QByteArray(1, char((i * 91) % 256)) +
                   QByteArray(1, char(255 - i * 9));
    const Lut table(3, corners);
    const std::array<double, 12> matrix{1.1, 0.05, 0, 0.01, 0, 0.9, 0.1, -0.02, 0.02, 0, 1.2, 0};
    struct Case {
        const char* name;
        bool lut, matrix, overlay, smooth;
    };
    const Case cases[] = {
        {"matrix", false, true, false, false},
        {"table", true, false, false, false},
        {"table, matrix and overlay", true, true, true, false},
        {"smoothing passes the memo by", false, true, false, true},
    };
    const int w = 256, h = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelFilters f;
        if (c.lut) {
            f.lut = table;
            f.lutStrength = 0.7;
        }
        if (c.matrix)
            f.matrix = matrix;
        if (c.overlay)
            f.overlay = noisePicture(w, h);
        f.smooth = c.smooth ? 0.5 : 0;
        // One memo, and three: bands of rows side by side.
        std::vector<ColourMemo> one(1), three(3);
        for (int frame = 0; frame < 2; ++frame) {
            const QByteArray source = noisePicture(w, h);
            QByteArray plain = source;
            QByteArray remembered = source;
            QByteArray banded = source;
            // The run without a memo is the reference that both others must match byte for byte.
            applyFilters(plain, w, h, f);
            applyFilters(remembered, w, h, f, one);
            applyFilters(banded, w, h, f, three);
            EXPECT_EQ(remembered, plain) << "frame " << frame;
            EXPECT_EQ(banded, plain) << "frame " << frame;
        }
    }
}

} // namespace
