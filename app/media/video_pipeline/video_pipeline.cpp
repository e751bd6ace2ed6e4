/*
 * Answers the probe, frame, prepare and compose calls on a native channel. handle() checks the
 * arguments where it is called, hands the work to one of two thread pools and awaits the result;
 * guarded() turns exceptions into a code and message that handle() raises again as a channel
 * error. Looking jobs produce at most one JPEG picture, while encoding jobs run clips through
 * writeClips() into a part file that is renamed once complete. The jobs share the quit flag, and
 * each carries a deadline. stopJobs() sets the flag at quit and waits for the pools.
 */
#include "media/video_pipeline/video_pipeline.h"

#include "filters/face_detector.h"
#include "filters/face_warps.h"
#include "filters/lut.h"
#include "filters/pixel_filters.h"
#include "media/private_temp.h"
#include "media/video_pipeline/gst_media.h"
#include "platform/detach.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>

using namespace videopipe;

namespace {

const QStringList kDecodeElements = {"filesrc",      "decodebin",    "qtdemux",       "videoflip",
                                     "videoconvert", "audioconvert", "audioresample", "appsink",
                                     "avdec_h264",   "avdec_aac"};
const QStringList kEncodeElements = {"appsrc",   "x264enc", "h264parse", "avenc_aac",
                                     "aacparse", "mp4mux",  "filesink",  "queue"};

// Names of absent elements, kept apart because probe and frame need just the decoding ones, while
// prepare and compose need both lists empty.
struct Plugins {
    QStringList missingDecode;
    QStringList missingEncode;
};

const Plugins& plugins() {
    static const Plugins p = [] {
        Plugins out;
        // When GStreamer itself does not start, each element counts as missing, so calls fail with
        // the same missing_plugin code and need no separate check.
        if (!startGst()) {
            out.missingDecode = kDecodeElements;
            out.missingEncode = kEncodeElements;
        } else {
            out.missingDecode = missingElements(kDecodeElements);
            out.missingEncode = missingElements(kEncodeElements);
        }
        const QStringList all = out.missingDecode + out.missingEncode;
        if (!all.isEmpty())
            qWarning().noquote() << "video pipeline: missing GStreamer elements:"
                                 << all.join(QStringLiteral(", "));
        return out;
    }();
    return p;
}

// At most two encodes run at once and further ones queue. Their deadline is set inside the job, so
// time spent queued does not count against it. The pool is created on first use and not deleted,
// so static destruction at exit cannot reach it while a late job still holds a thread.
QThreadPool& encodePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// A pool of its own, so short probe and frame calls do not queue behind encodes that may take
// minutes.
QThreadPool& lookPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

// Uses the steady clock, so a change of the system time neither shortens nor extends a job.
Deadline deadlineIn(std::chrono::seconds s) {
    return std::chrono::steady_clock::now() + s;
}

constexpr std::chrono::seconds kLookTimeout{30};
constexpr std::chrono::seconds kEncodeTimeout{15 * 60};

// Marked noreturn, so callers may dereference a checked pointer after it, or end on it without a
// return as optInt() does.
[[noreturn]] void badArguments() {
    throw JobError(QStringLiteral("bad_arguments"), "bad arguments");
}

// ---- argument reading

const ChannelMap& mapOf(const ChannelValue& v) {
    const ChannelMap* m = v.get<ChannelMap>();
    if (!m)
        badArguments();
    return *m;
}

// An absent key, a value of another type and an empty string are refused alike.
QString needText(const ChannelMap& m, const char* key) {
    const ChannelValue* v = m.find(QString::fromLatin1(key));
    const QString* s = v ? v->get<QString>() : nullptr;
    if (!s || s->isEmpty())
        badArguments();
    return *s;
}

// Absent and null both give nullopt, which lets callers pick a default with value_or(). A value of
// another type is refused, even a double such as 720.0, rather than replaced by the default.
std::optional<int64_t> optInt(const ChannelMap& m, const char* key) {
    const ChannelValue* v = m.find(QString::fromLatin1(key));
    if (!v || v->isNull())
        return std::nullopt;
    if (const int64_t* i = v->get<int64_t>())
        return *i;
    badArguments();
}

// Takes integers too, so 1 and 1.0 mean the same to the effects.
std::optional<double> number(const ChannelValue& v) {
    if (const double* d = v.get<double>())
        return *d;
    if (const int64_t* i = v.get<int64_t>())
        return double(*i);
    return std::nullopt;
}

// The face entry: warp amounts (already scaled) and the sticker placed on each face.
struct FaceStage {
    double eyes = 0;
    double slim = 0;
    std::optional<QImage> sticker;
    FaceStickerSpec spec; // aspect from the picture
};

// What the effects map asks of each frame.
struct Effects {
    PixelFilters filters;
    std::optional<QImage> overlay; // decoded once, scaled per output size
    std::optional<FaceStage> face;
    // Set last by readEffects(); decides whether frames are decoded as RGBA for filtering or go to
    // the encoder as I420.
    bool any = false;
};

// NaN and infinity are refused as well, because std::clamp() lets NaN through.
double needNumber(const ChannelMap& m, const char* key) {
    const ChannelValue* v = m.find(QString::fromLatin1(key));
    const std::optional<double> d = v ? number(*v) : std::nullopt;
    if (!d || !std::isfinite(*d))
        badArguments();
    return *d;
}

// Absent or null amounts become 0 and the others are clamped, so eyes 0.9 turns into 0.25 and slim
// -1 into 0. A sticker that is present must hold a readable picture and three finite numbers,
// otherwise the call is refused.
FaceStage readFace(const ChannelMap& m) {
    FaceStage face;
    const auto amount = [&m](const char* key, double most) {
        const ChannelValue* v = m.find(QString::fromLatin1(key));
        return v && !v->isNull() ? std::clamp(needNumber(m, key), 0.0, most) : 0.0;
    };
    face.eyes = amount("eyes", 0.25);
    face.slim = amount("slim", 0.3);
    if (const ChannelValue* sticker = m.find(QStringLiteral("sticker"));
        sticker && !sticker->isNull()) {
        const ChannelMap& s = mapOf(*sticker);
        const ChannelValue* png = s.find(QStringLiteral("png"));
        const QByteArray* bytes = png ? png->get<QByteArray>() : nullptr;
        if (!bytes)
            badArguments();
        QImage picture = QImage::fromData(*bytes);
        if (picture.isNull() || picture.height() == 0)
            badArguments();
        // The aspect is width over height, so a 200 by 100 picture gives 2 and paintStickers()
        // halves the placed width to get its height.
        face.spec =
            FaceStickerSpec{needNumber(s, "dx"), needNumber(s, "dy"), needNumber(s, "width"),
                            double(picture.width()) / picture.height()};
        // Done once here, so QPainter need not multiply in the alpha again each time the sticker
        // is drawn.
        face.sticker = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    return face;
}

Effects readEffects(const ChannelMap& args) {
    Effects e;
    const ChannelValue* value = args.find(QStringLiteral("effects"));
    if (!value || value->isNull())
        return e;
    const ChannelMap& m = mapOf(*value);
    if (const ChannelValue* lut = m.find(QStringLiteral("lut"))) {
        const ChannelMap& l = mapOf(*lut);
        const ChannelValue* size = l.find(QStringLiteral("size"));
        const ChannelValue* data = l.find(QStringLiteral("data"));
        const int64_t* n = size ? size->get<int64_t>() : nullptr;
        const QByteArray* rgba = data ? data->get<QByteArray>() : nullptr;
        // The size range is tested before the cube is worked out, so the product stays small: 256
        // gives 67108864 bytes. For size 2 the table must be exactly 2 * 2 * 2 * 4 = 32 bytes.
        if (!n || !rgba || *n < 2 || *n > 256 || rgba->size() != *n * *n * *n * 4)
            badArguments();
        QByteArray rgb;
        rgb.reserve(rgba->size() / 4 * 3);
        // Drops the fourth byte of each entry, so the 32 bytes of a size 2 table become 24.
        for (qsizetype i = 0; i < rgba->size(); i += 4)
            rgb.append(rgba->constData() + i, 3);
        e.filters.lut = Lut(int(*n), rgb);
        e.filters.lutStrength = 1; // the table arrives already mixed by its strength
    }
    if (const ChannelValue* matrix = m.find(QStringLiteral("matrix"))) {
        // The numbers may arrive as a typed list of doubles or as a general list mixing integers
        // and doubles. Another type leaves values empty and so fails the count of 12 below.
        std::vector<double> values;
        if (const std::vector<double>* f = matrix->get<std::vector<double>>()) {
            values = *f;
        } else if (const ChannelList* list = matrix->get<ChannelList>()) {
            for (const ChannelValue& item : *list) {
                const std::optional<double> d = number(item);
                if (!d)
                    badArguments();
                values.push_back(*d);
            }
        }
        if (values.size() != 12)
            badArguments();
        std::array<double, 12> a{};
        std::copy(values.begin(), values.end(), a.begin());
        e.filters.matrix = a;
    }
    if (const ChannelValue* smooth = m.find(QStringLiteral("smooth"))) {
        const std::optional<double> d = number(*smooth);
        if (!d || !std::isfinite(*d))
            badArguments();
        e.filters.smooth = std::clamp(*d, 0.0, 1.0);
    }
    if (const ChannelValue* overlay = m.find(QStringLiteral("overlay"))) {
        const QByteArray* png = overlay->get<QByteArray>();
        if (!png)
            badArguments();
        QImage image = QImage::fromData(*png);
        if (image.isNull())
            badArguments();
        e.overlay = image.convertToFormat(QImage::Format_RGBA8888);
    }
    if (const ChannelValue* face = m.find(QStringLiteral("face")); face && !face->isNull()) {
        FaceStage stage = readFace(mapOf(*face));
        // A face entry that asks for nothing is dropped, so the detector is not run for it.
        if (stage.eyes > 0 || stage.slim > 0 || stage.sticker)
            e.face = std::move(stage);
    }
    // A smoothing of 0 does not count, so a map holding just that still takes the unfiltered path.
    e.any = e.filters.lut || e.filters.matrix || e.filters.smooth > 0 || e.overlay || e.face;
    return e;
}

// ---- frames

int even(double v) {
    // Clears the lowest bit after rounding down, since I420 halves its chroma planes and wants
    // even sides: 853.5 becomes 852. The lower limit turns 1 into 2.
    return std::max(2, int(std::floor(v)) & ~1);
}

// Never upscaled: the short side becomes min(short, the picture's short side), both even.
QSize scaledSize(QSize source, int shortSide) {
    const int small = std::min(source.width(), source.height());
    // For a 1707 by 1280 picture and a short side of 640 the factor is 0.5, giving 853.5 and 640,
    // thus 852 by 640.
    const double f = small > shortSide ? double(shortSide) / small : 1.0;
    return QSize(even(source.width() * f), even(source.height() * f));
}

// The picture fitted inside the frame, centred on black.
QImage fitted(const QImage& picture, QSize frame) {
    if (picture.size() == frame)
        return picture;
    // A 640 by 480 picture in a 1280 by 720 frame becomes 960 by 720 and is drawn 160 from the
    // left. When the shapes match there are no bars, and plain scaling is enough.
    const QSize inner = picture.size().scaled(frame, Qt::KeepAspectRatio);
    if (inner == frame)
        return picture.scaled(frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(frame, QImage::Format_RGBA8888);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(
        QRect(QPoint((frame.width() - inner.width()) / 2, (frame.height() - inner.height()) / 2),
              inner),
        picture);
    p.end();
    return out;
}

// The short side of what the detector gets, at most: 1280 by 720 is sent as 640 by 360, and
// smaller frames go as they are.
constexpr int kFaceShortSide = 360;
constexpr int kFaceEvery = 3;

// Asks the app's detector on the event-loop thread and waits for it here, on the job thread.
QList<FacePoints> detectFaces(const QImage& frame, Deadline deadline) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw JobError(QStringLiteral("io"), "no event loop for the detector");
    const QSize small =
        frame.size().scaled(kFaceShortSide, kFaceShortSide, Qt::KeepAspectRatioByExpanding);
    const QImage picture =
        frame.size().width() > small.width()
            ? frame.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : frame;
    // The detector reads these bytes on another thread and may still do so after this function has
    // given up and the frame is gone, so they are copied.
    QByteArray rgba(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes());
    // Shared between the waiting job and the coroutine. Whichever ends last frees the promise, so
    // an answer that comes after a timeout still lands in live memory.
    auto answer = std::make_shared<std::promise<QList<FacePoints>>>();
    std::future<QList<FacePoints>> faces = answer->get_future();
    const int w = picture.width();
    const int h = picture.height();
    // Runs on the application object's thread, so that thread must not be blocked waiting for this
    // job, or the answer cannot come.
    QMetaObject::invokeMethod(app, [answer, rgba = std::move(rgba), w, h]() mutable {
        // The coroutine lambda captures nothing and takes its data as parameters. Parameters are
        // kept in the coroutine frame, while captures would go with the lambda object while the
        // coroutine is suspended.
        detach(
            nullptr,
            [](std::shared_ptr<std::promise<QList<FacePoints>>> answer, QByteArray rgba, int w,
               int h) -> QCoro::Task<void> {
                try {
                    auto asking = FaceDevices::detector().detectImage(std::move(rgba), w, h);
                    answer->set_value(facePointsOf(co_await std::move(asking)));
                } catch (...) {
                    // Carries the failure over to the job thread, where faces.get() throws it.
                    answer->set_exception(std::current_exception());
                }
            }(answer, std::move(rgba), w, h),
            QStringLiteral("video face detection"));
    });
    // Waits in short steps, so quitting or the deadline ends the wait within about 100 ms even
    // when the detector does not answer.
    while (faces.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (stopping())
            throw JobError(QStringLiteral("io"), "app quits");
        if (std::chrono::steady_clock::now() > deadline)
            throw JobError(QStringLiteral("timeout"), "job took too long");
    }
    return faces.get();
}

// Face tracking for one job: faces found on every third picture and kept in between; a failing
// detector ends face effects for the rest of the job.
struct FaceTracking {
    QList<FacePoints> faces;
    int64_t pictures = 0;
    bool off = false;

    void update(const QImage& frame, Deadline deadline) {
        // The count before the increment is tested, so detection runs at 0, 3, 6 and so on,
        // starting with the first picture.
        if (off || pictures++ % kFaceEvery != 0)
            return;
        try {
            faces = detectFaces(frame, deadline);
        } catch (...) {
            // Quitting and running out of time must end the job; other failures just cost the face
            // effects.
            if (stopping() || std::chrono::steady_clock::now() > deadline)
                throw;
            // The rest of the effects still apply.
            qDebug().noquote() << "video face effects left out:" << currentExceptionTypeName();
            off = true;
            // Faces left from an earlier picture would otherwise stay in place while the video
            // moves on.
            faces.clear();
        }
    }
};

// Draws in the sticker's own axes: the origin is moved to its centre and turned, so the picture
// lies around 0, 0. save() and restore() keep one face's turn from adding to the next. The caller
// must have checked that the sticker is set.
void paintStickers(QImage& frame, const FaceStage& face, const QList<FacePoints>& faces) {
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype i = 0; i < std::min<qsizetype>(faces.size(), FacePoints::kMaxFaces); ++i) {
        const StickerPlacement at =
            FaceGeometry::of(faces[i], frame.width(), frame.height()).place(face.spec);
        const double height = at.width / face.spec.aspect;
        p.save();
        p.translate(at.center);
        // The placement's angle is in radians, while QPainter takes degrees.
        p.rotate(at.rotation * 180 / M_PI);
        p.drawImage(QRectF(-at.width / 2, -height / 2, at.width, height), *face.sticker);
        p.restore();
    }
}

// The frame is the only holder of its pixels, so bits() works on them where they lie.
void filterInPlace(QImage& frame, const PixelFilters& f, std::span<ColourMemo> memos) {
    applyFilters(std::span(frame.bits(), size_t(frame.sizeInBytes())), frame.width(),
                 frame.height(), f, memos);
}

// Takes one picture through the effects. Faces are looked up before the picture is changed, then
// warps and colour filters run in one pass. Without stickers the overlay joins that pass; with
// them it gets a pass of its own at the end.
void applyEffects(QImage& frame, const Effects& e, const std::optional<QByteArray>& overlay,
                  std::span<ColourMemo> memos, FaceTracking& tracking, Deadline deadline) {
    if (!e.any)
        return;
    // A copy, because warp records and overlay are set per picture and must not stay in the job's
    // filters.
    PixelFilters f = e.filters;
    if (e.face) {
        tracking.update(frame, deadline);
        if (!tracking.faces.isEmpty()) {
            f.warpData = warpRecords(tracking.faces, frame.width(), frame.height());
            f.eyes = e.face->eyes;
            f.slim = e.face->slim;
        }
    }
    // Stickers lie beneath the overlay, so then it is drawn after them.
    const bool stickers = e.face && e.face->sticker && !tracking.faces.isEmpty();
    if (!stickers)
        f.overlay = overlay;
    filterInPlace(frame, f, memos);
    if (stickers) {
        paintStickers(frame, *e.face, tracking.faces);
        if (overlay) {
            PixelFilters over;
            over.overlay = overlay;
            // No memos are passed: they hold results for the job's colour filters, which this pass
            // leaves out.
            filterInPlace(frame, over, {});
        }
    }
}

QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG holds no alpha, so the picture is reduced to three channels first.
    if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 85))
        throw JobError(QStringLiteral("encode_failed"), "picture not written");
    return bytes;
}

