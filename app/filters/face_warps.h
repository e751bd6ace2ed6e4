#pragma once

#include "filters/face_points.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <span>
#include <vector>

// The warp records of the first three faces for a picture of that size, 12 numbers a face.
std::vector<double> warpRecords(const QList<FacePoints>& faces, double width, double height);

// Where in the unwarped picture the output point (pixels) takes its colour from; every whole
// record applies in turn. The amounts are already scaled (eyes ≤ 0.25, slim ≤ 0.3).
QPointF warpSource(QPointF point, const std::vector<double>& records, double eyes, double slim);

// The rectangle outside which the record starting at `start` changes nothing.
QRectF warpBounds(const std::vector<double>& records, size_t start);

// Resamples the faces' areas bilinearly from one copy of the picture; alpha untouched. The
// caller has checked that the buffer is width × height × 4 bytes.
void applyFaceWarps(QByteArray& rgba, int width, int height, const std::vector<double>& records,
                    double eyes, double slim);
void applyFaceWarps(std::span<uint8_t> rgba, int width, int height,
                    const std::vector<double>& records, double eyes, double slim);
