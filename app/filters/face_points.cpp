/*
 * Cuts face meshes out of flat number lists and measures from each a small frame of reference:
 * eyes, side and up axes, width and chin. Sticker placement and the warp record are both expressed
 * in that frame, so they follow the face's size and tilt.
 */
#include "filters/face_points.h"

#include <algorithm>
#include <cmath>

namespace {

double facePointLength(QPointF p) {
    return std::hypot(p.x(), p.y());
}

} // namespace

std::optional<FacePoints> FacePoints::fromFlat(const std::vector<double>& flat, int index,
                                               bool mirror) {
    // Face 1 needs 956 × 2 = 1912 numbers; a face that is only partly there is refused whole.
    if (index < 0 || flat.size() < size_t(kValues) * (size_t(index) + 1))
        return std::nullopt;
    FacePoints face;
    const double* from = flat.data() + size_t(kValues) * size_t(index);
    for (int i = 0; i < kValues; ++i) {
        // Even positions hold x, so only they are mirrored: 0.3 becomes 0.7.
        const double v = (mirror && i % 2 == 0) ? 1 - from[i] : from[i];
        face.values_[size_t(i)] = float(v);
    }
    return face;
}

QList<FacePoints> FacePoints::allFromFlat(const std::vector<double>& flat, int count, bool mirror) {
    QList<FacePoints> faces;
    for (int i = 0; i < std::min(count, kMaxFaces); ++i)
        if (std::optional<FacePoints> face = fromFlat(flat, i, mirror))
            faces.append(*face);
    return faces;
}

QPointF FacePoints::at(int landmark, double width, double height) const {
    if (landmark < 0 || landmark >= kLandmarks)
        return {};
    return {double(values_[size_t(landmark) * 2]) * width,
            double(values_[size_t(landmark) * 2 + 1]) * height};
}

FaceGeometry FaceGeometry::of(const FacePoints& face, double width, double height) {
    const auto p = [&](int i) { return face.at(i, width, height); };
    FaceGeometry g;
    g.eye1 = (p(33) + p(133)) / 2;
    g.eye2 = (p(362) + p(263)) / 2;
    g.eyeMid = (g.eye1 + g.eye2) / 2;
    g.eyeDistance = facePointLength(g.eye2 - g.eye1);
    const QPointF rise = p(10) - p(152);
    const double rise_length = facePointLength(rise);
    // If both points coincide there is no direction to divide out; straight up on screen is used,
    // which makes rotation() 0.
    g.up = rise_length > 0 ? rise / rise_length : QPointF(0, -1);
    g.side = QPointF(-g.up.y(), g.up.x());
    g.halfWidth = facePointLength(p(454) - p(234)) / 2;
    g.chin = p(152);
    return g;
}

double FaceGeometry::rotation() const {
    return std::atan2(side.y(), side.x());
}

StickerPlacement FaceGeometry::place(const FaceStickerSpec& spec) const {
    // With an eye distance of 100, dy 0.5 puts an upright face's sticker 50 pixels above the eyes.
    return {eyeMid + side * (spec.dx * eyeDistance) + up * (spec.dy * eyeDistance),
            spec.width * eyeDistance, rotation()};
}

std::array<double, FaceGeometry::kWarpRecord> FaceGeometry::warpRecord() const {
    const QPointF jaw = eyeMid + (chin - eyeMid) * 0.6;
    // warpSource() and warpBounds() read these by position, so the order must change in all three
    // together.
    return {eye1.x(),
            eye1.y(),
            eye2.x(),
            eye2.y(),
            eyeDistance * 0.5,
            jaw.x(),
            jaw.y(),
            halfWidth,
            side.x(),
            side.y(),
            facePointLength(chin - eyeMid),
            0};
}
