#pragma once

#include "filters/face_detector.h"
#include "platform/time.h"

#include <QList>
#include <QObject>
#include <optional>
#include <vector>

class Clock;

// Live face tracking over camera frames: at most one frame waits at the detector (unless the last
// was sent 150 ms ago), and once per tracker the detector is judged: a mean detection time over
// the first 2 s slower than 24 frames a second, or no timed answer within 4 s, turns it too
// slow for good.
class LiveFaces : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool tooSlow READ tooSlow NOTIFY changed)
    Q_PROPERTY(int faceCount READ faceCount NOTIFY changed)

public:
    explicit LiveFaces(ChannelFaceDetector& detector, QObject* parent = nullptr);
    ~LiveFaces() override;

    const QList<FacePoints>& faces() const { return faces_; }
    int faceCount() const { return int(faces_.size()); }
    bool running() const { return running_; }
    bool tooSlow() const { return tooSlow_; }

    QCoro::Task<bool> start();
    void feed(const CameraFrame& frame);
    QCoro::Task<void> stop();

signals:
    void changed();

private:
    void onResult(const LiveFaceResult& result);
    void check(Time now);
    void goSlow();

    ChannelFaceDetector& detector_;
    const Clock& clock_;
    QList<FacePoints> faces_;
    bool running_ = false;
    bool tooSlow_ = false;
    bool judged_ = false;
    bool mirror_ = false;
    std::optional<Time> firstFrameAt_;
    std::optional<Time> lastSentAt_;
    bool inFlight_ = false;
    std::vector<double> detectMs_;
};
