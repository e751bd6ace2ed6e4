/*
 * Drives one camera through a Qt capture session. open builds the session and waits for the
 * camera, record attaches a recorder and waits for it, stop gives the path of the take, and
 * dispose takes everything down. Frames arrive in onFrame from the current sink, which feeds the
 * tap and tracks the frame size. The waits hold QPointers, since the camera or recorder can be
 * deleted while a coroutine is suspended. Failures to open or record are thrown as CameraError.
 */
#include "media/qt_camera_backend.h"

#include "media/wait_until.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace std::chrono_literals;

namespace {

LensFacing facingOf(QCameraDevice::Position position) {
    switch (position) {
    case QCameraDevice::FrontFace:
        return LensFacing::front;
    case QCameraDevice::BackFace:
        return LensFacing::back;
    default:
        return LensFacing::unknown;
    }
}

// The format nearest the preset's size at 24 frames a second or more; YUV before others, since
// every consumer of the preview wants 4:2:0 pictures.
QCameraFormat formatFor(const QCameraDevice& device, CameraPreset preset) {
    const QSize want = preset == CameraPreset::medium ? QSize(640, 480) : QSize(1920, 1080);
    const auto isYuv = [](QVideoFrameFormat::PixelFormat f) {
        return f == QVideoFrameFormat::Format_NV12 || f == QVideoFrameFormat::Format_YUV420P ||
               f == QVideoFrameFormat::Format_YV12 || f == QVideoFrameFormat::Format_YUYV ||
               f == QVideoFrameFormat::Format_UYVY;
    };
    QCameraFormat best;
    // The lowest score wins, and the first listed on a tie. For medium the score is the distance
    // in pixels from 640x480 = 307200: 800x600 scores 172800 and beats 320x240 with 230400. For
    // high it is minus the pixel count, so the largest size that fits in 1920x1080 wins.
    int64_t bestScore = std::numeric_limits<int64_t>::max();
    for (const QCameraFormat& f : device.videoFormats()) {
        if (f.maxFrameRate() < 24)
            continue;
        const QSize size = f.resolution();
        if (preset == CameraPreset::high &&
            (size.width() > want.width() || size.height() > want.height()))
            continue;
        int64_t score = preset == CameraPreset::medium
                            ? std::abs(int64_t(size.width()) * size.height() -
                                       int64_t(want.width()) * want.height())
                            : -int64_t(size.width()) * size.height();
        // 2^40 is far above the pixel count of a camera picture, so another format wins only when
        // no YUV format passed the filters above.
        if (!isYuv(f.pixelFormat()))
            score += int64_t(1) << 40;
        if (score < bestScore) {
            bestScore = score;
            best = f;
        }
    }
    // Null when no format passed; open then leaves the camera on its default format.
    return best;
}

} // namespace

QtCameraBackend::QtCameraBackend()
    : ownSink_(std::make_unique<QVideoSink>()) {
    // With no sink from outside, frames still arrive here, so the tap and the frame size work
    // without a preview.
    connect(ownSink_.get(), &QVideoSink::videoFrameChanged, this, &QtCameraBackend::onFrame);
}

QtCameraBackend::~QtCameraBackend() {
    if (recorder_)
        recorder_->stop();
}

QList<CameraInfo> QtCameraBackend::cameras() const {
    QList<CameraInfo> out;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        out.append({QString::fromUtf8(d.id()), d.description(), facingOf(d.position())});
    return out;
}

QCoro::Task<void> QtCameraBackend::open(QString cameraId, CameraPreset preset, bool sound) {
    QCameraDevice device;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        if (QString::fromUtf8(d.id()) == cameraId)
            device = d;
    // The id may come from an older list, and the device can have been unplugged since.
    if (device.isNull())
        throw CameraError("no camera");
    session_ = std::make_unique<QMediaCaptureSession>();
    camera_ = std::make_unique<QCamera>(device);
    const QCameraFormat format = formatFor(device, preset);
    if (!format.isNull())
        camera_->setCameraFormat(format);
    session_->setCamera(camera_.get());
    if (sound) {
        input_ = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
        session_->setAudioInput(input_.get());
    }
    session_->setVideoSink(currentSink());
    camera_->start();
    QPointer<QCamera> camera = camera_.get();
    auto starting = waitUntil(
        [camera] { return !camera || camera->isActive() || camera->error() != QCamera::NoError; },
        10s);
    const bool settled = co_await std::move(starting);
    // The refusal is recognised by its text; leaving out the first letter matches both
    // "Permission" and "permission". It is tested before the general failure so that it keeps its
    // own code.
    if (camera && camera->error() != QCamera::NoError &&
        camera->errorString().contains(QLatin1String("ermission")))
        throw CameraError("camera refused", "CameraAccessDenied");
    if (!settled || !camera || !camera->isActive())
        throw CameraError("camera did not open");
}

