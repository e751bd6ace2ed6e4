#pragma once

#include "platform/json_fwd.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Light, contrast and warmth, each -1 to 1; all 0 is no adjustment. A change replaces the
// whole value (copyWith).
struct ColorAdjust {
    double light = 0;
    double contrast = 0;
    double warmth = 0;

    bool isNone() const { return light == 0 && contrast == 0 && warmth == 0; }
    ColorAdjust copyWith(std::optional<double> light, std::optional<double> contrast = {},
                         std::optional<double> warmth = {}) const;
    // Three rows (red, green, blue) of four: the old red, green and blue factors, then a
    // constant in 0..1 units.
    std::array<double, 12> matrix() const;

    static ColorAdjust fromJson(const Json& j);
    Json toJson() const;
};

// A sticker or a text placed on the picture: centre in fractions of the picture's width and
// height, size in fractions of its width, rotation in radians clockwise.
struct PlacedItem {
    std::optional<QString> sticker;
    std::optional<QString> text;
    // ARGB; kept wide because a stored number may be anything, masked to 32 bits when painted.
    int64_t color = 0xFFFFFFFF;
    double x = 0.5;
    double y = 0.5;
    double size = 0.25;
    double rotation = 0;

    bool isText() const { return text.has_value(); }
    uint32_t argb() const { return uint32_t(uint64_t(color) & 0xFFFFFFFFu); }

    // None when the object describes nothing drawable.
    static std::optional<PlacedItem> fromJson(const Json& j);
    Json toJson() const;
};

struct FaceEffects {
    std::optional<QString> sticker;
    double eyes = 0;
    double slim = 0;

    bool isEmpty() const { return !sticker && !(eyes > 0) && !(slim > 0); }
    FaceEffects copyWith(std::optional<QString> sticker, bool noSticker = false,
                         std::optional<double> eyes = {}, std::optional<double> slim = {}) const;
    // Without beauty the sticker stays and both amounts drop to 0.
    FaceEffects allowedFor(const std::optional<QString>& ageBand) const;

    static FaceEffects fromJson(const Json& j);
    Json toJson() const;
};

// What the user changed on a photo or a video. Copies are deep: items are values.
struct FilterEdits {
    std::optional<QString> look;
    double strength = 1; // of the look, 0 to 1
    ColorAdjust adjust;
    double smooth = 0; // 0 to 1
    std::optional<QString> frame;
    std::vector<PlacedItem> items; // drawing order, later on top
    FaceEffects face;

    FilterEdits copy() const { return *this; }
    bool changesColour() const;
    bool hasFace() const { return !face.isEmpty(); }
    bool hasOverlay() const { return frame.has_value() || !items.empty(); }
    bool isEmpty() const;
    // Without beauty: smoothing 0 and the face amounts 0; everything else kept.
    FilterEdits allowedFor(const std::optional<QString>& ageBand) const;

    // Clamps, drops unknown names and skips undrawable items; throws JsonFormatError (naming the
    // key) when a value has the wrong JSON kind.
    static FilterEdits fromJson(const Json& j);
    Json toJson() const;
};

// Whether two edits agree on what the colour preview draws: look, strength, adjustment, smoothing.
bool sameColour(const FilterEdits& a, const FilterEdits& b);

namespace FilterNames {
const QStringList& looks();
const QStringList& frames();
const QStringList& stickers();
const QStringList& faceStickers();
} // namespace FilterNames

// Beauty effects (smoothing, eyes, slim) only for an account whose age band is "adult".
bool beautyAllowed(const std::optional<QString>& ageBand);
// Face tracking, face stickers and warps exist only under the test harness on the desktop.
bool faceEffectsHere();
