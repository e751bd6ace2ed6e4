/*
 * Runs the device camera for recording reels and adds picked video files to a clip list.
 * DeviceReelCamera must be opened before start or stop, which throw otherwise; it owns the
 * backend, passes it the preview sink and hands live frames to a frame sink. Frames travel from
 * the backend through tap() and deliver() to frame(), which turns the pixel formats into separate
 * Y, U and V planes without row padding. ReelDevices holds replaceable functions for making a
 * camera and picking files, and appendVideoFiles trims what was picked to a shared time budget.
 */
#include "discover/reel_camera.h"

#include "discover/reel_draft.h"
#include "media/file_pick_request.h"
#include "media/private_temp.h"
#include "media/video_tools.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The platform's names for a refused camera or microphone.
bool isPermissionCode(const std::string& code) {
    // Compared exactly, including case. A match makes open() throw CameraDenied; other codes pass
    // on as the original CameraError.
    static const std::array<const char*, 7> codes{
        "CameraAccessDenied", "CameraAccessDeniedWithoutPrompt", "CameraAccessRestricted",
        "AudioAccessDenied",  "AudioAccessDeniedWithoutPrompt",  "AudioAccessRestricted",
        "cameraPermission"};
    return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return code == c; });
}

// Drops the padding at row ends. With stride 64, rowBytes 60 and 2 rows, bytes 0-59 and 64-123
// become 120 bytes in a row. The stride must be at least rowBytes.
QByteArray planeCopy(const uchar* bits, int stride, int rowBytes, int rows) {
    QByteArray out(qsizetype(rowBytes) * rows, Qt::Uninitialized);
    if (stride == rowBytes) {
        std::memcpy(out.data(), bits, size_t(out.size()));
        return out;
    }
    for (int y = 0; y < rows; ++y)
        std::memcpy(out.data() + qsizetype(y) * rowBytes, bits + qsizetype(y) * stride,
                    size_t(rowBytes));
    return out;
}

// Y, U and V of an RGB picture, chroma from the top-left pixel of each 2 x 2 block.
QList<FramePlane> planesOfPicture(const QImage& source) {
    const QImage picture = source.convertToFormat(QImage::Format_RGB32);
    // Chroma sizes round up so that odd edges keep a sample: a 5 x 3 picture has 3 x 2 chroma.
    const int w = picture.width(), h = picture.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    QByteArray y(qsizetype(w) * h, Qt::Uninitialized), u(qsizetype(cw) * ch, Qt::Uninitialized),
        v(qsizetype(cw) * ch, Qt::Uninitialized);
    for (int row = 0; row < h; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
        for (int x = 0; x < w; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // Integer BT.601 in video range: black gives 16 and white (56100 + 128) / 256 + 16 =
            // 235. For a grey pixel the chroma weights cancel out, leaving 128.
            y[qsizetype(row) * w + x] =
                char(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255));
            if ((row & 1) == 0 && (x & 1) == 0) {
                const qsizetype at = qsizetype(row / 2) * cw + x / 2;
                u[at] = char(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
                v[at] = char(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
            }
        }
    }
    return {{y, w, 1}, {u, cw, 1}, {v, cw, 1}};
}

} // namespace

DeviceReelCamera::DeviceReelCamera(QObject* parent)
    : QObject(parent) {}

DeviceReelCamera::~DeviceReelCamera() = default;

