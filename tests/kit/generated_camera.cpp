/*
 * Plays a camera from a script that both steers it and records what was asked of it. Each pump
 * draws the next picture of a moving pattern, converts it to the script's pixel format and hands
 * it to the sink and the tap. A successful open has to come first: before it pump does nothing,
 * and record and startFrameTap throw. Recording only notes a path and a start time; stop writes
 * the file, with its length taken from the clock.
 */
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

namespace {

struct GeneratedYuv {
    int y, u, v;
};

// BT.601 video-range conversion in whole numbers: the weights are scaled by 256 and the added 128
// rounds. White gives 56228 / 256 + 16 = 235 for y and 128 for both u and v; black gives 16, 128,
// 128.
GeneratedYuv generatedYuvOf(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    return {std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255),
            std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255),
            std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255)};
}

// The picture as a frame of that format; sizes are even, as cameras give them.
QVideoFrame patternFrame(const QImage& picture, QVideoFrameFormat::PixelFormat format) {
    const QSize size = picture.size();
    QVideoFrame frame(QVideoFrameFormat(size, format));
    // A failed mapping yields an invalid frame, which pump drops.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int w = size.width(), h = size.height();
    const auto at = [&](int x, int y) { return generatedYuvOf(picture.pixel(x, y)); };
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_NV12:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(at(x, y).y);
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                // Each 2 x 2 block shares one colour sample, taken from its top left pixel without
                // averaging: 640 x 480 has 320 x 240 samples. NV12 interleaves u and v in one
                // plane, YUV420P keeps a plane for each.
                const GeneratedYuv c = at(2 * x, 2 * y);
                if (format == QVideoFrameFormat::Format_NV12) {
                    uchar* row = frame.bits(1) + y * frame.bytesPerLine(1);
                    row[2 * x] = uchar(c.u);
                    row[2 * x + 1] = uchar(c.v);
                } else {
                    frame.bits(1)[y * frame.bytesPerLine(1) + x] = uchar(c.u);
                    frame.bits(2)[y * frame.bytesPerLine(2) + x] = uchar(c.v);
                }
            }
        break;
    case QVideoFrameFormat::Format_YUYV:
        for (int y = 0; y < h; ++y) {
            uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
            for (int x = 0; x + 1 < w; x += 2) {
                // Two pixels share four bytes, y u y v, with the colour of the left one.
                const GeneratedYuv a = at(x, y), b = at(x + 1, y);
                row[2 * x] = uchar(a.y);
                row[2 * x + 1] = uchar(a.u);
                row[2 * x + 2] = uchar(b.y);
                row[2 * x + 3] = uchar(a.v);
            }
        }
        break;
    default:
        // On little-endian machines ARGB32 lies in memory as B, G, R, A, so BGRA rows copy
        // unchanged. They go one by one because the frame's rows may be padded.
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y),
                        size_t(w) * 4);
    }
    frame.unmap();
    return frame;
}

} // namespace

GeneratedCamera::GeneratedCamera(Clock& clock, std::shared_ptr<CameraScript> script)
    : clock_(clock)
    , script_(std::move(script)) {}

GeneratedCamera::~GeneratedCamera() = default;

QCoro::Task<void> GeneratedCamera::open(QString cameraId, CameraPreset preset, bool sound) {
    // The request is noted before anything can fail, so a test can check it after a failed open
    // too.
    script_->openedId = cameraId;
    script_->preset = preset;
    script_->sound = sound;
    if (script_->openFails)
        throw CameraError(script_->openFails->toStdString(), script_->openCode);
    const bool known = std::any_of(script_->cameras.begin(), script_->cameras.end(),
                                   [&](const CameraInfo& c) { return c.id == cameraId; });
    if (!known)
        throw CameraError("no camera");
    open_ = true;
    // The first picture also sets the frame size, so frameSize is known once open has finished.
    pump();
    co_return;
}

void GeneratedCamera::setVideoSink(QVideoSink* sink) {
    sink_ = sink;
    // A sink attached after open gets a picture at once instead of waiting for the next tick.
    if (open_)
        pump();
}

void GeneratedCamera::pump() {
    if (!open_)
        return;
    const QSize size = script_->frameSize;
    // The count rises even with no sink or tap. The hue repeats every 30 frames; at 640 x 480 the
    // disc has radius 80 and starts again from the left after 60 frames, since 60 * 8 = 480 = 640
    // - 160.
    const int n = script_->framesShown++;
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(QColor::fromHsv((n * 12) % 360, 160, 200));
    {
        // The inner block ends the painter before the picture's pixels are read.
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
    if (!sink_ && !tap_)
        return;
    const QVideoFrame frame = patternFrame(picture, script_->pixelFormat);
    if (!frame.isValid())
        return;
    if (sink_)
        sink_->setVideoFrame(frame);
    if (tap_) {
        ++script_->framesTapped;
        tap_(frame);
    }
}

void GeneratedCamera::stream() {
    ticks_ = std::make_unique<QTimer>();
    // Ten frames per second give a tick every 100 ms; the lower bound of 1 prevents a division by
    // zero.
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

void GeneratedCamera::startFrameTap(FrameTap tap) {
    if (!open_ || script_->frameTapFails ||
        (script_->noFramesWhileRecording && !recording_.isEmpty()))
        throw CameraError("no frame stream");
    tap_ = std::move(tap);
}

QCoro::Task<void> GeneratedCamera::recordWithFrames(QString path, FrameTap tap) {
    if (script_->noFramesWhileRecording)
        throw CameraError("cannot stream frames while recording");
    // The tap is set only once the recording has started, so a failed start leaves the current tap
    // as it was.
    auto recording = record(path);
    co_await std::move(recording);
    tap_ = std::move(tap);
    script_->recordedWithFrames = true;
}

QCoro::Task<QString> GeneratedCamera::stop() {
    ++script_->stops;
    // As on phones, the end of a recording ends the frame stream too.
    tap_ = {};
    // The path is cleared before the failure check, so the camera no longer counts as recording
    // even when stop throws.
    const QString path = std::exchange(recording_, QString());
    if (path.isEmpty() || script_->stopFails)
        throw CameraError("recorder did not stop");
    const int64_t ms = (clock_.now().micros - startedAt_) / 1000;
    // 2500 ms at 10 frames per second make 25 frames; a take too short for one still gets one.
    const int frames = std::max<int>(1, int(ms * script_->framesPerSecond / 1000));
    if (script_->takeClip) {
        ClipSpec clip = *script_->takeClip;
        clip.ms = std::max<int64_t>(ms, 100);
        writeTestClip(path, clip);
    } else if (!writePatternAvi(path, frames, script_->takeSize, script_->framesPerSecond)) {
        throw CameraError("take not written");
    }
    co_return path;
}

QCoro::Task<void> GeneratedCamera::dispose() {
    ++script_->disposes;
    ticks_.reset();
    tap_ = {};
    // A recording that was not stopped is abandoned, and a file at its path is removed.
    if (!recording_.isEmpty())
        QFile::remove(std::exchange(recording_, QString()));
    open_ = false;
    shownSize_ = {};
    co_return;
}

GeneratedCameras::GeneratedCameras(Clock& clock) {
    // The factory holds this object and the clock by reference, so both must outlive its use.
    // Every camera it makes shares the one script.
    CameraBackends::make = [this, &clock] {
        auto made = std::make_unique<GeneratedCamera>(clock, script);
        last = made.get();
        return std::unique_ptr<CameraBackend>(std::move(made));
    };
}

} // namespace kit

#include "moc_generated_camera.cpp"
