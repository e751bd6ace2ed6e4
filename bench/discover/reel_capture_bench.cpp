// Reel capture, each case against a baseline timed in the same run:
// - draft_save: saving a draft with two 20 MB clips (copies, clean-up, draft.json) against
//   file_copy, QFile::copy of the same two files. Target: at most 1.15 times the baseline.
// - post_photos: ten 4000 x 3000 photos through preparePostPhotoBytes against photo_baseline,
//   one decode, smooth scale and quality-85 encode of each. Target: at most 1.6.
// - frame_seek: a still frame at 5,000 ms of a 10-s clip (a key frame every 2 s) against
//   frame_start, the frame at 0. Target: at most 4.
// - compose_two_clips: compose of the two 5-s halves of a 10-s 720 x 1280 clip against
//   plain_transcode, one GStreamer decode and encode of that clip with the same encoder settings.
//   Target: at most 1.3 (2.5 with effects, compose_with_effects).
// - camera_frame_copy: the reel camera's planes of a 1280 x 720 I420 preview frame against
//   frame_memcpy, one memcpy of the frame's bytes. Target: at most 1.5.
#include "discover/post_photos.h"
#include "discover/reel_camera.h"
#include "discover/reel_draft.h"
#include "kit/test_clip.h"
#include "media/video_pipeline/video_pipeline.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <benchmark/benchmark.h>
#include <cstring>
#include <gst/gst.h>

