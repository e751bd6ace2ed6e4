#pragma once

#include "filters/camera_frame.h"
#include "filters/face_points.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <functional>
#include <vector>

class Clock;
class NativeChannels;

// One live answer of the detector: flat mesh points (empty when they were not a float array),
// the face count and the time it took in milliseconds.
struct LiveFaceResult {
    std::vector<double> points;
    int64_t count = 0;
    double ms = 0;
};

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

    // Installs the "faces" handler, then asks for "start"; true only when tracking runs. The
    // handler stays until stopLive, whatever the answer.
    QCoro::Task<bool> startLive(std::function<void(const LiveFaceResult&)> listener);
    QCoro::Task<void> sendFrame(CameraFrame frame);
    // Removes the handler before "stop"; a failing "stop" is ignored.
    QCoro::Task<void> stopLive();

private:
    NativeChannels& channels_;
    std::function<void(const LiveFaceResult&)> listener_;
};

// The meshes of a list of found faces, in order.
QList<FacePoints> facePointsOf(const QList<DetectedFace>& faces);

namespace FaceDevices {
// The app's one detector, made on first use over the process's channels.
ChannelFaceDetector& detector();
// The live tracker's clock: the system's unless a test put its own.
const Clock& now();
void setClock(const Clock* clock); // nullptr: the system's again
} // namespace FaceDevices