// The frame shown at ms (clamped into the file), scaled to the short side, as JPEG.
QByteArray frameAt(const QString& path, int64_t ms, int shortSide, const MediaInfo& info,
                   Deadline deadline) {
    if (!info.hasVideo)
        throw JobError(QStringLiteral("no_video"), "no picture");
    std::optional<Frame> frame;
    // For a 5000 ms file, asking for 9000 reads from 4000 to the end and keeps the last picture. A
    // file shorter than a second is read from its start.
    if (ms >= info.durationMs) {
        // Past the end: the last frame there is.
        FrameReader reader(path, info, std::max<int64_t>(0, info.durationMs - 1000), deadline);
        while (std::optional<Frame> f = reader.next())
            frame = std::move(f);
    } else {
        FrameReader reader(path, info, std::max<int64_t>(0, ms), deadline);
        // next() is the fallback when preroll() has no picture to give.
        frame = reader.preroll();
        if (!frame)
            frame = reader.next();
    }
    if (!frame)
        throw JobError(QStringLiteral("unreadable"), "no frame");
    const QSize size = scaledSize(frame->size, shortSide);
    const PictureView picture(*frame);
    return jpegOf(picture.image().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// ---- jobs

struct JobResult {
    // Left empty when the job failed; code and message then tell why.
    ChannelValue value;
    QString code; // empty on success
    QString message;
};

// Runs a job and returns its failure as data, so the error code survives the way back through the
// QFuture. JobError is caught first because it carries its own code; other standard exceptions
// become a plain "io" without their text.
template <typename F> JobResult guarded(F job) {
    try {
        return JobResult{job(), {}, {}};
    } catch (const JobError& e) {
        return JobResult{{}, e.code(), QString::fromUtf8(e.what())};
    } catch (const std::exception&) {
        return JobResult{{}, QStringLiteral("io"), QStringLiteral("video job failed")};
    }
}

// One deadline covers both the probing and the cover. A file without video gets no cover but still
// answers with its duration, where frameJob() fails with no_video.
ChannelValue probeJob(QString path) {
    const Deadline deadline = deadlineIn(kLookTimeout);
    const MediaInfo info = discover(path, deadline);
    ChannelMap out;
    if (info.hasVideo) {
        // The first frame of a camera take is often black, so the cover comes from later on.
        const int64_t at = std::min<int64_t>(1000, info.durationMs / 2);
        out.set(QStringLiteral("cover"), frameAt(path, at, 720, info, deadline));
    }
    out.set(QStringLiteral("durationMs"), info.durationMs);
    return out;
}

ChannelValue frameJob(QString path, int64_t ms, int shortSide) {
    const Deadline deadline = deadlineIn(kLookTimeout);
    const MediaInfo info = discover(path, deadline);
    return frameAt(path, ms, shortSide, info, deadline);
}

// A stretch of a file, in milliseconds from that file's start. The values are as the caller sent
// them until encodeJob() trims them to the file.
struct Clip {
    QString path;
    int64_t startMs = 0;
    int64_t endMs = 0;
};

// Both prepare and compose end up as this job. A maxMs of 0 or less means no limit.
struct EncodeJob {
    std::vector<Clip> clips;
    QString output;
    int shortSide = 720;
    int64_t maxMs = 60000;
    int bitrate = 2500000;
    Effects effects;
    bool single = false; // prepare: a file without video is "no_video"
};

// A clip that has passed the checks in encodeJob(): its file has video, it starts before the
// file's end, and endMs lies within the file.
struct UsableClip {
    Clip clip;
    MediaInfo info;
};

std::atomic<int64_t> faststartCounter{0};

// The counter keeps names apart when two encodes reach this in the same millisecond. Without a
// scratch folder the file goes beside the output.
QString faststartFileFor(const QString& output) {
    const std::optional<QString> scratch = mediaScratchFolder();
    const QString folder = scratch ? *scratch : QFileInfo(output).absolutePath();
    return QDir(folder).filePath(QStringLiteral("faststart-%1-%2.tmp")
                                     .arg(QString::number(QDateTime::currentMSecsSinceEpoch()),
                                          QString::number(faststartCounter.fetch_add(1))));
}

// The RGBA frame fitted into the output size on black; the frame itself when it fits already.
Frame fittedRgba(const Frame& frame, QSize size) {
    if (frame.size == size)
        return frame;
    // Outlives the view, which ends with the inner block. That works because the sizes differ
    // here, so fitted() has made a new picture rather than handing back the one in the view.
    QImage image;
    {
        const PictureView picture(frame);
        image = fitted(picture.image(), size);
    }
    if (image.format() != QImage::Format_RGBA8888)
        image = image.convertToFormat(QImage::Format_RGBA8888);
    Frame out = newRgbaFrame(size, frame.ptsUs);
    PictureEdit edit(out);
    // Copied row by row, as the two pictures need not have the same stride.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(edit.image().scanLine(y), image.constScanLine(y), size_t(size.width()) * 4);
    return out;
}

// The output frames of a clip: its used length at 30 fps, at least one.
int64_t framesOf(const Clip& clip) {
    // Adding 500 rounds to the nearest frame: 50 ms is 1.5 frames and gives 2, while 10 ms gives 0
    // and is raised to 1.
    return std::max<int64_t>(1, ((clip.endMs - clip.startMs) * kFps + 500) / 1000);
}

// While one clip is encoded, the next one's decoder starts and its sound is read, each on a
// thread of its own, so the encoder does not wait for them between clips.
class ClipAhead {
public:
    // Both threads start at once, with copies of what they need. audioFrames counts samples per
    // channel, at four bytes for each stereo pair.
    ClipAhead(const UsableClip& u, Pixels pixels, int64_t audioFrames, Deadline deadline)
        : reader_(std::async(
              std::launch::async,
              [path = u.clip.path, info = u.info, start = u.clip.startMs, pixels, deadline] {
                  return std::make_unique<FrameReader>(path, info, start, deadline, pixels,
                                                       Reading::stream);
              }))
        , sound_(std::async(std::launch::async, [u, audioFrames, deadline] {
            // A clip without sound plays silence.
            return u.info.hasAudio ? readAudio(u.clip.path, u.clip.startMs, audioFrames, deadline)
                                   : QByteArray(qsizetype(audioFrames) * 4, '\0');
        })) {}

    // reader() and sound() use up their futures, so each may be called once. An error from the
    // thread is thrown there.
    std::unique_ptr<FrameReader> reader() { return reader_.get(); }
    // Interleaved stereo samples, at least the clip's frames of them.
    QByteArray sound() { return sound_.get(); }

private:
    // A future from std::async waits for its thread when destroyed, so dropping an unused
    // ClipAhead blocks until both threads are done.
    std::future<std::unique_ptr<FrameReader>> reader_;
    std::future<QByteArray> sound_;
};

// Writes the clips one after another at a fixed frame rate; there must be at least one. The first
// clip that yields a picture sets the output size and starts the writer, and later clips are
// fitted into that size. Removing files after a failure is left to encodeJob().
void writeClips(const EncodeJob& job, const std::vector<UsableClip>& clips, const QString& part,
                const QString& faststart, Deadline deadline) {
    // Rounds up to whole frames: 60000 ms allows 1800, and 50 ms allows 2.
    const int64_t maxFrames =
        job.maxMs > 0 ? (job.maxMs * kFps + 999) / 1000 : std::numeric_limits<int64_t>::max();
    std::optional<Mp4Writer> writer;
    QSize size;
    std::optional<QByteArray> overlay;
    // The job's filters never change, so each colour's step is worked out once for all frames;
    // four bands of rows share the work. Without effects no memo is needed.
    std::vector<ColourMemo> memos(job.effects.any ? 4 : 0);
    // Without effects the decoder's I420 pictures go to the encoder as they are.
    const Pixels pixels = job.effects.any ? Pixels::rgba : Pixels::i420;
    FaceTracking faces;
    // Enough sound for the clip's frames: a prefix of a longer read holds the same samples.
    const auto ahead = [&](size_t i) {
        return std::make_unique<ClipAhead>(
            clips[i], pixels, std::min(framesOf(clips[i].clip), maxFrames) * kSamplesPerFrame,
            deadline);
    };
    std::unique_ptr<ClipAhead> next = ahead(0);
    int64_t written = 0;
    for (size_t i = 0; i < clips.size(); ++i) {
        if (written >= maxFrames)
            break;
        const UsableClip& u = clips[i];
        // next is empty when the previous clip had no picture and was skipped, so this clip is
        // then opened on the spot.
        const std::unique_ptr<ClipAhead> opening = next ? std::move(next) : ahead(i);
        // Cut to what the limit leaves: with 1800 allowed and 1700 written, a clip of 300 frames
        // gives 100.
        const int64_t frames = std::min(framesOf(u.clip), maxFrames - written);
        const std::unique_ptr<FrameReader> reader = opening->reader();
        std::optional<Frame> current = reader->next();
        if (!current)
            continue;
        // Started once this clip is known to have a picture, and not at all when this clip uses up
        // the limit.
        if (i + 1 < clips.size() && written + frames < maxFrames)
            next = ahead(i + 1);
        if (!writer) {
            size = scaledSize(current->size, job.shortSide);
            EncodeSettings settings{size.width(), size.height(), job.bitrate, faststart, pixels};
            writer.emplace(part, settings, deadline);
            // The overlay is scaled once, to the output size. Four bytes per pixel leave no
            // padding in the rows, so the bytes are taken in one piece; they must be copied
            // because the scaled picture is a temporary.
            if (job.effects.overlay)
                overlay = QByteArray(
                    reinterpret_cast<const char*>(
                        job.effects.overlay
                            ->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .constBits()),
                    qsizetype(size.width()) * size.height() * 4);
        }
        const QByteArray audio = opening->sound();
        std::optional<Frame> pending = reader->next();
        const int64_t startUs = u.clip.startMs * 1000;
        // A picture shown for several output frames is fitted and filtered once; the frame it
        // came from is not used again, so its pixels are worked in place.
        std::optional<Frame> ready;
        for (int64_t k = 0; k < frames; ++k) {
            // Multiplying before dividing keeps the times from drifting: frame 1 lies 33333
            // microseconds after the start and frame 30 exactly 1000000.
            const int64_t t = startUs + k * 1000000 / kFps;
            // Moves on to the last picture due by t. A 60 fps source has about half its pictures
            // passed over, a 15 fps one shows each for two output frames, and when the file runs
            // out the last picture stays.
            while (pending && pending->ptsUs <= t) {
                current = std::move(pending);
                pending = reader->next();
                ready.reset();
            }
            if (!ready) {
                if (pixels == Pixels::i420) {
                    ready = fittedI420(*current, size);
                } else {
                    // Taking the frame out of current leaves no second holder of its pixels.
                    // current is then an empty frame, which does no harm because ready is reset
                    // exactly when current gets a new picture.
                    Frame picture = fittedRgba(std::exchange(*current, Frame{}), size);
                    {
                        // In a block of its own, so the edit is over before the picture moves into
                        // ready.
                        PictureEdit edit(picture);
                        applyEffects(edit.image(), job.effects, overlay, memos, faces, deadline);
                    }
                    ready = std::move(picture);
                }
            }
            const qsizetype bytes = qsizetype(kSamplesPerFrame) * 4;
            // Each output frame brings its own equal slice of sound, so picture and sound advance
            // together.
            writer->push(*ready, audio.mid(qsizetype(k) * bytes, bytes));
        }
        written += frames;
    }
    // Reached when probing found video in the clips but none of them gave a picture.
    if (!writer)
        throw JobError(QStringLiteral("no_clips"), "nothing to write");
    writer->finish();
}

// Trims the clips, then writes to a part file, so a half-written video does not appear under the
// output name. Clips that cannot be used are skipped, except that missing video is an error when
// single is set. Whatever discover() throws ends the whole job.
ChannelValue encodeJob(EncodeJob job) {
    const Deadline deadline = deadlineIn(kEncodeTimeout);
    std::vector<UsableClip> usable;
    // Stretches of one file are probed once.
    QHash<QString, MediaInfo> probed;
    for (const Clip& c : job.clips) {
        if (c.endMs <= c.startMs)
            continue;
        auto known = probed.constFind(c.path);
        if (known == probed.constEnd())
            known = probed.insert(c.path, discover(c.path, deadline));
        const MediaInfo info = *known;
        if (!info.hasVideo) {
            if (job.single)
                throw JobError(QStringLiteral("no_video"), "no picture");
            continue;
        }
        if (c.startMs >= info.durationMs)
            continue;
        // A negative start becomes 0, and the open end that prepareArgs() sets becomes the file's
        // length.
        usable.push_back(
            {Clip{c.path, std::max<int64_t>(0, c.startMs), std::min(c.endMs, info.durationMs)},
             info});
    }
    if (usable.empty())
        throw JobError(QStringLiteral("no_clips"), "no usable clip");
    const QString part = job.output + QStringLiteral(".part");
    const QString faststart = faststartFileFor(job.output);
    try {
        writeClips(job, usable, part, faststart, deadline);
    } catch (...) {
        // Both working files are removed whatever was thrown, and the error then goes on to
        // guarded().
        QFile::remove(part);
        QFile::remove(faststart);
        throw;
    }
    QFile::remove(faststart);
    std::error_code error;
    // Part and output lie in the same folder, so a rename is enough and replaces an older output.
    // The names go through UTF-16 to keep non-ASCII characters intact.
    std::filesystem::rename(std::filesystem::path(part.toStdU16String()),
                            std::filesystem::path(job.output.toStdU16String()), error);
    if (error) {
        QFile::remove(part);
        throw JobError(QStringLiteral("io"), "output not written");
    }
    return ChannelValue();
}

// One clip from 0 to the largest int64_t, which stands for the whole file. Sizes and bitrates out
// of range are clamped rather than refused: a short side of 1 becomes 2.
EncodeJob prepareArgs(const ChannelMap& m) {
    EncodeJob job;
    job.single = true;
    job.clips.push_back(Clip{needText(m, "input"), 0, std::numeric_limits<int64_t>::max()});
    job.output = needText(m, "output");
    job.shortSide = int(std::clamp<int64_t>(optInt(m, "short").value_or(720), 2, 8192));
    job.maxMs = optInt(m, "maxMs").value_or(60000);
    job.bitrate = int(std::clamp<int64_t>(optInt(m, "bitrate").value_or(2500000), 1000, 100000000));
    job.effects = readEffects(m);
    return job;
}

// The bitrate is not read here and stays at the EncodeJob default. A clip sent without times runs
// from 0 to 0 and is skipped by encodeJob(), while one without a path refuses the whole call.
EncodeJob composeArgs(const ChannelMap& m) {
    EncodeJob job;
    const ChannelValue* clips = m.find(QStringLiteral("clips"));
    const ChannelList* list = clips ? clips->get<ChannelList>() : nullptr;
    if (!list)
        badArguments();
    for (const ChannelValue& item : *list) {
        const ChannelMap& c = mapOf(item);
        job.clips.push_back(Clip{needText(c, "path"), optInt(c, "startMs").value_or(0),
                                 optInt(c, "endMs").value_or(0)});
    }
    job.output = needText(m, "output");
    job.shortSide = int(std::clamp<int64_t>(optInt(m, "short").value_or(720), 2, 8192));
    job.maxMs = optInt(m, "maxMs").value_or(60000);
    job.effects = readEffects(m);
    return job;
}

void requirePlugins(const QStringList& missing) {
    if (!missing.isEmpty())
        throw JobError(QStringLiteral("missing_plugin"), "GStreamer element missing");
}

// Arguments are read before anything is queued, so a bad call is refused without taking a pool
// thread. Each branch either sets running or throws, which keeps the await below from meeting a
// future without a job. Jobs hold their own values, not references into args.
QCoro::Task<ChannelValue> handle(QString method, ChannelValue args) {
    QFuture<JobResult> running;
    {
        const JobResult refused = guarded([&]() -> ChannelValue {
            const Plugins& p = plugins();
            const ChannelMap& m = mapOf(args);
            if (method == QLatin1String("probe")) {
                requirePlugins(p.missingDecode);
                running = QtConcurrent::run(&lookPool(), [path = needText(m, "path")] {
                    // This guarded() runs on the pool thread; the outer one covers the reading of
                    // arguments and the queueing.
                    return guarded([&] { return probeJob(path); });
                });
            } else if (method == QLatin1String("frame")) {
                requirePlugins(p.missingDecode);
                const QString path = needText(m, "path");
                const int64_t ms = optInt(m, "ms").value_or(0);
                const int shortSide =
                    int(std::clamp<int64_t>(optInt(m, "short").value_or(720), 2, 8192));
                running = QtConcurrent::run(&lookPool(), [path, ms, shortSide] {
                    return guarded([&] { return frameJob(path, ms, shortSide); });
                });
            } else if (method == QLatin1String("prepare") || method == QLatin1String("compose")) {
                // Encoding decodes its input as well, so both lists must be empty.
                requirePlugins(p.missingDecode + p.missingEncode);
                EncodeJob job =
                    method == QLatin1String("prepare") ? prepareArgs(m) : composeArgs(m);
                running = QtConcurrent::run(&encodePool(), [job = std::move(job)] {
                    return guarded([&] { return encodeJob(job); });
                });
            } else {
                throw JobError(QStringLiteral("bad_arguments"), "no such method");
            }
            return ChannelValue();
        });
        if (!refused.code.isEmpty())
            throw ChannelError(refused.code, refused.message);
    }
    const JobResult result = co_await running;
    if (!result.code.isEmpty())
        throw ChannelError(result.code, result.message);
    co_return result.value;
}

// At quit the jobs see the flag within a poll, take their pipelines to NULL and remove their
// part files before the process ends.
void stopJobs() {
    // The flag has to be set before the waits, or running jobs would simply carry on. Each wait
    // gives up after 5 seconds, so quitting is held up for about ten at most.
    stopping() = true;
    encodePool().waitForDone(5000);
    lookPool().waitForDone(5000);
}

} // namespace

void installVideoPipeline(NativeChannels& channels) {
    plugins(); // reports missing elements once, at start
    // A static initialiser runs once, so installing again does not add a second post routine.
    // Without an application object at that first call, none is added.
    static const bool stopAtQuit = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(stopJobs);
        return true;
    }();
    Q_UNUSED(stopAtQuit);
    channels.registerHandler(QStringLiteral("tambrisol/video"), handle);
}