QCoro::Task<void> DeviceReelCamera::open(bool front) {
    auto controller = CameraBackends::make();
    const QList<CameraInfo> cameras = controller->cameras();
    // Set before the check below, so the count is right even when opening fails for want of a
    // camera.
    count_ = int(cameras.size());
    if (cameras.isEmpty())
        throw CameraError("no camera");
    const LensFacing wanted = front ? LensFacing::front : LensFacing::back;
    // Falls back to the first camera when none faces the wanted way, so a device with a single
    // camera still opens.
    CameraInfo chosen = cameras.first();
    for (const CameraInfo& c : cameras)
        if (c.facing == wanted) {
            chosen = c;
            break;
        }
    controller->setVideoSink(preview_);
    // This object may be destroyed while the backend opens; the pointer tells so after the wait.
    QPointer<DeviceReelCamera> self = this;
    CameraBackend* backend = controller.get();
    connect(backend, &CameraBackend::frameSizeChanged, this, &DeviceReelCamera::aspectChanged);
    // Only noted in the handler, because C++ allows no co_await there and the backend has to be
    // disposed of by waiting.
    bool denied = false;
    try {
        auto opening = backend->open(chosen.id, CameraPreset::high, true);
        co_await std::move(opening);
    } catch (const CameraError& e) {
        if (!isPermissionCode(e.code()))
            throw;
        denied = true;
    }
    if (denied) {
        auto letGo = backend->dispose();
        co_await std::move(letGo);
        throw CameraDenied();
    }
    // Nobody is left to own the backend, so it is released here, without touching a member.
    if (!self) {
        auto letGo = backend->dispose();
        co_await std::move(letGo);
        co_return;
    }
    // The members are set only once opening has succeeded, so until then start() and stop() don't
    // take this camera for an open one.
    camera_ = chosen;
    controller_ = std::move(controller);
    emit aspectChanged();
}

QCoro::Task<void> DeviceReelCamera::start() {
    if (!controller_)
        throw CameraError("camera not open");
    const std::optional<QString> folder = mediaScratchFolder();
    // Without a scratch folder no file is reserved, and both cases end in the same error below.
    const std::optional<QString> path =
        folder ? reserveTempFile(*folder, QStringLiteral("mp4"), std::nullopt,
                                 QStringLiteral("camera-"))
               : std::nullopt;
    if (!path)
        throw CameraError("no place for the take");
    CameraBackend* backend = controller_.get();
    // Nobody wants frames, so a plain recording will do.
    if (!sink_) {
        auto recording = backend->record(*path);
        co_await std::move(recording);
        co_return;
    }
    // The separate frame tap ends first, since recordWithFrames brings its own.
    if (streaming_) {
        backend->stopFrameTap();
        streaming_ = false;
    }
    // If recording with frames fails, the take is made without them, to the same path. The retry
    // stands outside the handler because co_await isn't allowed inside it.
    bool withFrames = true;
    try {
        auto recording = backend->recordWithFrames(*path, tap());
        co_await std::move(recording);
    } catch (const CameraError&) {
        withFrames = false;
    }
    if (!withFrames) {
        auto recording = backend->record(*path);
        co_await std::move(recording);
    }
}

QCoro::Task<QString> DeviceReelCamera::stop() {
    if (!controller_)
        throw CameraError("camera not open");
    auto stopping = controller_->stop();
    const QString path = co_await std::move(stopping);
    // The recording may have ended the frame stream.
    streaming_ = false;
    // Resumes the frames if a sink is still set. It needs the flag cleared above, as stream()
    // returns at once while streaming_ is true.
    stream();
    co_return path;
}

void DeviceReelCamera::setPreview(QVideoSink* sink) {
    // Remembered even without an open camera; open() passes it to the backend later.
    preview_ = sink;
    if (controller_)
        controller_->setVideoSink(sink);
}

QVideoSink* DeviceReelCamera::preview() const {
    return preview_;
}

double DeviceReelCamera::aspect() const {
    const QSize size = controller_ ? controller_->frameSize() : QSize();
    // Until a frame size is known, 9:16 is assumed (9 / 16 = 0.5625), which also avoids dividing
    // by zero.
    if (size.width() <= 0 || size.height() <= 0)
        return 0.5625;
    return double(size.width()) / size.height();
}

QCoro::Task<void> DeviceReelCamera::startFrames(FrameSink sink) {
    // If frames are already flowing, this merely swaps the receiver: deliver() reads sink_ for
    // each frame and stream() then returns early.
    sink_ = std::move(sink);
    stream();
    co_return;
}

