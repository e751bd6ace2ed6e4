/*
 * Encodes camera pictures and microphone samples to VP8 and Opus, and decodes such streams back to
 * pictures and sound, using GStreamer pipelines. Raw data enters through appsrc elements, and
 * results leave through appsink callbacks that run on GStreamer's own threads. Those callbacks
 * copy the data and queue it to a receiver object, so the user's function runs on the receiver's
 * thread. The encoder has separate pipelines for picture and sound, each started on its own, while
 * the decoder has one pipeline with both branches, started by its constructor. Failures to set up
 * are thrown as CodecError.
 */
#include "profiles_public/live/live_codec.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QVideoFrameFormat>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <optional>
#include <string>

namespace livecodec {

namespace {

void startGstOnce() {
    // The static is initialised once, even with several threads calling, and remembers the result,
    // so after a failure each later call throws again. gst_init_check reports a failure where
    // gst_init would end the process.
    static const bool started = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        return ok;
    }();
    if (!started)
        throw CodecError("GStreamer did not start");
}

// Tells whether a plugin element is installed, so a pipeline text can leave out an optional one.
// The lookup returns a reference that must be released.
bool hasElement(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// The pipeline texts are fixed here; only numbers of our own settings go into them.
GstElement* launch(const std::string& text) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
    // The parser can return a partly built pipeline together with an error, so both are released
    // before throwing.
    if (error) {
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw CodecError("live pipeline not made");
    }
    return pipeline;
}

// The caller owns the reference returned and must release it.
GstElement* byName(GstElement* pipeline, const char* name) {
    return gst_bin_get_by_name(GST_BIN(pipeline), name);
}

// Going to the NULL state stops the streaming threads, so no callback runs after this returns. The
// pointer is cleared through the reference, which makes a second call harmless.
void stopPipeline(GstElement*& pipeline) {
    if (!pipeline)
        return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

// Formats listed here can be copied plane by plane as they are; UNKNOWN sends pushVideo() through
// a QImage conversion instead.
GstVideoFormat gstFormat(QVideoFrameFormat::PixelFormat f) {
    switch (f) {
    case QVideoFrameFormat::Format_YUV420P:
        return GST_VIDEO_FORMAT_I420;
    case QVideoFrameFormat::Format_NV12:
        return GST_VIDEO_FORMAT_NV12;
    case QVideoFrameFormat::Format_BGRA8888:
        return GST_VIDEO_FORMAT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888:
        return GST_VIDEO_FORMAT_BGRx;
    case QVideoFrameFormat::Format_RGBA8888:
        return GST_VIDEO_FORMAT_RGBA;
    case QVideoFrameFormat::Format_RGBX8888:
        return GST_VIDEO_FORMAT_RGBx;
    case QVideoFrameFormat::Format_ARGB8888:
        return GST_VIDEO_FORMAT_ARGB;
    case QVideoFrameFormat::Format_XRGB8888:
        return GST_VIDEO_FORMAT_xRGB;
    case QVideoFrameFormat::Format_YUYV:
        return GST_VIDEO_FORMAT_YUY2;
    case QVideoFrameFormat::Format_UYVY:
        return GST_VIDEO_FORMAT_UYVY;
    default:
        return GST_VIDEO_FORMAT_UNKNOWN;
    }
}

// A buffer of the planes in GStreamer's own layout for that format and size.
GstBuffer* packed(const GstVideoInfo& info, int planes, const uchar* const bits[],
                  const int bytesPerLine[]) {
    // The caller gets a buffer it owns, with the pixels copied, so the source may be unmapped
    // afterwards.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (int p = 0; p < planes && p < int(GST_VIDEO_INFO_N_PLANES(&info)); ++p) {
        const int rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, p);
        const int dstStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
        // Source and target rows may be padded differently, so the shorter length is copied and
        // each side steps by its own stride. An I420 picture 642 wide has 644-byte luma rows in
        // GStreamer; from a source with 704-byte rows, 644 bytes of each are taken.
        const int rowBytes = std::min(dstStride, bytesPerLine[p]);
        uchar* dst = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, p);
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + size_t(y) * dstStride, bits[p] + size_t(y) * bytesPerLine[p],
                        size_t(rowBytes));
    }
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

} // namespace

