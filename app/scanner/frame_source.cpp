/*
 * Supplies pictures to the scanner, either fed in by hand or taken from the default camera. The
 * camera's capture session draws into the preview's sink, and each new frame in that sink is
 * converted to an image and emitted. Without a sink the camera source therefore emits no frames,
 * even when started.
 */
#include "scanner/frame_source.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

void ImageFrameSource::setAvailable(bool available) {
    if (available_ == available)
        return;
    available_ = available;
    emit availableChanged();
}

void ImageFrameSource::feed(const QImage& image) {
    if (running_ && available_)
        emit frame(image);
}

CameraFrameSource::CameraFrameSource(QObject* parent)
    : FrameSource(parent)
    , session_(std::make_unique<QMediaCaptureSession>()) {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // With no video input camera_ stays null and available_ stays false, so start() and stop() do
    // nothing.
    if (device.isNull())
        return;
    camera_ = std::make_unique<QCamera>(device);
    session_->setCamera(camera_.get());
    // An error switches availability off and nothing here switches it on again, so later calls to
    // start() have no effect.
    connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
        if (error != QCamera::NoError)
            setAvailableNow(false);
    });
    available_ = true;
}

CameraFrameSource::~CameraFrameSource() {
    if (camera_)
        camera_->stop();
}

void CameraFrameSource::setAvailableNow(bool available) {
    if (available_ == available)
        return;
    available_ = available;
    emit availableChanged();
}

void CameraFrameSource::setVideoSink(QVideoSink* sink) {
    // Without this a replaced sink would go on delivering frames, and setting the same sink twice
    // would deliver each frame twice. sink_ becomes null by itself if the sink is destroyed first.
    if (sink_)
        disconnect(sink_, nullptr, this, nullptr);
    sink_ = sink;
    session_->setVideoSink(sink);
    if (sink)
        connect(sink, &QVideoSink::videoFrameChanged, this, &CameraFrameSource::onFrame);
}

void CameraFrameSource::start() {
    if (camera_ && available_)
        camera_->start();
}

void CameraFrameSource::stop() {
    if (camera_)
        camera_->stop();
}

void CameraFrameSource::onFrame(const QVideoFrame& frame) {
    if (!frame.isValid())
        return;
    // The conversion can fail and give a null image, which is dropped here.
    const QImage image = frame.toImage();
    if (!image.isNull())
        emit this->frame(image);
}
