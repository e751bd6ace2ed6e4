#pragma once

#include "platform/native_channels.h"

#include <QCoro/QCoroFwd>
#include <QStringList>
#include <vector>

namespace kit {

// A face detector behind the real "tambrisol/face" channel: "image" answers with the meshes the
// test placed, "start" with a chosen answer, "frame" is counted (or fails on request), and
// `report` sends a live "faces" result back through the app's handler.
class FakeFaceDetector {
public:
    explicit FakeFaceDetector(NativeChannels& channels);
    ~FakeFaceDetector();
    FakeFaceDetector(const FakeFaceDetector&) = delete;
    FakeFaceDetector& operator=(const FakeFaceDetector&) = delete;

    // Each face as 956 flat numbers (see uprightFacePoints); null answer when `null` is set.
    std::vector<std::vector<double>> imageFaces;
    bool nullImage = false;
    ChannelValue startAnswer = true;
    bool failFrames = false;

    // Every method asked, in order; the last frame's arguments.
    QStringList calls;
    int frames = 0;
    ChannelMap lastFrame;
    // The last still picture's width and height ("image").
    int imageWidth = 0;
    int imageHeight = 0;

    // The live callback; fails like the app's handler does (no handler, bad arguments).
    QCoro::Task<ChannelValue> report(ChannelValue args);
    QCoro::Task<ChannelValue> report(const std::vector<double>& points, int count, double ms);

private:
    QCoro::Task<ChannelValue> answer(QString method, ChannelValue args);

    NativeChannels& channels_;
};

} // namespace kit