// Copies the three planes into a new frame, so the caller's memory may go away afterwards. An
// invalid frame is returned when the new one cannot be mapped.
QVideoFrame i420Frame(int width, int height, const uint8_t* const planes[3], const int strides[3]) {
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_YUV420P));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int p = 0; p < 3; ++p) {
        // Chroma planes have half the rows, rounded up: a height of 721 gives 361, so the last odd
        // line keeps its colour.
        const int rows = p == 0 ? height : (height + 1) / 2;
        const int rowBytes = std::min(frame.bytesPerLine(p), strides[p]);
        uchar* dst = frame.bits(p);
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + size_t(y) * frame.bytesPerLine(p), planes[p] + size_t(y) * strides[p],
                        size_t(rowBytes));
    }
    frame.unmap();
    return frame;
}

// State shared with the appsink callbacks, which hold a raw pointer to it. It must therefore stay
// at one address and outlive both pipelines. The element pointers are owned references, and info
// holds the format last announced to videoSrc, valid once haveInfo is set.
struct Encoder::Parts {
    CaptureSettings camera;
    QObject* receiver = nullptr;
    std::function<void(EncodedFrame)> out;
    GstElement* video = nullptr;
    GstElement* videoSrc = nullptr;
    GstElement* videoSink = nullptr;
    GstElement* audio = nullptr;
    GstElement* audioSrc = nullptr;
    GstVideoInfo info{};
    bool haveInfo = false;
    std::chrono::steady_clock::time_point lastFrame{};

    // Runs on a streaming thread for both kinds of output. The pulled sample is owned here and
    // released on every path past the null test.
    static GstFlowReturn onSample(GstAppSink* sink, gpointer data, char kind) {
        auto* self = static_cast<Parts*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            EncodedFrame frame;
            frame.kind = kind;
            // Encoders flag pictures that depend on earlier ones as delta units, so a video buffer
            // without the flag is a key frame. Sound is never marked as key.
            frame.key = kind == 'V' && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            // GStreamer counts in nanoseconds and frames carry microseconds: 40000000 becomes
            // 40000. A buffer without a time gets 0.
            frame.ptsUs = GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / 1000) : 0;
            // A deep copy, since the mapped memory is gone after the unmap.
            frame.payload =
                QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buffer, &map);
            // The lambda carries its own copies of the function and frame, so it needs nothing
            // from Parts when it runs later on the receiver's thread.
            QMetaObject::invokeMethod(
                self->receiver, [out = self->out, frame] { out(frame); }, Qt::QueuedConnection);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    static GstFlowReturn onVideo(GstAppSink* sink, gpointer data) {
        return onSample(sink, data, 'V');
    }
    static GstFlowReturn onAudio(GstAppSink* sink, gpointer data) {
        return onSample(sink, data, 'A');
    }

    static void listen(GstElement* sink, GstFlowReturn (*f)(GstAppSink*, gpointer), Parts* self) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = f;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
    }
};

// Stores the settings only; no pipeline exists until startVideo() or startAudio().
Encoder::Encoder(CaptureSettings camera, QObject* receiver, std::function<void(EncodedFrame)> out)
    : d_(std::make_unique<Parts>()) {
    startGstOnce();
    d_->camera = camera;
    d_->receiver = receiver;
    d_->out = std::move(out);
}

// The pipelines stop first, so no callback can still be using Parts when the remaining references
// and Parts itself go.
Encoder::~Encoder() {
    stopPipeline(d_->video);
    stopPipeline(d_->audio);
    for (GstElement* e : {d_->videoSrc, d_->videoSink, d_->audioSrc})
        if (e)
            gst_object_unref(e);
}

