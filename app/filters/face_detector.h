#pragma once

#include "filters/face_points.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>

class NativeChannels;

// One face found in a picture: its mesh, relative to that picture.
struct DetectedFace {
    FacePoints points;
    // Never the coordinates: face data stays out of logs.
    QString toString() const { return points.toString(); }
};

// Finds faces through the "image" call of the "tambrisol/face" channel; fails with the
// channel's failure when nothing handles it, or when its count is not a number.
class ChannelFaceDetector {
public:
    explicit ChannelFaceDetector(NativeChannels& channels);

    QCoro::Task<QList<DetectedFace>> detectImage(QByteArray rgba, int width, int height);

private:
    NativeChannels& channels_;
};

// The meshes of a list of found faces, in order.
QList<FacePoints> facePointsOf(const QList<DetectedFace>& faces);

namespace FaceDevices {
// The app's one detector, made on first use over the process's channels.
ChannelFaceDetector& detector();
} // namespace FaceDevices
