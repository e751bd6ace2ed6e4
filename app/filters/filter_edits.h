#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

// Light, contrast and warmth, each -1 to 1; all 0 is no adjustment.
struct ColorAdjust {
    double light = 0;
    double contrast = 0;
    double warmth = 0;

    bool isNone() const { return light == 0 && contrast == 0 && warmth == 0; }
    // A 4 x 5 colour matrix, row by row (red, green, blue, alpha; the fifth column an offset
    // in 0..255).
    std::vector<double> matrix() const;
    friend bool operator==(const ColorAdjust&, const ColorAdjust&) = default;
};

struct FaceEffects {
    double eye = 0;
    double slim = 0;

    bool isEmpty() const { return eye <= 0 && slim <= 0; }
    friend bool operator==(const FaceEffects&, const FaceEffects&) = default;
};

// What the user changed on a photo before sending it.
struct FilterEdits {
    std::optional<QString> look;
    double strength = 0; // of the look, 0 to 1
    ColorAdjust adjust;
    double smooth = 0; // 0 to 1
    FaceEffects face;

    bool hasFace() const { return !face.isEmpty(); }
};

// One face found in a picture, in that picture's pixels.
struct DetectedFace {
    QRectF box;
    friend bool operator==(const DetectedFace&, const DetectedFace&) = default;
};

// The pixel pipeline's inputs for one rendering.
struct PixelFilters {
    std::optional<QByteArray> lut;
    double strength = 0;
    std::optional<std::vector<double>> matrix;
    double smooth = 0;
    std::optional<QByteArray> overlay; // straight RGBA of the picture's size
    std::optional<std::vector<double>> warps;
    double eye = 0;
    double slim = 0;
    friend bool operator==(const PixelFilters&, const PixelFilters&) = default;
};

namespace Looks {
// The look's lookup table, none when this build has no picture for it.
QCoro::Task<std::optional<QByteArray>> lut(QString look);
} // namespace Looks

// Stickers, texts, frame and face stickers drawn for that size; none when there is nothing to
// draw.
QCoro::Task<std::optional<QByteArray>> overlayRgba(FilterEdits edits, int width, int height,
                                                   QList<DetectedFace> faces);

// The face-warp records of the faces for a picture of that size.
std::vector<double> warpRecords(const QList<DetectedFace>& faces, int width, int height);

// Runs the pipeline on the pixels in place. This build carries no filter kernels, so the
// pixels stay as they are.
void applyFilters(QByteArray& rgba, int width, int height, const PixelFilters& filters);
