/*
 * Declares the camera backend that owns the Qt Multimedia objects of one open camera, while the
 * preview sink is lent by the caller.
 */
#pragma once

#include "media/camera_backend.h"

#include <QPointer>
#include <memory>

class QAudioInput;
class QCamera;
class QMediaCaptureSession;
class QMediaRecorder;
class QVideoFrame;

// The machine's camera through Qt Multimedia: a capture session with the camera, the default
// microphone, a recorder (MPEG-4, H.264 and AAC) and the preview sink.
class QtCameraBackend final : public CameraBackend {
    Q_OBJECT
public:
    QtCameraBackend();
    ~QtCameraBackend() override;

    QList<CameraInfo> cameras() const override;
    QCoro::Task<void> open(QString cameraId, CameraPreset preset, bool sound) override;
    void setVideoSink(QVideoSink* sink) override;
    QSize frameSize() const override { return frameSize_; }
    QCoro::Task<void> record(QString path) override;
    void startFrameTap(FrameTap tap) override;
    void stopFrameTap() override;
    QCoro::Task<void> recordWithFrames(QString path, FrameTap tap) override;
    QCoro::Task<QString> stop() override;
    QCoro::Task<void> dispose() override;

private:
    void onFrame(const QVideoFrame& frame);
    QVideoSink* currentSink() const;

    // Members are destroyed in reverse order, so the session goes after the recorder, the input
    // and the camera attached to it. dispose keeps the same order.
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QAudioInput> input_;
    std::unique_ptr<QMediaRecorder> recorder_;
    // Not owned, and null once its owner deletes it; currentSink then falls back to ownSink_.
    QPointer<QVideoSink> sink_;
    std::unique_ptr<QVideoSink> ownSink_;
    QSize frameSize_;
    // Path of a take that stop has not yet handed out, otherwise empty.
    QString recording_;
    FrameTap tap_;
};
