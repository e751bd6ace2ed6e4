/*
 * Supplies the refusals for cameras without a frame stream, the default camera choice and the
 * replaceable factory, which makes a QtCameraBackend.
 */
#include "media/camera_backend.h"

#include "media/qt_camera_backend.h"

#include <QCoro/QCoroTask>

CameraBackend::~CameraBackend() = default;

void CameraBackend::startFrameTap(FrameTap) {
    throw CameraError("no frame stream");
}

QCoro::Task<void> CameraBackend::recordWithFrames(QString, FrameTap) {
    throw CameraError("no frame stream while recording");
    // Its presence makes this a coroutine, so the error surfaces when the task is awaited, not at
    // the call.
    co_return;
}

std::optional<CameraInfo> frontOrFirst(const QList<CameraInfo>& cameras) {
    for (const CameraInfo& c : cameras)
        if (c.facing == LensFacing::front)
            return c;
    if (cameras.isEmpty())
        return std::nullopt;
    return cameras.first();
}

std::function<std::unique_ptr<CameraBackend>()> CameraBackends::make = [] {
    return std::unique_ptr<CameraBackend>(std::make_unique<QtCameraBackend>());
};
