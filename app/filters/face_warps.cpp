/*
 * Enlarges eyes and narrows faces by working backwards: for each output pixel near a face it finds
 * the point of the untouched picture that the colour comes from, then samples there. Each face is
 * first packed into a record of twelve numbers; one function applies the records to a point and
 * another bounds the area a record can affect. Those two must agree on the radii, or the edge of a
 * warp would be cut off.
 */
#include "filters/face_warps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

std::vector<double> warpRecords(const QList<FacePoints>& faces, double width, double height) {
    std::vector<double> out;
    for (qsizetype i = 0; i < std::min<qsizetype>(faces.size(), FacePoints::kMaxFaces); ++i) {
        const auto record = FaceGeometry::of(faces[i], width, height).warpRecord();
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

QPointF warpSource(QPointF point, const std::vector<double>& records, double eyes, double slim) {
    double px = point.x(), py = point.y();
    for (size_t s = 0; s + 12 <= records.size(); s += 12) {
        const double* r = records.data() + s;
        // Written as "not greater" so that a NaN radius is skipped along with zero, before
        // anything is divided by it.
        if (!(r[4] > 0))
            continue;
        const double radius2 = r[4] * r[4];
        // The second eye, and the slimming below, start from the point as already moved, so the
        // order of the steps affects the result.
        for (int e = 0; e < 2; ++e) {
            const double ex = r[e * 2], ey = r[e * 2 + 1];
            const double dx = px - ex, dy = py - ey;
            const double q = (dx * dx + dy * dy) / radius2;
            if (q < 1) {
                // q is the squared distance in eye radii. Taking the colour from nearer the centre
                // enlarges the eye: with eyes 0.25, k is 0.75 at the centre, 0.875 at q 0.5 and 1
                // at the rim, so no seam shows.
                const double k = 1 - (1 - q) * eyes;
                px = ex + dx * k;
                py = ey + dy * k;
            }
        }
        if (r[7] > 0 && r[10] > 0 && slim > 0) {
            const double mx = px - r[5], my = py - r[6];
            const double kx = r[8], ky = r[9];
            // Offset from the jaw point in the face's own axes: a across the face, b along its
            // height.
            const double a = mx * kx + my * ky;
            const double b = mx * ky - my * kx;
            // 1 at the jaw point and 0 on an ellipse reaching 1.25 half widths sideways and 0.75
            // chin distances up and down; the constants are those factors squared.
            const double f =
                1 - a * a / (1.5625 * (r[7] * r[7])) - b * b / (0.5625 * (r[10] * r[10]));
            if (f > 0) {
                // The source moves outwards, which draws the face narrower. With a 20, slim 0.3
                // and f 0.5 it moves 3 pixels; on the middle line it does not move.
                const double shift = a * slim * f;
                px = px + kx * shift;
                py = py + ky * shift;
            }
        }
    }
    return {px, py};
}

QRectF warpBounds(const std::vector<double>& records, size_t start) {
    if (start + 12 > records.size())
        return {};
    const double* r = records.data() + start;
    // The longer half axis is used in every direction, so the box holds the ellipse at any tilt.
    const double reach = std::max(r[7] * 1.25, r[10] * 0.75);
    double left = std::min(r[0], r[2]) - r[4];
    double top = std::min(r[1], r[3]) - r[4];
    double right = std::max(r[0], r[2]) + r[4];
    double bottom = std::max(r[1], r[3]) + r[4];
    left = std::min(left, r[5] - reach);
    top = std::min(top, r[6] - reach);
    right = std::max(right, r[5] + reach);
    bottom = std::max(bottom, r[6] + reach);
    return QRectF(QPointF(left - 2, top - 2), QPointF(right + 2, bottom + 2));
}

void applyFaceWarps(QByteArray& rgba, int width, int height, const std::vector<double>& records,
                    double eyes, double slim) {
    // Non-const data() detaches, so other byte arrays sharing this buffer keep their pixels.
    applyFaceWarps(std::span(reinterpret_cast<uint8_t*>(rgba.data()), size_t(rgba.size())), width,
                   height, records, eyes, slim);
}

void applyFaceWarps(std::span<uint8_t> rgba, int width, int height,
                    const std::vector<double>& records, double eyes, double slim) {
    if (width <= 0 || height <= 0 || records.size() < 12)
        return;
    // A real copy, read by every face.
    const std::vector<uint8_t> source(rgba.begin(), rgba.end());
    const uint8_t* in = source.data();
    uint8_t* out = rgba.data();
    const size_t stride = size_t(width) * 4;
    for (size_t s = 0; s + 12 <= records.size(); s += 12) {
        if (!(records[s + 4] > 0))
            continue;
        const QRectF box = warpBounds(records, s);
        // Intersected with the picture; NaN or infinite bounds walk nothing.
        const double l = std::max(box.left(), 0.0), t = std::max(box.top(), 0.0);
        const double rt = std::min(box.right(), double(width));
        const double bt = std::min(box.bottom(), double(height));
        if (!(l < rt && t < bt))
            continue;
        const int x0 = int(std::floor(l)), x1 = int(std::ceil(rt));
        const int y0 = int(std::floor(t)), y1 = int(std::ceil(bt));
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = out + size_t(y) * stride;
            for (int x = x0; x < x1; ++x) {
                // All records are passed, not only this one, so where two boxes overlap the pixel
                // is written twice with the same value. The halves go from pixel index to pixel
                // centre and back: an unmoved pixel 10 samples exactly 10.
                const QPointF from = warpSource(QPointF(x + 0.5, y + 0.5), records, eyes, slim);
                double sx = from.x() - 0.5, sy = from.y() - 0.5;
                // clamp would let NaN through, and turning NaN into an int is undefined.
                sx = std::isnan(sx) ? 0 : std::clamp(sx, 0.0, double(width - 1));
                sy = std::isnan(sy) ? 0 : std::clamp(sy, 0.0, double(height - 1));
                const int i0 = int(std::floor(sx)), j0 = int(std::floor(sy));
                // In the last column or row the neighbour is the pixel itself, which keeps the
                // reads inside the picture.
                const int i1 = std::min(i0 + 1, width - 1), j1 = std::min(j0 + 1, height - 1);
                const double fx = sx - i0, fy = sy - j0;
                const uint8_t* c00 = in + size_t(j0) * stride + size_t(i0) * 4;
                const uint8_t* c10 = in + size_t(j0) * stride + size_t(i1) * 4;
                const uint8_t* c01 = in + size_t(j1) * stride + size_t(i0) * 4;
                const uint8_t* c11 = in + size_t(j1) * stride + size_t(i1) * 4;
                uint8_t* px = row + size_t(x) * 4;
                for (int c = 0; c < 3; ++c) {
                    const double top = c00[c] + (double(c10[c]) - c00[c]) * fx;
                    const double bottom = c01[c] + (double(c11[c]) - c01[c]) * fx;
                    const double v = std::round(top + (bottom - top) * fy);
                    px[c] = uint8_t(std::clamp(v, 0.0, 255.0));
                }
            }
        }
    }
}
