#include "kit/generated_camera.h"

#include "kit/mjpeg_avi.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <algorithm>
#include <cstring>

namespace kit {

GeneratedCamera::GeneratedCamera(Clock& clock, std::shared_ptr<CameraScript> script)
    : clock_(clock)
    , script_(std::move(script)) {}

GeneratedCamera::~GeneratedCamera() = default;

QCoro::Task<void> GeneratedCamera::open(QString cameraId, CameraPreset preset, bool sound) {
    script_->openedId = cameraId;
    script_->preset = preset;
    script_->sound = sound;
    if (script_->openFails)
        throw CameraError(script_->openFails->toStdString());
    const bool known = std::any_of(script_->cameras.begin(), script_->cameras.end(),
                                   [&](const CameraInfo& c) { return c.id == cameraId; });
    if (!known)
        throw CameraError("no camera");
    open_ = true;
    pump();
    co_return;
}

void GeneratedCamera::setVideoSink(QVideoSink* sink) {
    sink_ = sink;
    if (open_)
        pump();
}

void GeneratedCamera::pump() {
    if (!open_)
        return;
    const QSize size = script_->frameSize;
    const int n = script_->framesShown++;
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(QColor::fromHsv((n * 12) % 360, 160, 200));
    {
        QPainter p(&picture);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        const int r = std::min(size.width(), size.height()) / 6;
        const int x = (n * 8) % std::max(1, size.width() - 2 * r);
        p.drawEllipse(x, size.height() / 2 - r, 2 * r, 2 * r);
    }
    if (shownSize_ != size) {
        shownSize_ = size;
        emit frameSizeChanged();
    }
    if (!sink_)
        return;
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return;
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y),
                    size_t(size.width()) * 4);
    frame.unmap();
    sink_->setVideoFrame(frame);
}

void GeneratedCamera::stream() {
    ticks_ = std::make_unique<QTimer>();
    ticks_->setInterval(1000 / std::max(1, script_->framesPerSecond));
    connect(ticks_.get(), &QTimer::timeout, this, &GeneratedCamera::pump);
    ticks_->start();
}

QCoro::Task<void> GeneratedCamera::record(QString path) {
    if (!open_ || script_->recordFails)
        throw CameraError("recorder did not start");
    recording_ = path;
    startedAt_ = clock_.now().micros;
    script_->recorded.append(path);
    co_return;
}

QCoro::Task<QString> GeneratedCamera::stop() {
    ++script_->stops;
    const QString path = std::exchange(recording_, QString());
    if (path.isEmpty() || script_->stopFails)
        throw CameraError("recorder did not stop");
    const int64_t ms = (clock_.now().micros - startedAt_) / 1000;
    const int frames = std::max<int>(1, int(ms * script_->framesPerSecond / 1000));
    if (!writePatternAvi(path, frames, script_->takeSize, script_->framesPerSecond))
        throw CameraError("take not written");
    co_return path;
}

QCoro::Task<void> GeneratedCamera::dispose() {
    ++script_->disposes;
    ticks_.reset();
    if (!recording_.isEmpty())
        QFile::remove(std::exchange(recording_, QString()));
    open_ = false;
    shownSize_ = {};
    co_return;
}

GeneratedCameras::GeneratedCameras(Clock& clock) {
    CameraBackends::make = [this, &clock] {
        auto made = std::make_unique<GeneratedCamera>(clock, script);
        last = made.get();
        return std::unique_ptr<CameraBackend>(std::move(made));
    };
}

} // namespace kit