// sink_ turns null when its owner deletes it, and the backend's own sink takes over at the next
// call.
QVideoSink* QtCameraBackend::currentSink() const {
    return sink_ ? sink_.data() : ownSink_.get();
}

void QtCameraBackend::setVideoSink(QVideoSink* sink) {
    // Without this, setting the same sink twice would deliver each frame twice to onFrame.
    if (sink_)
        disconnect(sink_, nullptr, this, nullptr);
    sink_ = sink;
    if (sink_)
        connect(sink_, &QVideoSink::videoFrameChanged, this, &QtCameraBackend::onFrame);
    // Before open there is no session; the sink is only remembered, and open attaches it.
    if (session_)
        session_->setVideoSink(currentSink());
}

void QtCameraBackend::onFrame(const QVideoFrame& frame) {
    if (tap_)
        tap_(frame);
    const QSize size = frame.size();
    // The signal goes out only for a valid size that differs from the last one, not for each
    // frame.
    if (!size.isValid() || size == frameSize_)
        return;
    frameSize_ = size;
    emit frameSizeChanged();
}

QCoro::Task<void> QtCameraBackend::record(QString path) {
    if (!session_ || !camera_)
        throw CameraError("camera not open");
    recorder_ = std::make_unique<QMediaRecorder>();
    // The recorder must be attached to the session before record(), or it has nothing to record
    // from.
    session_->setRecorder(recorder_.get());
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    recorder_->setMediaFormat(format);
    recorder_->setQuality(QMediaRecorder::HighQuality);
    // Qt's own default is the user's videos folder, where every take would stay.
    recorder_->setOutputLocation(QUrl::fromLocalFile(path));
    // Kept as the fallback path for stop and as the file dispose removes when the take is
    // abandoned.
    recording_ = path;
    recorder_->record();
    QPointer<QMediaRecorder> recorder = recorder_.get();
    auto starting = waitUntil(
        [recorder] {
            return !recorder || recorder->recorderState() == QMediaRecorder::RecordingState ||
                   recorder->error() != QMediaRecorder::NoError;
        },
        10s);
    const bool settled = co_await std::move(starting);
    if (!settled || !recorder || recorder->error() != QMediaRecorder::NoError)
        throw CameraError("recorder did not start");
}

void QtCameraBackend::startFrameTap(FrameTap tap) {
    if (!session_)
        throw CameraError("camera not open");
    tap_ = std::move(tap);
}

void QtCameraBackend::stopFrameTap() {
    tap_ = {};
}

QCoro::Task<void> QtCameraBackend::recordWithFrames(QString path, FrameTap tap) {
    // The preview keeps flowing through the sink while the recorder runs.
    tap_ = std::move(tap);
    // The tap is set before the recorder starts, so frames that come during the start reach it
    // too.
    auto recording = record(std::move(path));
    co_await std::move(recording);
}

QCoro::Task<QString> QtCameraBackend::stop() {
    if (!recorder_)
        throw CameraError("not recording");
    QPointer<QMediaRecorder> recorder = recorder_.get();
    // stop() only asks: the file is still being finished until the state is StoppedState, so the
    // path is not given out before that.
    recorder->stop();
    auto stopping = waitUntil(
        [recorder] {
            return !recorder || recorder->recorderState() == QMediaRecorder::StoppedState;
        },
        10s);
    const bool stopped = co_await std::move(stopping);
    if (!stopped || !recorder)
        throw CameraError("recorder did not stop");
    const QUrl location = recorder->actualLocation();
    // The recorder can settle on another location than the one asked for, so its own answer comes
    // first.
    const QString path = location.isLocalFile() ? location.toLocalFile() : recording_;
    // From here the file belongs to the caller; with the path still set, dispose would delete the
    // finished take.
    recording_.clear();
    co_return path;
}

QCoro::Task<void> QtCameraBackend::dispose() {
    if (recorder_) {
        recorder_->stop();
        recorder_.reset();
        // A path still set means stop never handed the take over. The recorder is gone before its
        // file is removed, and the exchange empties the path, so a second dispose removes nothing.
        if (!recording_.isEmpty())
            QFile::remove(std::exchange(recording_, QString()));
    }
    if (camera_)
        camera_->stop();
    tap_ = {};
    camera_.reset();
    input_.reset();
    session_.reset();
    // Cleared without a signal; the first frame after the next open then announces its size even
    // if it is the same as before.
    frameSize_ = {};
    co_return;
}
