/*
 * Checks the arithmetic behind the filters: the 4×4 solver, the affine fit of a colour table, the
 * matrix that stands in for the shader, and the floats handed to the shaders. A table with a known
 * exact fit is passed through affineFit and approximateMatrix, so expected values can be worked
 * out by hand. Matrices come in two layouts: three rows of four with constants on a 0 to 1 scale,
 * and four rows of five with constants in byte levels.
 */
#include "filters/face_warps.h"
#include "filters/filter_edits.h"
#include "filters/filter_math.h"
#include "filters/lut.h"
#include "kit/face_fixture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// out = 1 − in on every lattice point (255 / 5 levels are whole bytes): exactly affine, so its
// fit is exact too.
Lut invertedMathTable(int n = 6) {
    // Red varies slowest and blue fastest. With n = 6 a lattice value of 1 becomes 255 − 51 = 204;
    // n must be at least 2, and n − 1 must divide 255 for the table to stay exactly affine.
    QByteArray data;
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                for (const int v : {r, g, b})
                    data.append(char(255 - v * 255 / (n - 1)));
    return Lut(n, data);
}

TEST(Solve4Elimination, SolvesKeepsTheUpperRowOnTiesAndGivesZeroForAZeroPivot) {
    using M = std::array<std::array<double, 4>, 4>;
    struct Case {
        const char* what;
        M a;
        std::array<double, 4> b;
        std::array<double, 4> x;
    };
    // Solutions can be checked by substitution: the swap case reads 2·x1 = 2, 3·x0 = 3, 4·x3 = 8
    // and 5·x2 = 10. In the tie case, subtracting row 0 from row 1 leaves 0 = 1 with no pivot in
    // column 1, and x1 is expected to be 0 instead of a division by zero.
    const Case cases[] = {
        {"identity",
         M{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
         {1, 2, 3, 4},
         {1, 2, 3, 4}},
        {"needs a swap",
         M{{{0, 2, 0, 0}, {3, 0, 0, 0}, {0, 0, 0, 4}, {0, 0, 5, 0}}},
         {2, 3, 8, 10},
         {1, 1, 2, 2}},
        {"dense",
         M{{{2, 1, 0, 0}, {1, 3, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 5}}},
         {3, 5, 6, 6},
         {1, 1, 1, 1}},
        // Rows 0 and 1 tie in column 0: the upper one stays the pivot, so x0 comes from b0.
        {"tie and a zero column",
         M{{{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
         {2, 3, 4, 5},
         {2, 0, 4, 5}},
        {"all zero", M{}, {1, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::array<double, 4> x = solve4(c.a, c.b);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(x[i], c.x[i], 1e-12) << i;
    }
}

TEST(LookAffineFit, IdentityIsIdentityAndAnAffineTableIsFoundExactly) {
    // The identity's entries are whole bytes, off by up to half a level: that bounds the fit.
    const std::array<double, 12> id = affineFit(Lut::identity());
    const std::array<double, 12> unit{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(id[i], unit[i], 0.5 / 255) << i;
    const std::array<double, 12> inv = affineFit(invertedMathTable());
    // Each row is three weights and a constant, so −1 with +1 means 1 − in on the 0 to 1 scale.
    const std::array<double, 12> flipped{-1, 0, 0, 1, 0, -1, 0, 1, 0, 0, -1, 1};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(inv[i], flipped[i], 1e-9) << i;
}

TEST(FallbackColourMatrix, AdjustmentFirstThenTheLookBlendedByStrength) {
    const std::array<double, 20> none = approximateMatrix(FilterEdits{}, std::nullopt);
    const std::array<double, 20> identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                          0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(none, identity);

    FilterEdits adjusted;
    adjusted.adjust.light = 0.2;
    adjusted.adjust.warmth = -0.3;
    const std::array<double, 12> m = adjusted.adjust.matrix();
    const std::array<double, 20> plain = approximateMatrix(adjusted, invertedMathTable());
    // Each row of four widens to five: the weights keep their columns, column 3 is the added alpha
    // weight, and the constant moves to column 4, times 255 because the larger matrix works on
    // bytes.
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(plain[i * 5 + j], m[i * 4 + j]);
        EXPECT_EQ(plain[i * 5 + 3], 0);
        EXPECT_EQ(plain[i * 5 + 4], 255 * m[i * 4 + 3]);
    }
    EXPECT_EQ(plain[18], 1) << "no look named: the table is not used";

    // Inverting at half strength meets the original halfway: flat grey whatever came in.
    FilterEdits half;
    half.look = QStringLiteral("mono");
    half.strength = 0.5;
    const std::array<double, 20> grey = approximateMatrix(half, invertedMathTable());
    // 0.5 · in + 0.5 · (1 − in) cancels the weights and leaves 0.5 · 255 = 127.5.
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(grey[i * 5 + j], 0, 1e-9);
        EXPECT_NEAR(grey[i * 5 + 4], 127.5, 1e-6);
    }
    // At full strength the look acts on the adjusted colour: −M plus the constant 1.
    adjusted.look = QStringLiteral("mono");
    const std::array<double, 20> after = approximateMatrix(adjusted, invertedMathTable());
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(after[i * 5 + j], -m[i * 4 + j], 1e-9);
        EXPECT_NEAR(after[i * 5 + 4], 255 * (1 - m[i * 4 + 3]), 1e-6);
    }
    adjusted.strength = 0;
    EXPECT_EQ(approximateMatrix(adjusted, invertedMathTable()), plain);
}

TEST(FallbackColourMatrix, AppliedToBytesRoundsClampsAndKeepsAlpha) {
    // The length is given because the data contains zero bytes, at which a plain string
    // constructor would stop.
    QByteArray rgba("\x10\x80\xF0\x7F\x00\xFF\x40\x00", 8);
    const std::array<double, 20> identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                          0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    QByteArray same = rgba;
    applyColorMatrix(same, identity);
    EXPECT_EQ(same, rgba);
    // First pixel: red 2 · 16 + 0.4 gives 32, green 128 − 300 clamps to 0, blue 120.25 gives 120.
    // In the second, green 255 − 300 clamps too and blue 32.25 gives 32.
    const std::array<double, 20> brighter{2, 0, 0,   0, 0.4,  0, 1, 0, 0, -300,
                                          0, 0, 0.5, 0, 0.25, 0, 0, 0, 1, 0};
    applyColorMatrix(rgba, brighter);
    EXPECT_EQ(rgba, QByteArray("\x20\x00\x78\x7F\x00\x00\x20\x00", 8));
}

TEST(ShaderUniforms, ColourFloatsInOrderWithClampedStrengthAndSmooth) {
    FilterEdits edits;
    edits.adjust.contrast = 0.4;
    edits.smooth = 1.5;
    const std::array<double, 12> m = edits.adjust.matrix();
    const std::array<float, 17> noLook = filterUniforms(edits, 17, {320, 240});
    // Slots 0 and 1 are the size, 2 the strength, 3 the second argument, 4 to 15 the adjustment
    // matrix and 16 the smoothing. Without a look the strength slot is 0, and smooth 1.5 is cut to
    // 1.
    std::array<float, 17> want{320, 240, 0, 17};
    for (size_t i = 0; i < 12; ++i)
        want[4 + i] = float(m[i]);
    want[16] = 1;
    EXPECT_EQ(std::memcmp(noLook.data(), want.data(), sizeof want), 0);

    edits.look = QStringLiteral("warm");
    edits.strength = 1.7;
    EXPECT_EQ(filterUniforms(edits, 9, {320, 240})[2], 1.0f);
    EXPECT_EQ(filterUniforms(edits, 9, {320, 240})[3], 9.0f);
    edits.strength = 0;
    EXPECT_EQ(filterUniforms(edits, 9, {320, 240})[2], 0.0f) << "a look at 0 adds nothing";
}

TEST(ShaderUniforms, WarpFloatsHoldScaledAmountsAndThreeFacesAtMost) {
    FaceEffects effects;
    effects.eyes = 1;
    effects.slim = 0.5;
    const FacePoints face = *FacePoints::fromFlat(kit::uprightFacePoints(), 0, false);
    QList<FacePoints> four{face, face, face, face};
    const std::vector<double> records = warpRecords({face, face}, 200, 100);
    const std::array<float, 40> two = warpUniforms(QSizeF(200, 100), records, effects);
    // Amounts are scaled: eyes 1 gives 0.25 and slim 0.5 gives 0.15. The slots after the two faces
    // are zero here, so memcmp also checks that absent faces are zeroed.
    std::array<float, 40> want{200, 100, 0.25f, 0.15f};
    for (size_t i = 0; i < records.size(); ++i)
        want[4 + i] = float(records[i]);
    EXPECT_EQ(std::memcmp(two.data(), want.data(), sizeof want), 0);
    // Four header floats and 3 · 12 record floats fill the 40, so the fourth face is dropped. The
    // third runs from 4 + 24 = 28 to 39; the faces are identical, so the first record serves as
    // its expected value.
    const std::array<float, 40> many = warpUniforms(QSizeF(200, 100), four, effects);
    EXPECT_EQ(many[4 + 24], float(records[0])) << "the third face is there";
    EXPECT_EQ(many[39], float(records[11]));
}

} // namespace