void Encoder::startVideo() {
    // A second call leaves the running pipeline alone.
    if (d_->video)
        return;
    const CaptureSettings& c = d_->camera;
    // Real-time VP8 at a constant rate, with a key frame at least every 60 frames.
    const std::string text =
        "appsrc name=src is-live=true format=time do-timestamp=true ! queue max-size-buffers=4 "
        "leaky=downstream ! videoconvert ! videoscale ! video/x-raw,format=I420,width=" +
        std::to_string(c.width) + ",height=" + std::to_string(c.height) +
        " ! vp8enc deadline=1 end-usage=cbr target-bitrate=" + std::to_string(c.maxBitrate) +
        " keyframe-max-dist=60 threads=2 ! appsink name=sink sync=false";
    // The queue drops its oldest pictures when the encoder falls behind, which keeps delay short.
    // Scaling to a fixed size inside the pipeline means the encoded size holds whatever size the
    // camera delivers.
    d_->video = launch(text);
    d_->videoSrc = byName(d_->video, "src");
    d_->videoSink = byName(d_->video, "sink");
    // The callback is set before the pipeline plays, so the first encoded frame is not missed.
    Parts::listen(d_->videoSink, &Parts::onVideo, d_.get());
    if (gst_element_set_state(d_->video, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw CodecError("live video pipeline did not start");
}

void Encoder::startAudio() {
    if (d_->audio)
        return;
    // Without a far-end probe the echo canceller cannot run, and the host plays no room sound.
    const std::string dsp = hasElement("webrtcdsp")
                                ? "webrtcdsp echo-cancel=false noise-suppression=true "
                                  "gain-control=true high-pass-filter=false ! audioconvert ! "
                                : "";
    // The caps fix what pushAudio() must be given: signed 16-bit little-endian mono samples at
    // 48000 per second, so 20 ms is 960 samples or 1920 bytes. Noise suppression is put in only
    // where the plugin is installed.
    const std::string text =
        "appsrc name=src is-live=true format=time do-timestamp=true "
        "caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! queue ! "
        "audioconvert ! " +
        dsp + "opusenc dtx=true inband-fec=true ! appsink name=sink sync=false";
    d_->audio = launch(text);
    d_->audioSrc = byName(d_->audio, "src");
    GstElement* sink = byName(d_->audio, "sink");
    Parts::listen(sink, &Parts::onAudio, d_.get());
    // Nothing addresses this sink again, so its reference is not kept; the video sink's is, for
    // forceKeyFrame().
    gst_object_unref(sink);
    if (gst_element_set_state(d_->audio, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw CodecError("live sound pipeline did not start");
}

// Ignored until startVideo() has run. Frames that come too fast are dropped, the rest are copied
// into a GStreamer buffer, and appsrc stamps them with their time of arrival.
void Encoder::pushVideo(const QVideoFrame& input) {
    if (!d_->videoSrc || !input.isValid())
        return;
    const auto now = std::chrono::steady_clock::now();
    const int fps = std::max(1, d_->camera.fps);
    // The limit is nine tenths of the frame interval, so slight jitter does not cost a frame. At
    // 30 fps the interval is 33333 microseconds, and a frame less than 29999 after the last
    // accepted one is dropped.
    if (d_->haveInfo && now - d_->lastFrame < std::chrono::microseconds(1000000 / fps) * 9 / 10)
        return;
    d_->lastFrame = now;
    QVideoFrame frame(input);
    GstVideoFormat format = gstFormat(frame.pixelFormat());
    QImage image;
    GstBuffer* buffer = nullptr;
    GstVideoInfo info;
    // Mapping can fail even for a known format, for example with some GPU-held frames; the QImage
    // path below then serves as the fallback.
    if (format != GST_VIDEO_FORMAT_UNKNOWN && frame.map(QVideoFrame::ReadOnly)) {
        gst_video_info_set_format(&info, format, guint(frame.width()), guint(frame.height()));
        const uchar* bits[4] = {};
        int lines[4] = {};
        for (int p = 0; p < frame.planeCount() && p < 4; ++p) {
            bits[p] = frame.bits(p);
            lines[p] = frame.bytesPerLine(p);
        }
        buffer = packed(info, frame.planeCount(), bits, lines);
        frame.unmap();
    } else {
        image = frame.toImage().convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull())
            return;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGBA, guint(image.width()),
                                  guint(image.height()));
        // This points into the image's own memory, so `image` has to live until packed() has
        // copied it.
        const uchar* bits[1] = {image.constBits()};
        int lines[1] = {int(image.bytesPerLine())};
        buffer = packed(info, 1, bits, lines);
    }
    // Caps are announced for the first frame and again when the size or format changes, always
    // before the buffer they describe.
    if (!d_->haveInfo || !gst_video_info_is_equal(&info, &d_->info)) {
        GstCaps* caps = gst_video_info_to_caps(&info);
        gst_app_src_set_caps(GST_APP_SRC(d_->videoSrc), caps);
        gst_caps_unref(caps);
        d_->info = info;
        d_->haveInfo = true;
    }
    // appsrc takes over the buffer, so it is not released here.
    gst_app_src_push_buffer(GST_APP_SRC(d_->videoSrc), buffer);
}

void Encoder::pushAudio(const QByteArray& samples) {
    if (!d_->audioSrc || samples.isEmpty())
        return;
    // The samples are copied, so the caller's array may be reused at once; appsrc then owns the
    // buffer.
    GstBuffer* buffer = gst_buffer_new_memdup(samples.constData(), gsize(samples.size()));
    gst_app_src_push_buffer(GST_APP_SRC(d_->audioSrc), buffer);
}

// The event enters at the sink and travels upstream to the encoder, which makes its next picture a
// key frame. Before startVideo() this does nothing.
void Encoder::forceKeyFrame() {
    if (d_->videoSink)
        gst_element_send_event(d_->videoSink, gst_video_event_new_upstream_force_key_unit(
                                                  GST_CLOCK_TIME_NONE, TRUE, 0));
}

// State of the one decoding pipeline. Sound and picture share `base`, so their times stay on the
// same scale. As in the encoder, the callback holds a raw pointer to this object.
struct Decoder::Parts {
    QObject* receiver = nullptr;
    std::function<void(const QVideoFrame&)> frames;
    GstElement* pipeline = nullptr;
    GstElement* videoSrc = nullptr;
    GstElement* audioSrc = nullptr;
    std::optional<int64_t> base; // the host's time of the first frame

    static GstFlowReturn onFrame(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Parts*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoFrame mapped;
        if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
            // The pipeline text forces I420 ahead of the sink, so there are exactly three planes
            // to read.
            const uint8_t* planes[3];
            int strides[3];
            for (int p = 0; p < 3; ++p) {
                planes[p] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, p));
                strides[p] = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, p);
            }
            // The planes are copied here, which lets the GStreamer frame be unmapped before the
            // queued call delivers the picture.
            QVideoFrame frame = i420Frame(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                          planes, strides);
            gst_video_frame_unmap(&mapped);
            if (frame.isValid())
                QMetaObject::invokeMethod(
                    self->receiver, [f = self->frames, frame] { f(frame); }, Qt::QueuedConnection);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // Builds the pipeline without starting it. The two chains are linked to each other nowhere;
    // they only share the pipeline's state and clock. With sync=false, output is played as it is
    // decoded and not held back until its timestamp.
    void make(bool playSound) {
        const std::string sound = playSound ? "autoaudiosink sync=false" : "fakesink sync=false";
        const std::string text =
            "appsrc name=v is-live=true format=time caps=video/x-vp8 ! queue ! vp8dec ! "
            "videoconvert ! video/x-raw,format=I420 ! appsink name=frames sync=false "
            "appsrc name=a is-live=true format=time "
            "caps=audio/x-opus,rate=48000,channels=1,channel-mapping-family=0 ! queue ! opusdec ! "
            "audioconvert ! audioresample ! " +
            sound;
        pipeline = launch(text);
        videoSrc = byName(pipeline, "v");
        audioSrc = byName(pipeline, "a");
        GstElement* sink = byName(pipeline, "frames");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Parts::onFrame;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
    }

    // Clears the pointers as well, so make() can run again afterwards and a repeated drop() is
    // harmless.
    void drop() {
        if (videoSrc)
            gst_object_unref(videoSrc);
        if (audioSrc)
            gst_object_unref(audioSrc);
        videoSrc = audioSrc = nullptr;
        stopPipeline(pipeline);
    }

    // Times are made relative to the first packet pushed, of either kind. With a base of 5000000,
    // a packet at 5020000 gets 20000 microseconds, or 20000000 ns; one older than the base is set
    // to 0.
    void push(GstElement* src, const QByteArray& payload, int64_t ptsUs) {
        if (!src)
            return;
        if (!base)
            base = ptsUs;
        GstBuffer* buffer = gst_buffer_new_memdup(payload.constData(), gsize(payload.size()));
        GST_BUFFER_PTS(buffer) = GstClockTime(std::max<int64_t>(0, ptsUs - *base)) * 1000;
        gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
    }
};

