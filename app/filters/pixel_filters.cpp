/*
 * Runs the per-pixel filters over an RGBA picture in place. Bytes become numbers from 0 to 1
 * through a shared table, pass through smoothing, the colour step and the overlay blend, and are
 * rounded back to bytes. Rows may be split into bands on several threads, each with its own
 * ColourMemo. Face warps need the finished picture, so they run after the bands, and an overlay
 * then waits for a pass of its own.
 */
#include "filters/pixel_filters.h"

#include "filters/face_warps.h"
#include "filters/filter_edits.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace {

// The degree factor of the taps: this constant, not exact π / 180, decides where they land.
constexpr double kTapDegree = 0.0174532925;

// Holds i / 255.0 for each byte value, so the pixel loops look a channel up instead of dividing.
struct ByteScale {
    double v[256];
    ByteScale() {
        for (int i = 0; i < 256; ++i)
            v[i] = i / 255.0;
    }
};

// Built on the first call; the language makes that initialisation safe across threads, and the
// table is only read afterwards.
const ByteScale& byteScale() {
    static const ByteScale scale;
    return scale;
}

// Rounds half away from zero and clamps to a byte. Clamped first, the value is never negative,
// so its whole part and fraction are exact and no library call is needed.
uint8_t writeBack(double channel) {
    const double v = std::clamp(channel * 255, 0.0, 255.0);
    // For example 0.5 gives 127.5, whole part 127 and fraction 0.5, so the byte is 128.
    const auto whole = int(v);
    return uint8_t(whole + (v - whole >= 0.5));
}

// width × height × 4 without overflow; -1 for a negative side or a size past the address range.
int64_t pictureBytes(int width, int height) {
    if (width < 0 || height < 0)
        return -1;
    const int64_t pixels = int64_t(width) * int64_t(height);
    // The product of two ints fits in 64 bits, but four times it may not: two sides of 2147483647
    // give about 4.6e18, twice what this limit lets through.
    if (pixels > std::numeric_limits<int64_t>::max() / 4)
        return -1;
    return pixels * 4;
}

} // namespace

// Three rows of four: the factors for R, G and B, then an offset. Contrast scales around 0.5,
// light shifts the result, and warmth scales red up and blue down by the same share. With contrast
// 0.2 alone, d is 1.1 and a is -0.05, so 0.5 maps to 0.55 - 0.05 = 0.5 and mid grey stays put.
std::array<double, 12> ColorAdjust::matrix() const {
    const double b = 0.12 * warmth;
    const double d = 1 + 0.5 * contrast;
    const double a = 0.5 * (1 - d) + 0.2 * light;
    return {(1 + b) * d, 0, 0,           (1 + b) * a, //
            0,           d, 0,           a,           //
            0,           0, (1 - b) * d, (1 - b) * a};
}

double smoothRadius(int width, int height) {
    return std::max(1.0, 0.006 * std::min(width, height));
}

std::array<SmoothTap, 12> smoothTaps(double radius) {
    std::array<SmoothTap, 12> taps;
    for (int i = 0; i < 12; ++i) {
        const int ring = i < 6 ? 0 : 1;
        // For the outer ring i runs from 6, so its angles start at 390°, which is 30° after a full
        // turn. With radius 1, tap 1 lands on (1, 1) and tap 6 on (2, 1).
        const double angle = (60 * i + 30 * ring) * kTapDegree;
        const double distance = (ring + 1) * radius;
        taps[size_t(i)] = {int(std::floor(std::cos(angle) * distance + 0.5)),
                           int(std::floor(std::sin(angle) * distance + 0.5)),
                           ring == 0 ? 1.0 : 0.5};
    }
    return taps;
}

// 262144 slots for 16777216 possible colours, so about 64 colours share a slot and a newcomer
// replaces the one stored there.
ColourMemo::ColourMemo()
    : slots_(size_t(1) << kBits) {}

