#pragma once

#include "filters/filter_edits.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>

class NativeChannels;

// Finds faces through the "image" call of the "tambrisol/face" channel; fails with the
// channel's failure when nothing handles it.
class ChannelFaceDetector {
public:
    explicit ChannelFaceDetector(NativeChannels& channels);

    QCoro::Task<QList<DetectedFace>> detectImage(QByteArray rgba, int width, int height);

private:
    NativeChannels& channels_;
};

namespace FaceDevices {
// The app's one detector, made on first use over the process's channels.
ChannelFaceDetector& detector();
} // namespace FaceDevices
