#pragma once

#include "filters/camera_frame.h"
#include "media/camera_backend.h"
#include "platform/saved_statics.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class ClipList;
class DeviceVideoTools;
class QVideoFrame;
class QVideoSink;

// The user or the system refused the camera or the microphone.
class CameraDenied : public std::runtime_error {
public:
    CameraDenied()
        : std::runtime_error("camera or microphone refused") {}
};

// The reel camera: one lens with sound, recording takes into the media scratch folder, the
// preview into the sink the screen hands over and, while face effects run, every preview frame
// to a sink as a CameraFrame.
class DeviceReelCamera : public QObject {
    Q_OBJECT

public:
    using FrameSink = std::function<void(const CameraFrame&)>;

    explicit DeviceReelCamera(QObject* parent = nullptr);
    ~DeviceReelCamera() override;

    // Opens the first camera facing that way, else the first one. Throws CameraDenied for a
    // refused permission, CameraError "no camera" when none is listed, anything else unchanged.
    QCoro::Task<void> open(bool front);
    QCoro::Task<void> start();
    // Ends the take and yields its file.
    QCoro::Task<QString> stop();
    // Where the preview goes; kept across opens.
    void setPreview(QVideoSink* sink);
    QVideoSink* preview() const;
    // Width over height of the preview as shown; 0.5625 until the camera reports a size. The
    // backend reports upright sizes, so no turn from the sensor's landscape is needed here.
    double aspect() const;
    int count() const { return count_; }
    bool isOpen() const { return bool(controller_); }
    bool streaming() const { return streaming_; }
    QCoro::Task<void> startFrames(FrameSink sink);
    QCoro::Task<void> stopFrames();
    // Lets the camera go; a take still running ends with it and leaves no file.
    QCoro::Task<void> dispose();

    // The frame's picture as 4:2:0 planes Y, U and V; NV12 and YUYV are split and subsampled,
    // other formats go through an RGB picture.
    static CameraFrame frame(const QVideoFrame& image, int rotation, bool front);

signals:
    void aspectChanged();

private:
    void stream();
    void deliver(const QVideoFrame& image);
    CameraBackend::FrameTap tap();

    std::unique_ptr<CameraBackend> controller_;
    CameraInfo camera_;
    int count_ = 0;
    FrameSink sink_;
    bool streaming_ = false;
    QPointer<QVideoSink> preview_;
};

// The seams the camera screen and the clip editor reach the machine through.
struct ReelDevices {
    // A new camera wrapper; tests keep the wrapper and put a generated backend behind it.
    static std::function<std::unique_ptr<DeviceReelCamera>()> camera;
    // The local paths of the videos the user chose, in the picker's order; empty when cancelled.
    static std::function<QCoro::Task<QStringList>()> pickVideos;

    // The name filters of the video picker.
    static QStringList videoFilters();

    // Keeps both seams and puts them back when it goes, for tests.
    using Override = SavedStatics<camera, pickVideos>;
};

// Appends the chosen files to the clips while at least 500 ms of the 60 seconds are left, each
// trimmed to the room left. A file whose length cannot be read calls `unreadable` and the rest
// go on; a length of 0 is skipped. Ends as soon as `alive` says no.
QCoro::Task<void> appendVideoFiles(DeviceVideoTools& tools, std::shared_ptr<ClipList> clips,
                                   QStringList paths, std::function<bool()> alive,
                                   std::function<void()> unreadable);
