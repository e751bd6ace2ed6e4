/*
 * Holds the arithmetic behind the colour preview and the face warp. For drawing without a shader,
 * affineFit reduces a look table to twelve numbers by way of solve4, approximateMatrix joins them
 * with the adjustment, and applyColorMatrix puts the result on the pixels. For the shaders,
 * filterUniforms and warpUniforms pack the edits into flat arrays whose slot order must match what
 * the programs read. The functions keep no state between calls.
 */
#include "filters/filter_math.h"

#include "filters/face_warps.h"
#include "filters/filter_edits.h"
#include "filters/lut.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>

std::array<double, 4> solve4(std::array<std::array<double, 4>, 4> a, std::array<double, 4> b) {
    std::array<std::array<double, 5>, 4> m{};
    for (size_t r = 0; r < 4; ++r) {
        std::copy(a[r].begin(), a[r].end(), m[r].begin());
        m[r][4] = b[r];
    }
    for (size_t c = 0; c < 4; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < 4; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                pivot = r;
        std::swap(m[c], m[pivot]);
        // After the swap, a 0 here means the column has nothing left from row c down, so this
        // unknown is skipped. With diagonal 2, 4, 0, 1 and b = 6, 2, 5, 1 the result is 3, 0.5, 0,
        // 1.
        if (m[c][c] == 0)
            continue;
        // Clearing the column above the pivot as well as below it makes back substitution
        // unnecessary.
        for (size_t r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double factor = m[r][c] / m[c][c];
            for (size_t k = c; k < 5; ++k)
                m[r][k] -= factor * m[c][k];
        }
    }
    std::array<double, 4> x{};
    for (size_t c = 0; c < 4; ++c)
        x[c] = m[c][c] == 0 ? 0 : m[c][4] / m[c][c];
    return x;
}

std::array<double, 12> affineFit(const Lut& table) {
    const int n = table.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(table.data().constData());
    std::array<std::array<double, 4>, 4> a{};
    std::array<std::array<double, 4>, 3> rhs{};
    const double step = 1.0 / (n - 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const std::array<double, 4> x{i * step, j * step, k * step, 1};
                // k moves fastest, with three bytes per entry: for n = 3 and i, j, k = 1, 2, 0 the
                // entry starts at byte (3 * 5 + 0) * 3 = 45 and belongs to the input 0.5, 1, 0.
                const uint8_t* entry = bytes + (size_t(n) * (size_t(n) * i + j) + k) * 3;
                // These sums build the normal equations. The left side is the same for the three
                // channels, so one matrix serves three solves.
                for (size_t r = 0; r < 4; ++r) {
                    for (size_t c = 0; c < 4; ++c)
                        a[r][c] += x[r] * x[c];
                    for (size_t ch = 0; ch < 3; ++ch)
                        rhs[ch][r] += x[r] * (entry[ch] / 255.0);
                }
            }
    std::array<double, 12> fit{};
    for (size_t ch = 0; ch < 3; ++ch) {
        const std::array<double, 4> w = solve4(a, rhs[ch]);
        std::copy(w.begin(), w.end(), fit.begin() + ptrdiff_t(ch * 4));
    }
    return fit;
}

