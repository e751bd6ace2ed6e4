#pragma once

#include "filters/lut.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QSize>
#include <array>
#include <optional>

class ChannelMap;
struct FilterEdits;

// The face map of a video's effects: warp amounts already scaled, and a face sticker placed
// relative to the face.
struct VideoFace {
    double eyes = 0;
    double slim = 0;
    struct Sticker {
        QByteArray png;
        double dx = 0;
        double dy = 0;
        double width = 0;
    };
    std::optional<Sticker> sticker;
};

// What the video pipeline burns into a video.
struct VideoEffects {
    std::optional<Lut> lut; // already mixed with the identity by the look strength
    std::optional<std::array<double, 12>> matrix;
    double smooth = 0;
    std::optional<QByteArray> overlay; // PNG of the whole frame
    std::optional<VideoFace> face;

    bool any() const { return lut || matrix || smooth > 0 || overlay || face; }
    // The channel form: "lut", "matrix", "smooth", "overlay", "face", each only when set.
    ChannelMap toChannel() const;
};

// The overlay canvas of a video: 720 pixels on the shorter side. An aspect that is not a number,
// not above 0 or outside 1/16..16 (no real video is) counts as 0.5625.
QSize videoOverlaySize(double aspect);

// The effects a video gets for these edits at that aspect; none when the edit is empty. Fails
// when the look's table or the overlay cannot be made.
QCoro::Task<std::optional<VideoEffects>> videoEffectsFor(FilterEdits edits, double aspect);