void applyFilters(QByteArray& rgba, int width, int height, const PixelFilters& filters,
                  std::span<ColourMemo> memos) {
    // The non-const data() detaches a shared QByteArray first, so other holders of the same bytes
    // keep their picture.
    applyFilters(std::span(reinterpret_cast<uint8_t*>(rgba.data()), size_t(rgba.size())), width,
                 height, filters, memos);
}

void applyFilters(std::span<uint8_t> rgba, int width, int height, const PixelFilters& filters,
                  std::span<ColourMemo> memos) {
    const int64_t bytes = pictureBytes(width, height);
    if (bytes < 0 || int64_t(rgba.size()) != bytes)
        throw std::invalid_argument("size");
    if (filters.overlay && int64_t(filters.overlay->size()) != bytes)
        throw std::invalid_argument("overlay size");
    if (bytes == 0)
        return;

    const bool smoothing = filters.smooth > 0;
    const bool table = filters.lut && filters.lutStrength > 0;
    const bool warping = filters.warps();
    // With warps on, the overlay is held back, or the warps would bend it along with the face.
    const bool overlayInLoop = filters.overlay && !warping;
    const double* s = byteScale().v;
    const size_t stride = size_t(width) * 4;
    uint8_t* out = rgba.data();

    if (smoothing || filters.matrix || table || overlayInLoop) {
        // Smoothing reads unfiltered neighbours from one copy; otherwise each pixel reads only
        // itself, so the picture serves as its own source.
        const QByteArray copy =
            smoothing ? QByteArray(reinterpret_cast<const char*>(out), qsizetype(bytes))
                      : QByteArray();
        const auto* src = smoothing ? reinterpret_cast<const uint8_t*>(copy.constData()) : out;
        const std::array<SmoothTap, 12> taps =
            smoothing ? smoothTaps(smoothRadius(width, height)) : std::array<SmoothTap, 12>{};
        const double* m = filters.matrix ? filters.matrix->data() : nullptr;
        const auto* over = overlayInLoop
                               ? reinterpret_cast<const uint8_t*>(filters.overlay->constData())
                               : nullptr;
        const double amount = filters.smooth;
        const double mix = filters.lutStrength;

        // Rows [y0, y1) of the picture; every row writes only itself, so bands run side by side.
        const auto rows = [&](int y0, int y1, ColourMemo* memo) {
            std::array<double, 3> looked{};
            const uint8_t* tapRows[12] = {};
            // Without a matrix or a table there is no colour step to save, so the memo is left
            // alone.
            const bool remember = memo && !smoothing && (m || table);
            const auto colourStep = [&](double& R, double& G, double& B) {
                if (m) {
                    const double r = m[0] * R + m[1] * G + m[2] * B + m[3];
                    const double g = m[4] * R + m[5] * G + m[6] * B + m[7];
                    const double b = m[8] * R + m[9] * G + m[10] * B + m[11];
                    // Clamped here so the table lookup gets values within 0..1 even when the
                    // matrix overshoots.
                    R = std::clamp(r, 0.0, 1.0);
                    G = std::clamp(g, 0.0, 1.0);
                    B = std::clamp(b, 0.0, 1.0);
                }
                if (table) {
                    filters.lut->applyTo(looked, R, G, B);
                    // Moves from the plain colour towards the looked-up one: 0.4 with a looked-up
                    // 0.8 at mix 0.5 becomes 0.6.
                    R += (looked[0] - R) * mix;
                    G += (looked[1] - G) * mix;
                    B += (looked[2] - B) * mix;
                }
            };
            for (int y = y0; y < y1; ++y) {
                // The tap rows depend only on y, so they are found once per row. Rows beyond the
                // top or bottom fall back to the border row, as columns do below.
                if (smoothing)
                    for (size_t k = 0; k < 12; ++k)
                        tapRows[k] =
                            src + size_t(std::clamp(y + taps[k].dy, 0, height - 1)) * stride;
                const uint8_t* in = src + size_t(y) * stride;
                uint8_t* dst = out + size_t(y) * stride;
                const uint8_t* ov = over ? over + size_t(y) * stride : nullptr;
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = in + size_t(x) * 4;
                    double R = s[p[0]], G = s[p[1]], B = s[p[2]];
                    if (smoothing) {
                        // The pixel itself counts with weight 1, so the sum is never zero.
                        double sum = 1, sr = R, sg = G, sb = B;
                        for (size_t k = 0; k < 12; ++k) {
                            const int nx = std::clamp(x + taps[k].dx, 0, width - 1);
                            const uint8_t* n = tapRows[k] + size_t(nx) * 4;
                            const double r = s[n[0]], g = s[n[1]], b = s[n[2]];
                            const double dr = r - R, dg = g - G, db = b - B;
                            // A neighbour counts less the more its colour differs, which keeps
                            // edges sharp. An equal colour keeps the tap's full weight; one that
                            // is 0.1 off in each channel gives 60 × 0.03 + 1 = 2.8, so a weight of
                            // 1 drops to about 0.36.
                            const double w =
                                taps[k].weight / (60 * (dr * dr + dg * dg + db * db) + 1);
                            sum += w;
                            sr += w * r;
                            sg += w * g;
                            sb += w * b;
                        }
                        R += (sr / sum - R) * amount;
                        G += (sg / sum - G) * amount;
                        B += (sb / sum - B) * amount;
                    }
                    if (remember) {
                        const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                        ColourMemo::Slot& slot = memo->slot(key);
                        // The full colour is compared because different colours can land in the
                        // same slot; on a mismatch the step is computed and the slot overwritten.
                        if (slot.key == key) {
                            R = slot.rgb[0];
                            G = slot.rgb[1];
                            B = slot.rgb[2];
                        } else {
                            colourStep(R, G, B);
                            slot = {key, {R, G, B}};
                        }
                    } else {
                        colourStep(R, G, B);
                    }
                    if (ov) {
                        const uint8_t* o = ov + size_t(x) * 4;
                        const double A = s[o[3]];
                        if (A > 0) {
                            R += (s[o[0]] - R) * A;
                            G += (s[o[1]] - G) * A;
                            B += (s[o[2]] - B) * A;
                        }
                    }
                    uint8_t* d = dst + size_t(x) * 4;
                    // Only three bytes are written, so the alpha already in the buffer stays. When
                    // the picture is its own source, this pixel's input has been read by now.
                    d[0] = writeBack(R);
                    d[1] = writeBack(G);
                    d[2] = writeBack(B);
                }
            }
        };

        // Never more bands than rows, so none is empty: 4 memos on 3 rows give 3 bands.
        const int bands =
            smoothing || memos.size() < 2 ? 1 : std::min<int>(int(memos.size()), height);
        if (bands == 1) {
            rows(0, height, memos.empty() ? nullptr : &memos[0]);
        } else {
            std::vector<int> band(static_cast<size_t>(bands));
            std::iota(band.begin(), band.end(), 0);
            // Blocks until all bands are done, which keeps the locals captured by reference alive,
            // and each band gets a memo no other band uses.
            QtConcurrent::blockingMap(band, [&](int k) {
                // Multiplied in 64 bits so that height × k cannot overflow. Each band ends where
                // the next begins: 10 rows in 3 bands give 0–3, 3–6 and 6–10.
                rows(int(int64_t(height) * k / bands), int(int64_t(height) * (k + 1) / bands),
                     &memos[size_t(k)]);
            });
        }
    }

    if (!warping)
        return;
    // Works on the bytes the loop above has written, so this call has to stay after it.
    applyFaceWarps(rgba, width, height, *filters.warpData, filters.eyes, filters.slim);
    if (!filters.overlay)
        return;
    const auto* o = reinterpret_cast<const uint8_t*>(filters.overlay->constData());
    for (int64_t i = 0; i < bytes; i += 4) {
        const double A = s[o[i + 3]];
        // A fully transparent overlay pixel leaves the picture's bytes as they are.
        if (!(A > 0))
            continue;
        for (int c = 0; c < 3; ++c) {
            const double p = s[out[i + c]];
            out[i + c] = writeBack(p + (s[o[i + c]] - p) * A);
        }
    }
}