std::array<double, 20> approximateMatrix(const FilterEdits& edits,
                                         const std::optional<Lut>& table) {
    std::array<double, 12> m = edits.adjust.matrix();
    if (table && edits.look && edits.strength > 0) {
        const double s = std::clamp(edits.strength, 0.0, 1.0);
        const std::array<double, 12> fit = affineFit(*table);
        std::array<double, 12> look{};
        // The look is blended with the identity: at strength 0.5 a fitted red-to-red weight of 0.8
        // becomes 0.5 * 1 + 0.5 * 0.8 = 0.9.
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 4; ++j)
                look[i * 4 + j] = (1 - s) * (i == j ? 1 : 0) + s * fit[i * 4 + j];
        std::array<double, 12> after{};
        for (size_t i = 0; i < 3; ++i) {
            for (size_t j = 0; j < 4; ++j)
                after[i * 4 + j] =
                    look[i * 4] * m[j] + look[i * 4 + 1] * m[4 + j] + look[i * 4 + 2] * m[8 + j];
            // The product above has already carried the adjustment's constant through the look's
            // weights; the look's own constant comes on top.
            after[i * 4 + 3] += look[i * 4 + 3];
        }
        m = after;
    }
    std::array<double, 20> out{};
    for (size_t i = 0; i < 3; ++i) {
        out[i * 5] = m[i * 4];
        out[i * 5 + 1] = m[i * 4 + 1];
        out[i * 5 + 2] = m[i * 4 + 2];
        out[i * 5 + 3] = 0;
        out[i * 5 + 4] = 255 * m[i * 4 + 3];
    }
    out[18] = 1;
    return out;
}

std::array<float, 17> filterUniforms(const FilterEdits& edits, int tableSize, QSizeF box) {
    std::array<float, 17> u{};
    u[0] = float(box.width());
    u[1] = float(box.height());
    // Without a look the strength goes out as 0, because edits.strength rests at 1.
    u[2] = edits.look ? float(std::clamp(edits.strength, 0.0, 1.0)) : 0.0f;
    u[3] = float(tableSize);
    const std::array<double, 12> m = edits.adjust.matrix();
    for (size_t i = 0; i < 12; ++i)
        u[4 + i] = float(m[i]);
    u[16] = float(std::clamp(edits.smooth, 0.0, 1.0));
    return u;
}

std::array<float, 40> warpUniforms(QSizeF box, const std::vector<double>& records,
                                   const FaceEffects& effects) {
    std::array<float, 40> u{};
    u[0] = float(box.width());
    u[1] = float(box.height());
    u[2] = float(effects.eyes * 0.25);
    u[3] = float(effects.slim * 0.3);
    // Four numbers come before the records, which leaves 36 slots; extra values are cut and
    // missing ones stay 0.
    const size_t n = std::min<size_t>(records.size(), 36);
    for (size_t i = 0; i < n; ++i)
        u[4 + i] = float(records[i]);
    return u;
}

std::array<float, 40> warpUniforms(QSizeF box, const QList<FacePoints>& faces,
                                   const FaceEffects& effects) {
    return warpUniforms(box, warpRecords(faces, box.width(), box.height()), effects);
}

void applyColorMatrix(QByteArray& rgba, const std::array<double, 20>& m) {
    // Every product of a weight and a byte, looked up: a frame costs three adds per channel.
    std::array<std::array<std::array<double, 256>, 4>, 3> products;
    for (size_t ch = 0; ch < 3; ++ch)
        for (size_t k = 0; k < 4; ++k)
            for (int v = 0; v < 256; ++v)
                products[ch][k][size_t(v)] = m[ch * 5 + k] * v;
    const bool alphaMatters = m[3] != 0 || m[8] != 0 || m[13] != 0;
    auto* p = reinterpret_cast<uint8_t*>(rgba.data());
    const qsizetype pixels = rgba.size() / 4;
    for (qsizetype i = 0; i < pixels; ++i, p += 4) {
        // Copied first because the loop overwrites the pixel while later channels still need the
        // old values.
        const uint8_t r = p[0];
        const uint8_t g = p[1];
        const uint8_t b = p[2];
        for (size_t ch = 0; ch < 3; ++ch) {
            double v = products[ch][0][r] + products[ch][1][g] + products[ch][2][b] + m[ch * 5 + 4];
            if (alphaMatters)
                v += products[ch][3][p[3]];
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            // Clamping comes first, so 300 becomes 255, then 255.5, and the cast cuts it to 255
            // without overflowing the byte.
            p[ch] = uint8_t(v + 0.5);
        }
    }
}
