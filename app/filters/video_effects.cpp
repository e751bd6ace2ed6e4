/*
 * Turns a set of edits into the effects a video is given and packs them into a map for the
 * platform channel. videoEffectsFor picks a canvas from the aspect, then waits in turn for the
 * look's table, the overlay picture and the face effects. toChannel later writes the filled parts
 * under their names.
 */
#include "filters/video_effects.h"

#include "filters/face_art.h"
#include "filters/filter_edits.h"
#include "filters/looks.h"
#include "filters/overlay.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <cmath>

namespace {

constexpr int kOverlayShortSide = 720;
constexpr double kPortraitAspect = 0.5625;

ChannelList realList(const std::array<double, 12>& values) {
    ChannelList out;
    out.reserve(values.size());
    for (const double v : values)
        out.emplace_back(v);
    return out;
}

} // namespace

ChannelMap VideoEffects::toChannel() const {
    // An absent key means the effect is off, so defaults such as a smooth of 0 are left out.
    ChannelMap map;
    if (lut)
        map.set(QStringLiteral("lut"), ChannelMap{{QStringLiteral("size"), lut->size()},
                                                  {QStringLiteral("data"), lut->rgba()}});
    if (matrix)
        map.set(QStringLiteral("matrix"), realList(*matrix));
    if (smooth > 0)
        map.set(QStringLiteral("smooth"), smooth);
    if (overlay)
        map.set(QStringLiteral("overlay"), *overlay);
    if (face) {
        ChannelMap f{{QStringLiteral("eyes"), face->eyes}, {QStringLiteral("slim"), face->slim}};
        if (face->sticker)
            f.set(QStringLiteral("sticker"),
                  ChannelMap{{QStringLiteral("png"), face->sticker->png},
                             {QStringLiteral("dx"), face->sticker->dx},
                             {QStringLiteral("dy"), face->sticker->dy},
                             {QStringLiteral("width"), face->sticker->width}});
        map.set(QStringLiteral("face"), std::move(f));
    }
    return map;
}

QSize videoOverlaySize(double aspect) {
    // A crafted file may claim any aspect; past 16:1 the canvas would be absurdly large.
    if (!std::isfinite(aspect) || aspect < 1.0 / 16 || aspect > 16)
        aspect = kPortraitAspect;
    // The shorter side stays at 720: an aspect of 1.5 gives 1080 × 720, and 0.5625 gives 720 ×
    // 1280.
    if (aspect >= 1)
        return {int(std::lround(kOverlayShortSide * aspect)), kOverlayShortSide};
    return {kOverlayShortSide, int(std::lround(kOverlayShortSide / aspect))};
}

// The edits are taken by value because the coroutine still reads them after it has been suspended,
// when a caller's own object may be gone.
QCoro::Task<std::optional<VideoEffects>> videoEffectsFor(FilterEdits edits, double aspect) {
    if (edits.isEmpty())
        co_return std::nullopt;
    const QSize canvas = videoOverlaySize(aspect);
    VideoEffects effects;
    if (edits.look && edits.strength > 0) {
        QFuture<Lut> loading = Looks::lut(*edits.look);
        const Lut table = co_await loading;
        // The strength is worked into the table here, which is why the channel map carries no
        // strength of its own.
        effects.lut = table.blended(edits.strength);
    }
    if (!edits.adjust.isNone())
        effects.matrix = edits.adjust.matrix();
    effects.smooth = edits.smooth;
    // This picture leaves face stickers out; they travel with the face effects below, placed
    // relative to the face.
    auto drawing = overlayPng(edits, canvas.width(), canvas.height());
    effects.overlay = co_await std::move(drawing);
    auto facing = faceVideoEffects(edits.face);
    effects.face = co_await std::move(facing);
    co_return effects;
}
