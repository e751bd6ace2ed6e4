#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// One found face: 478 landmarks of the face mesh, x then y each, relative to the picture the face
// was found in (x / width, y / height, y down). Its text form never shows the face.
class FacePoints {
public:
    static constexpr int kLandmarks = 478;
    static constexpr int kValues = kLandmarks * 2;
    static constexpr int kMaxFaces = 3;

    // Face i of a flat list, x mirrored to 1 − x when asked; none when the list is too short.
    static std::optional<FacePoints> fromFlat(const std::vector<double>& flat, int index,
                                              bool mirror);
    // The whole faces present, at most three, in order.
    static QList<FacePoints> allFromFlat(const std::vector<double>& flat, int count,
                                         bool mirror = false);

    // Landmark i in pixels of a box of that size.
    QPointF at(int landmark, double width, double height) const;
    const std::array<float, kValues>& values() const { return values_; }
    QString toString() const { return QStringLiteral("FacePoints(478 points)"); }

private:
    std::array<float, kValues> values_{};
};

// Where one face sticker goes on one face.
struct StickerPlacement {
    QPointF center;
    double width = 0;
    double rotation = 0;
};

// A face sticker's rule, in eye distances: offsets along the face's side and up axes, width,
// and width / height.
struct FaceStickerSpec {
    double dx = 0;
    double dy = 0;
    double width = 0;
    double aspect = 1;
};

// Measured from eight landmarks for a box in pixels; all in double from the stored floats.
struct FaceGeometry {
    QPointF eye1;
    QPointF eye2;
    QPointF eyeMid;
    double eyeDistance = 0;
    QPointF side; // unit, (−up.y, up.x)
    QPointF up;   // unit, chin towards forehead
    double halfWidth = 0;
    QPointF chin;

    static constexpr int kWarpRecord = 12;

    static FaceGeometry of(const FacePoints& face, double width, double height);
    // 0 for an upright face, positive when it leans clockwise on screen.
    double rotation() const;
    StickerPlacement place(const FaceStickerSpec& spec) const;
    // Eye centres, eye radius, jaw point, half width, side axis, chin distance, 0.
    std::array<double, kWarpRecord> warpRecord() const;
};