QCoro::Task<void> DeviceReelCamera::stopFrames() {
    // Cleared first, so a frame still arriving is dropped by deliver().
    sink_ = {};
    if (streaming_ && controller_)
        controller_->stopFrameTap();
    streaming_ = false;
    co_return;
}

void DeviceReelCamera::stream() {
    if (!controller_ || !sink_ || streaming_)
        return;
    try {
        controller_->startFrameTap(tap());
        // Set only after the tap started, so after a failure a later call tries again.
        streaming_ = true;
    } catch (const CameraError&) {
        // Face tracking just gets no frames; recording and the preview go on.
    }
}

CameraBackend::FrameTap DeviceReelCamera::tap() {
    // The backend may keep the callback longer than this object lives; frames arriving then are
    // ignored.
    QPointer<DeviceReelCamera> self = this;
    return [self](const QVideoFrame& image) {
        if (self)
            self->deliver(image);
    };
}

void DeviceReelCamera::deliver(const QVideoFrame& image) {
    if (sink_)
        sink_(frame(image, camera_.rotation, camera_.facing == LensFacing::front));
}

QCoro::Task<void> DeviceReelCamera::dispose() {
    // Moved out before the wait, so the other methods see a closed camera at once and a second
    // dispose() finds nothing to do.
    std::unique_ptr<CameraBackend> old = std::move(controller_);
    sink_ = {};
    streaming_ = false;
    if (old) {
        // Keeps size changes during shutdown from reaching listeners through this object.
        disconnect(old.get(), nullptr, this, nullptr);
        auto letGo = old->dispose();
        co_await std::move(letGo);
        emit aspectChanged();
    }
}

CameraFrame DeviceReelCamera::frame(const QVideoFrame& image, int rotation, bool front) {
    CameraFrame out;
    out.width = image.width();
    out.height = image.height();
    out.rotation = rotation;
    out.front = front;
    // map() isn't const, so a second handle to the same frame is mapped.
    QVideoFrame mapped = image;
    // A frame that can't be mapped keeps its size, rotation and facing but has no planes, so
    // receivers must expect an empty list.
    if (!mapped.map(QVideoFrame::ReadOnly))
        return out;
    const int w = out.width, h = out.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (mapped.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        // YV12 stores V before U. Plane 2 is then read before plane 1, so the output order stays
        // Y, U, V.
        const bool swapped = mapped.pixelFormat() == QVideoFrameFormat::Format_YV12;
        out.planes.append({planeCopy(mapped.bits(0), mapped.bytesPerLine(0), w, h), w, 1});
        for (int p : {swapped ? 2 : 1, swapped ? 1 : 2})
            out.planes.append({planeCopy(mapped.bits(p), mapped.bytesPerLine(p), cw, ch), cw, 1});
        break;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        // Chroma comes as interleaved byte pairs, U first in NV12 and V first in NV21. For x = 1
        // in NV12, U is byte 2 and V byte 3.
        const bool swapped = mapped.pixelFormat() == QVideoFrameFormat::Format_NV21;
        out.planes.append({planeCopy(mapped.bits(0), mapped.bytesPerLine(0), w, h), w, 1});
        QByteArray u(qsizetype(cw) * ch, Qt::Uninitialized),
            v(qsizetype(cw) * ch, Qt::Uninitialized);
        for (int y = 0; y < ch; ++y) {
            const uchar* row = mapped.bits(1) + qsizetype(y) * mapped.bytesPerLine(1);
            for (int x = 0; x < cw; ++x) {
                u[qsizetype(y) * cw + x] = char(row[2 * x + (swapped ? 1 : 0)]);
                v[qsizetype(y) * cw + x] = char(row[2 * x + (swapped ? 0 : 1)]);
            }
        }
        out.planes.append({u, cw, 1});
        out.planes.append({v, cw, 1});
        break;
    }
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: {
        // Packed 4:2:2: luma of every pixel, chroma of every other row.
        const int yAt = mapped.pixelFormat() == QVideoFrameFormat::Format_YUYV ? 0 : 1;
        // YUYV repeats Y U Y V, giving offsets 0, 1 and 3 for Y, U and V; UYVY repeats U Y V Y,
        // giving 1, 0 and 2.
        const int uAt = yAt == 0 ? 1 : 0, vAt = uAt + 2;
        QByteArray ly(qsizetype(w) * h, Qt::Uninitialized),
            u(qsizetype(cw) * ch, Qt::Uninitialized), v(qsizetype(cw) * ch, Qt::Uninitialized);
        for (int y = 0; y < h; ++y) {
            const uchar* row = mapped.bits(0) + qsizetype(y) * mapped.bytesPerLine(0);
            for (int x = 0; x < w; ++x)
                ly[qsizetype(y) * w + x] = char(row[2 * x + yAt]);
            // The output has half-height chroma, so odd rows give luma only and row 4 fills chroma
            // row 2.
            if (y % 2 == 0)
                for (int x = 0; x < cw && 4 * x + vAt < 2 * w; ++x) {
                    u[qsizetype(y / 2) * cw + x] = char(row[4 * x + uAt]);
                    v[qsizetype(y / 2) * cw + x] = char(row[4 * x + vAt]);
                }
        }
        out.planes = {{ly, w, 1}, {u, cw, 1}, {v, cw, 1}};
        break;
    }
    default:
        // Other formats go through Qt's own image conversion, which takes the original frame, so
        // the mapping is let go first.
        mapped.unmap();
        out.planes = planesOfPicture(image.toImage());
        return out;
    }
    mapped.unmap();
    return out;
}

