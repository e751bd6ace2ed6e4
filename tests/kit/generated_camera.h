#pragma once

#include "kit/test_clip.h"
#include "media/camera_backend.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVideoFrameFormat>
#include <memory>
#include <optional>

class Clock;
class QTimer;

namespace kit {

// How a generated camera behaves and what was asked of it; it outlives the camera.
struct CameraScript {
    QList<CameraInfo> cameras{{QStringLiteral("generated-front"),
                               QStringLiteral("Generated front camera"), LensFacing::front}};
    // A failure text makes open fail with CameraError.
    std::optional<QString> openFails;
    // With openFails: the platform's code the failure carries ("CameraAccessDenied", ...).
    std::string openCode;
    bool recordFails = false;
    bool stopFails = false;
    // The preview frames cannot reach a tap while a recording runs.
    bool noFramesWhileRecording = false;
    bool frameTapFails = false;
    // Format_BGRA8888, Format_YUV420P, Format_NV12 or Format_YUYV.
    QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_BGRA8888;
    // The preview's frames, upright.
    QSize frameSize{640, 480};
    // The takes: a playable Motion-JPEG clip of the length the clock measured.
    QSize takeSize{160, 120};
    int framesPerSecond = 10;
    // When set, takes are MP4 files of this kind (its ms replaced by the measured length)
    // instead of Motion-JPEG.
    std::optional<ClipSpec> takeClip;

    QString openedId;
    std::optional<CameraPreset> preset;
    bool sound = false;
    QStringList recorded; // each take's path
    int stops = 0;
    int disposes = 0;
    int framesShown = 0;
    int framesTapped = 0;
    bool recordedWithFrames = false;
};

// A camera of moving coloured frames: its preview goes to the given sink (pumped by hand or on
// a timer) and its takes are real video files, so players and tools can open them.
class GeneratedCamera final : public CameraBackend {
    Q_OBJECT
public:
    GeneratedCamera(Clock& clock, std::shared_ptr<CameraScript> script);
    ~GeneratedCamera() override;

    QList<CameraInfo> cameras() const override { return script_->cameras; }
    QCoro::Task<void> open(QString cameraId, CameraPreset preset, bool sound) override;
    void setVideoSink(QVideoSink* sink) override;
    QSize frameSize() const override { return shownSize_; }
    QCoro::Task<void> record(QString path) override;
    void startFrameTap(FrameTap tap) override;
    void stopFrameTap() override { tap_ = {}; }
    QCoro::Task<void> recordWithFrames(QString path, FrameTap tap) override;
    QCoro::Task<QString> stop() override;
    QCoro::Task<void> dispose() override;

    bool tapping() const { return bool(tap_); }
    // One more frame of the pattern into the sink and the tap.
    void pump();
    // Frames at the script's rate until disposed, for galleries.
    void stream();

private:
    Clock& clock_;
    std::shared_ptr<CameraScript> script_;
    QPointer<QVideoSink> sink_;
    FrameTap tap_;
    std::unique_ptr<QTimer> ticks_;
    QSize shownSize_;
    bool open_ = false;
    QString recording_;
    int64_t startedAt_ = 0;
};

// Makes CameraBackends give generated cameras over the script for one test.
struct GeneratedCameras {
    CameraBackends::Override keep;
    std::shared_ptr<CameraScript> script = std::make_shared<CameraScript>();
    QPointer<GeneratedCamera> last;

    explicit GeneratedCameras(Clock& clock);
};

} // namespace kit
