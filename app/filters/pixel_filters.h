#pragma once

#include "filters/lut.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The parameters of one pass over a decoded picture; a plain value copied to the worker.
struct PixelFilters {
    std::optional<Lut> lut; // at full strength
    double lutStrength = 0;
    std::optional<std::array<double, 12>> matrix;
    double smooth = 0;
    std::optional<QByteArray> overlay; // straight RGBA of the picture's size
    std::optional<std::vector<double>> warpData;
    double eyes = 0; // already × 0.25
    double slim = 0; // already × 0.3

    bool warps() const { return warpData && !warpData->empty() && (eyes > 0 || slim > 0); }
};

struct SmoothTap {
    int dx = 0;
    int dy = 0;
    double weight = 0;
    friend bool operator==(const SmoothTap&, const SmoothTap&) = default;
};

// max(1, 0.006 × the shorter side), in pixels.
double smoothRadius(int width, int height);
// Six taps at R (weight 1) from 0° and six at 2R (weight 0.5) from 30°, 60° apart, y down.
std::array<SmoothTap, 12> smoothTaps(double radius);

// Remembers the colour step (matrix, then table) of each input colour for one set of filters.
// The frames of a video repeat most of their colours, and a remembered colour gives the very
// numbers the step computes, so no byte changes. Not used while smoothing, whose input is more
// than the pixel. One memo per set of filters, used by one thread at a time.
class ColourMemo {
public:
    ColourMemo();
    struct Slot {
        uint32_t key = 0xFFFFFFFF; // no 24-bit colour
        double rgb[3] = {};
    };
    Slot& slot(uint32_t colour) { return slots_[(colour * 2654435761u) >> (32 - kBits)]; }

private:
    static constexpr int kBits = 18;
    std::vector<Slot> slots_;
};

// Smoothing, colour matrix, table and overlay per pixel, then face warps with the overlay laid
// on after them. Alpha is never changed. Throws std::invalid_argument "size" or "overlay size"
// before touching a byte. With memos and no smoothing, the rows are cut into one band per memo,
// worked side by side.
void applyFilters(QByteArray& rgba, int width, int height, const PixelFilters& filters,
                  std::span<ColourMemo> memos = {});
// The same over bytes held elsewhere (a decoded video buffer), worked in place.
void applyFilters(std::span<uint8_t> rgba, int width, int height, const PixelFilters& filters,
                  std::span<ColourMemo> memos = {});