std::function<std::unique_ptr<DeviceReelCamera>()> ReelDevices::camera = [] {
    return std::make_unique<DeviceReelCamera>();
};

QStringList ReelDevices::videoFilters() {
    return {QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv *.avi *.3gp)")};
}

// Without an installed request the result is an empty list, so callers have no error to handle.
std::function<QCoro::Task<QStringList>()> ReelDevices::pickVideos =
    []() -> QCoro::Task<QStringList> {
    FilePickRequest* request = FilePickRequest::installed();
    if (!request)
        co_return QStringList();
    auto asking = request->ask(videoFilters(), true);
    co_return co_await std::move(asking);
};

// Reads the files one after another in the given order. The paths are copied and the clip list is
// shared, so both last through the waits; tools is a reference and must outlive the task.
QCoro::Task<void> appendVideoFiles(DeviceVideoTools& tools, std::shared_ptr<ClipList> clips,
                                   QStringList paths, std::function<bool()> alive,
                                   std::function<void()> unreadable) {
    constexpr int64_t budgetMs = 60000;
    constexpr int64_t minRoomMs = 500;
    for (const QString& path : paths) {
        if (!alive())
            co_return;
        // Files added before in this run count against the budget.
        const int64_t room = budgetMs - clips->lengthMs();
        // Ends the whole run, not just this file, because what is left would be too short for a
        // clip.
        if (room < minRoomMs)
            co_return;
        std::optional<int64_t> length;
        try {
            auto asking = tools.durationMs(path);
            length = co_await std::move(asking);
        } catch (const std::exception&) {
        }
        // Asked again after the wait, before the list or the callback is touched.
        if (!alive())
            co_return;
        // A file whose length can't be read is reported and skipped; the ones after it still get
        // their turn.
        if (!length) {
            unreadable();
            continue;
        }
        // Skipped without a report, unlike an unreadable file.
        if (*length <= 0)
            continue;
        auto clip = std::make_shared<ReelClip>();
        clip->path = path;
        clip->durationMs = *length;
        // Trims the end to the room left while durationMs keeps the full length. With 45000 ms in
        // the list, room is 15000, so a 20000 ms file plays up to 15000.
        clip->endMs = std::clamp<int64_t>(*length, 0, room);
        clips->append(std::move(clip));
    }
}