namespace {

QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

QString benchPath(const QString& name) {
    return benchDir().filePath(name);
}

const QStringList& bigClips() {
    static const QStringList paths = [] {
        QStringList out;
        for (int i = 0; i < 2; ++i) {
            QFile f(benchPath(QString("big-%1.mp4").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(20 * 1024 * 1024, char('a' + i)));
            out << f.fileName();
        }
        return out;
    }();
    return paths;
}

void draft_save(benchmark::State& state) {
    FileDraftStore store([] { return benchPath("drafts"); });
    bigClips(); // made before the timing starts
    for (auto _ : state) {
        auto draft = std::make_shared<ReelDraft>();
        for (const QString& p : bigClips())
            draft->clips->append(std::make_shared<ReelClip>(ReelClip{p, 5000, 0, 5000}));
        QCoro::waitFor(store.save(draft, std::nullopt));
        state.PauseTiming();
        QCoro::waitFor(store.delete_(draft->id));
        state.ResumeTiming();
    }
}
BENCHMARK(draft_save)->Unit(benchmark::kMillisecond);

void file_copy(benchmark::State& state) {
    bigClips();
    for (auto _ : state) {
        QDir().mkpath(benchPath("copies"));
        int i = 0;
        for (const QString& p : bigClips())
            QFile::copy(p, benchPath(QString("copies/c%1.mp4").arg(i++)));
        state.PauseTiming();
        QDir(benchPath("copies")).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(file_copy)->Unit(benchmark::kMillisecond);

const QList<QByteArray>& bigPhotos() {
    static const QList<QByteArray> photos = [] {
        QList<QByteArray> out;
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        for (int i = 0; i < 10; ++i)
            out << bytes;
        return out;
    }();
    return photos;
}

void post_photos(benchmark::State& state) {
    bigPhotos();
    for (auto _ : state)
        benchmark::DoNotOptimize(preparePostPhotoBytes(bigPhotos()));
}
BENCHMARK(post_photos)->Unit(benchmark::kMillisecond)->Iterations(3);

void photo_baseline(benchmark::State& state) {
    bigPhotos();
    for (auto _ : state) {
        for (const QByteArray& photo : bigPhotos()) {
            const QImage image =
                QImage::fromData(photo).scaledToWidth(1600, Qt::SmoothTransformation);
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 85);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(photo_baseline)->Unit(benchmark::kMillisecond)->Iterations(3);

NativeChannels& benchChannels() {
    static NativeChannels* channels = [] {
        auto* c = new NativeChannels;
        installVideoPipeline(*c);
        return c;
    }();
    return *channels;
}

QString clipOf(const QString& name, const kit::ClipSpec& spec) {
    const QString path = benchPath(name);
    if (!QFile::exists(path))
        kit::writeTestClip(path, spec);
    return path;
}

void frameAt(benchmark::State& state, int64_t ms) {
    DeviceVideoTools tools(benchChannels());
    const QString clip = clipOf("ten.mp4", {10000, 720, 1280, 30, "ball", 440});
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(tools.frame(clip, ms)));
}

void frame_seek(benchmark::State& state) {
    frameAt(state, 5000);
}
BENCHMARK(frame_seek)->Unit(benchmark::kMillisecond);

void frame_start(benchmark::State& state) {
    frameAt(state, 0);
}
BENCHMARK(frame_start)->Unit(benchmark::kMillisecond);

void composeTwo(benchmark::State& state, std::optional<VideoEffects> effects) {
    DeviceVideoTools tools(benchChannels());
    // The two halves of the clip the baseline transcodes, so both sides encode the same pictures.
    const QString ten = clipOf("ten.mp4", {10000, 720, 1280, 30, "ball", 440});
    for (auto _ : state) {
        const PreparedVideo v =
            QCoro::waitFor(tools.compose({{ten, 0, 5000}, {ten, 5000, 10000}}, effects));
        state.PauseTiming();
        QFile::remove(v.file);
        state.ResumeTiming();
    }
}

void compose_two_clips(benchmark::State& state) {
    composeTwo(state, std::nullopt);
}
BENCHMARK(compose_two_clips)->Unit(benchmark::kMillisecond)->Iterations(2);

void compose_with_effects(benchmark::State& state) {
    VideoEffects e;
    e.lut = Lut::identity(17);
    e.matrix = std::array<double, 12>{1.1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.9, 0.02};
    QImage overlay(720, 1280, QImage::Format_RGBA8888);
    overlay.fill(QColor(255, 255, 255, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    overlay.save(&buffer, "PNG");
    e.overlay = png;
    composeTwo(state, e);
}
BENCHMARK(compose_with_effects)->Unit(benchmark::kMillisecond)->Iterations(2);

void plain_transcode(benchmark::State& state) {
    const QString ten = clipOf("ten.mp4", {10000, 720, 1280, 30, "ball", 440});
    const std::string description =
        "filesrc location=\"" + ten.toStdString() +
        "\" ! decodebin name=d d. ! queue ! videoconvert ! video/x-raw,format=I420"
        " ! x264enc speed-preset=veryfast key-int-max=60 threads=4 bitrate=2500 ! h264parse"
        " ! queue ! mux. d. ! queue ! audioconvert ! audioresample ! avenc_aac bitrate=128000"
        " ! aacparse ! queue ! mux. mp4mux name=mux faststart=true ! filesink location=\"" +
        benchPath("plain.mp4").toStdString() + "\"";
    for (auto _ : state) {
        GstElement* p = gst_parse_launch(description.c_str(), nullptr);
        gst_element_set_state(p, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(p);
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        gst_message_unref(m);
        gst_object_unref(bus);
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
}
BENCHMARK(plain_transcode)->Unit(benchmark::kMillisecond)->Iterations(2);

QVideoFrame& previewFrame() {
    static QVideoFrame frame = [] {
        QVideoFrame f(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_YUV420P));
        f.map(QVideoFrame::WriteOnly);
        for (int p = 0; p < f.planeCount(); ++p)
            std::memset(f.bits(p), 90 + p, size_t(f.mappedBytes(p)));
        f.unmap();
        return f;
    }();
    return frame;
}

void camera_frame_copy(benchmark::State& state) {
    QVideoFrame& frame = previewFrame();
    for (auto _ : state) {
        CameraFrame planes = DeviceReelCamera::frame(frame, 90, true);
        benchmark::DoNotOptimize(planes.planes.data());
    }
}
BENCHMARK(camera_frame_copy)->Unit(benchmark::kMicrosecond);

void frame_memcpy(benchmark::State& state) {
    QVideoFrame& frame = previewFrame();
    for (auto _ : state) {
        // The same mapping and allocation the wrapper cannot avoid, then one plain copy.
        frame.map(QVideoFrame::ReadOnly);
        qsizetype total = 0;
        for (int p = 0; p < frame.planeCount(); ++p)
            total += frame.mappedBytes(p);
        QByteArray copy(total, Qt::Uninitialized);
        qsizetype at = 0;
        for (int p = 0; p < frame.planeCount(); ++p) {
            std::memcpy(copy.data() + at, frame.bits(p), size_t(frame.mappedBytes(p)));
            at += frame.mappedBytes(p);
        }
        frame.unmap();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(frame_memcpy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
