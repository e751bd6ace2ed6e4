#pragma once

#include <QImage>
#include <QObject>
// Complete for the meta-object: QML hands its preview sink to an invokable.
#include <QPointer>
#include <QVideoSink>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;

// Where the scanner's pictures come from: a camera, or given images in tests.
class FrameSource : public QObject {
    Q_OBJECT
    // False when there is no camera or access to it was refused.
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    explicit FrameSource(QObject* parent = nullptr)
        : QObject(parent) {}
    virtual bool available() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void frame(const QImage& image);
    void availableChanged();
};

// Feeds the images it is given, through the same path as a camera's.
class ImageFrameSource final : public FrameSource {
    Q_OBJECT

public:
    explicit ImageFrameSource(QObject* parent = nullptr)
        : FrameSource(parent) {}
    bool available() const override { return available_; }
    void setAvailable(bool available);
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    bool running() const { return running_; }
    // Passed on only while started.
    void feed(const QImage& image);

private:
    bool available_ = true;
    bool running_ = false;
};

// The default video input through Qt Multimedia. Its pictures go to the preview's sink, from
// which each frame is also handed on.
class CameraFrameSource final : public FrameSource {
    Q_OBJECT

public:
    explicit CameraFrameSource(QObject* parent = nullptr);
    ~CameraFrameSource() override;

    bool available() const override { return available_; }
    void start() override;
    void stop() override;
    // The preview's sink; the camera draws into it while started.
    Q_INVOKABLE void setVideoSink(QVideoSink* sink);

private:
    void onFrame(const QVideoFrame& frame);
    void setAvailableNow(bool available);

    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    QPointer<QVideoSink> sink_;
    bool available_ = false;
};