Decoder::Decoder(bool playSound, QObject* receiver, std::function<void(const QVideoFrame&)> frames)
    : d_(std::make_unique<Parts>()) {
    startGstOnce();
    d_->receiver = receiver;
    d_->frames = std::move(frames);
    d_->make(playSound);
    // Pipelines with a live source usually report an asynchronous or no-preroll result here, so
    // success is judged as anything but failure.
    if (gst_element_set_state(d_->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        return;
    // No sound device: the picture still shows, with the sound going nowhere.
    d_->drop();
    // Without sound there was no audio device to blame, so a second try with the same pipeline
    // would gain nothing.
    if (!playSound)
        throw CodecError("live decoder did not start");
    d_->make(false);
    if (gst_element_set_state(d_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The destructor does not run when a constructor throws, and Parts has none of its own, so
        // the pipeline is released by hand.
        d_->drop();
        throw CodecError("live decoder did not start");
    }
}

Decoder::~Decoder() {
    d_->drop();
}

// Takes one VP8 frame with the host's time in microseconds; the payload is copied.
void Decoder::pushVideo(const QByteArray& payload, int64_t ptsUs) {
    d_->push(d_->videoSrc, payload, ptsUs);
}

// Takes one Opus packet, timed on the same clock as the video.
void Decoder::pushAudio(const QByteArray& payload, int64_t ptsUs) {
    d_->push(d_->audioSrc, payload, ptsUs);
}

} // namespace livecodec
