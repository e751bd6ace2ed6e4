/*
 * Builds GStreamer pipelines from text descriptions to probe a file, read its picture and its
 * sound in separate passes, and encode frames with samples into an MP4. Waiting on a pipeline is
 * done in short slices, between which bus errors, the quit flag and the job's deadline are looked
 * at and turned into JobError. A Frame carries one counted reference to a GstBuffer: the reader
 * fills it, the view and edit classes map it, the I420 fitter rescales it and the writer puts a
 * new head on it. GStreamer has to be started before anything here builds a pipeline.
 */
#include "media/video_pipeline/gst_media.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <mutex>

namespace videopipe {

namespace {

// The polling loops wait at most this long at a time, so they notice a quit or a passed deadline
// within about 0.1 s.
constexpr GstClockTime kPollNs = 100 * GST_MSECOND;

std::string quoted(const QString& path) {
    // gst_parse_launch reads a double-quoted value with backslash escapes.
    QString out = path;
    // Backslashes must be doubled before quotes are escaped. For a"b this order gives a\"b; the
    // other order would double the new backslash too, giving a\\"b, where the quote ends the value
    // early.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return ('"' + out + '"').toStdString();
}

// GStreamer wants an element back in the NULL state before its last reference goes; that step also
// stops the streaming threads. unique_ptr skips the deleter for a null pointer.
struct Unref {
    void operator()(GstElement* e) const {
        gst_element_set_state(e, GST_STATE_NULL);
        gst_object_unref(e);
    }
};
using Pipeline = std::unique_ptr<GstElement, Unref>;

Pipeline parse(const std::string& description) {
    GError* error = nullptr;
    GstElement* e = gst_parse_launch(description.c_str(), &error);
    // The parser can return a partly built element together with an error, so the error decides,
    // and such an element still has to be released.
    if (error) {
        g_error_free(error);
        if (e)
            gst_object_unref(e);
        throw JobError(QStringLiteral("missing_plugin"), "pipeline could not be built");
    }
    return Pipeline(e);
}

void checkDeadline(Deadline deadline) {
    // The quit flag is tested first, so a job that is both stopped and late reports "io" and not
    // "timeout".
    if (stopping())
        throw JobError(QStringLiteral("io"), "app quits");
    if (std::chrono::steady_clock::now() > deadline)
        throw JobError(QStringLiteral("timeout"), "job took too long");
}

// Throws when the bus holds an error; true at end of stream.
bool pollBus(GstElement* pipeline, const QString& errorCode) {
    GstBus* bus = gst_element_get_bus(pipeline);
    bool eos = false;
    // Pops without waiting until no error or end message is left, so an error queued behind an end
    // of stream still throws. Messages of other types are dropped on the way, and an end of stream
    // taken here will not be seen on the bus again.
    while (GstMessage* m =
               gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
        const bool error = GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
        eos = eos || GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        gst_message_unref(m);
        // The type was read above because the message may be gone after its unref. The bus
        // reference is returned by hand before the throw.
        if (error) {
            gst_object_unref(bus);
            throw JobError(errorCode, "pipeline failed");
        }
    }
    gst_object_unref(bus);
    return eos;
}

// Waits for the state change to finish, failing on errors and at the deadline.
void settle(GstElement* pipeline, GstState target, Deadline deadline, const QString& errorCode) {
    if (gst_element_set_state(pipeline, target) == GST_STATE_CHANGE_FAILURE) {
        // Throws by itself when the bus already holds the cause; the next line covers a refusal
        // that left no message. Both carry the caller's code.
        pollBus(pipeline, errorCode);
        throw JobError(errorCode, "pipeline refused to start");
    }
    for (;;) {
        const GstStateChangeReturn r = gst_element_get_state(pipeline, nullptr, nullptr, kPollNs);
        // A change still under way comes back as ASYNC after one slice and goes round again.
        // NO_PREROLL is the success answer of live sources, which produce no data while paused.
        if (r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL)
            return;
        // A pipeline can post an error and never finish its state change, so the bus is read on
        // each round; otherwise such a job would sit here until the deadline.
        pollBus(pipeline, errorCode);
        if (r == GST_STATE_CHANGE_FAILURE)
            throw JobError(errorCode, "pipeline refused to start");
        checkDeadline(deadline);
    }
}

// Returns a sample the caller must unref, or null at the end of the stream. Failures and lateness
// throw, so null has just that one meaning.
GstSample* pullSample(GstElement* pipeline, GstAppSink* sink, Deadline deadline, bool preroll) {
    for (;;) {
        GstSample* s = preroll ? gst_app_sink_try_pull_preroll(sink, kPollNs)
                               : gst_app_sink_try_pull_sample(sink, kPollNs);
        if (s)
            return s;
        // An empty pull means either that the slice ran out or that the stream ended, and only the
        // sink can tell which.
        if (gst_app_sink_is_eos(sink))
            return nullptr;
        pollBus(pipeline, QStringLiteral("unreadable"));
        checkDeadline(deadline);
    }
}

void seekTo(GstElement* pipeline, int64_t startMs, Deadline deadline) {
    if (startMs <= 0)
        return;
    // Needs a pipeline already settled in PAUSED. ACCURATE asks for the exact time, where a plain
    // seek could land on a keyframe some way off.
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 startMs * GST_MSECOND))
        throw JobError(QStringLiteral("unreadable"), "seek failed");
    // The flush throws away the prerolled data and the seek returns before new data has arrived,
    // so this waits for the preroll at the new position.
    settle(pipeline, GST_STATE_PAUSED, deadline, QStringLiteral("unreadable"));
}

} // namespace

std::atomic<bool>& stopping() {
    // Built on first use, so it is ready whichever thread or static initialiser asks first.
    static std::atomic<bool> flag{false};
    return flag;
}

bool startGst() {
    // The static runs the start-up once even when several threads call together. A failure is
    // remembered as well, so later calls return false without trying again.
    static const bool ok = [] {
        GError* error = nullptr;
        const bool started = gst_init_check(nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        return started;
    }();
    return ok;
}

QStringList missingElements(const QStringList& names) {
    QStringList missing;
    for (const QString& name : names) {
        // A factory that is found comes with a reference to give back. Names that are not found
        // keep their order in the result.
        GstElementFactory* f = gst_element_factory_find(name.toUtf8().constData());
        if (f)
            gst_object_unref(f);
        else
            missing << name;
    }
    return missing;
}

namespace {

// An MP4 whose top-level boxes run past its end or that has no movie box.
bool cutShort(const QString& path) {
    QFile file(path);
    // A file that cannot be opened is not called cut short; reporting it is left to the
    // discoverer.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // Box sizes are big-endian: the bytes 00 00 00 18 give 24, so a first box of that size puts
    // the next one at offset 24.
    const auto be = [](const uchar* p, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    };
    qint64 at = 0;
    bool iso = false;
    bool movie = false;
    // The box count bounds the work on a file made of very many tiny boxes.
    for (int boxes = 0; at < size && boxes < 4096; ++boxes) {
        uchar head[16];
        // Eight bytes, size and type, are enough for a header; sixteen are asked for because a
        // long size follows them. A tail of under eight bytes means a cut file if the first box
        // marked it as an MP4.
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 16) < 8)
            return iso;
        const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
        // The first box decides: a file that does not open with ftyp is not judged here at all.
        if (boxes == 0)
            iso = type == "ftyp";
        if (!iso)
            return false;
        // Two sizes are special: 1 means the real size is in the 64 bits after the type, and 0
        // means the box reaches to the end of the file.
        uint64_t length = be(head, 4);
        if (length == 1)
            length = be(head + 8, 8);
        else if (length == 0)
            length = uint64_t(size - at);
        // A box holds at least its 8-byte header and must end inside the file. In a file of 1000
        // bytes, a box at 24 may have up to 976. Passing this test also means the offset moves
        // forward and never goes past the size.
        if (length < 8 || length > uint64_t(size - at))
            return true;
        movie = movie || type == "moov";
        at += qint64(length);
    }
    return iso && !movie;
}

// A still picture needs a handful of frames: a threaded decoder would first set up a copy of
// its state and frame pool for every thread.
void oneDecoderThread(GstBin*, GstBin*, GstElement* element, gpointer) {
    // This factory is borrowed, so it is not unreffed.
    GstElementFactory* factory = gst_element_get_factory(element);
    const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
    // Runs for elements added at any depth of the bin. Not every avdec_ element has the property,
    // and setting a missing one makes GLib print a warning, so it is looked up first.
    if (g_str_has_prefix(name, "avdec_") &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
        g_object_set(element, "max-threads", 1, nullptr);
}

// The probe looks at a few frames of each stream, so its decoders start one thread each too.
void probeOnOneThread(GstDiscoverer*, GstElement* source, gpointer) {
    // The source's parent is the bin that will also hold the decoders. Hooking it while the source
    // is being set up comes before the decoders are added. The parent comes with a reference,
    // returned below.
    if (GstObject* bin = gst_object_get_parent(GST_OBJECT(source))) {
        g_signal_connect(bin, "deep-element-added", G_CALLBACK(oneDecoderThread), nullptr);
        gst_object_unref(bin);
    }
}

} // namespace

MediaInfo discover(const QString& path, Deadline deadline) {
    if (!QFileInfo(path).isFile())
        throw JobError(QStringLiteral("unreadable"), "no such file");
    // The decoder bin may drop the demuxer's error about a cut MP4 and then wait for ever, so
    // such a file is refused here, from its top-level boxes.
    if (cutShort(path))
        throw JobError(QStringLiteral("unreadable"), "file is cut short");
    // Whole seconds, rounded down: 2.7 s left becomes 2. The discoverer takes no timeout under one
    // second, and a passed deadline would be negative, hence the lower bound of 1 in the next
    // call.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        deadline - std::chrono::steady_clock::now());
    GError* error = nullptr;
    GstDiscoverer* d = gst_discoverer_new(std::max<int64_t>(1, left.count()) * GST_SECOND, &error);
    if (!d) {
        if (error)
            g_error_free(error);
        throw JobError(QStringLiteral("missing_plugin"), "no discoverer");
    }
    g_signal_connect(d, "source-setup", G_CALLBACK(probeOnOneThread), nullptr);
    // The discoverer takes a URI, so the path is made absolute and special characters are
    // percent-encoded.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(d, uri.constData(), &error);
    const GstDiscovererResult result =
        info ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
    MediaInfo out;
    if (info && result == GST_DISCOVERER_OK) {
        const GstClockTime ns = gst_discoverer_info_get_duration(info);
        // An unknown duration is reported as 0.
        out.durationMs = GST_CLOCK_TIME_IS_VALID(ns) ? int64_t(ns / GST_MSECOND) : 0;
        GList* video = gst_discoverer_info_get_video_streams(info);
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        out.hasVideo = video != nullptr;
        if (video) {
            // The tags are borrowed and belong to the first video stream. With no orientation tag,
            // turned stays false; any value other than "rotate-0", flips included, sets it.
            const GstTagList* tags =
                gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(video->data));
            gchar* orientation = nullptr;
            if (tags && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation))
                out.turned = g_strcmp0(orientation, "rotate-0") != 0;
            g_free(orientation);
        }
        out.hasAudio = audio != nullptr;
        // These calls free the list and also drop the reference held on each stream.
        gst_discoverer_stream_info_list_free(video);
        gst_discoverer_stream_info_list_free(audio);
    }
    if (error)
        g_error_free(error);
    if (info)
        g_object_unref(info);
    g_object_unref(d);
    // The throws wait until everything above is released, since these handles have no owner that
    // would do it. A file with sound alone passes with hasVideo false, so the caller has to look
    // at that flag.
    if (result == GST_DISCOVERER_TIMEOUT)
        throw JobError(QStringLiteral("timeout"), "probe took too long");
    if (result == GST_DISCOVERER_MISSING_PLUGINS)
        throw JobError(QStringLiteral("missing_plugin"), "no decoder");
    if (result != GST_DISCOVERER_OK)
        throw JobError(QStringLiteral("unreadable"), "not a video");
    return out;
}

// The destructor body runs before the members go, so the sink's extra reference is dropped first
// and the pipeline is stopped and released after it.
struct FrameReader::State {
    Pipeline pipeline;
    GstAppSink* sink = nullptr;
    Deadline deadline;
    Pixels pixels = Pixels::rgba;
    bool playing = false;

    ~State() {
        if (sink)
            gst_object_unref(sink);
    }
};

namespace {

// Caps that a demuxer the bin would pick takes apart, such as video/quicktime. The bin only
// picks ranked elements; some unranked ones take any caps.
bool containerCaps(GstCaps* caps) {
    // Built on the first call and kept for the life of the process. The list starts at MARGINAL
    // because that is the lowest rank the decoder bin picks from.
    static GList* const demuxers =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DEMUXER, GST_RANK_MARGINAL);
    GList* fitting = gst_element_factory_list_filter(demuxers, caps, GST_PAD_SINK, FALSE);
    const bool any = fitting != nullptr;
    gst_plugin_feature_list_free(fitting);
    return any;
}

// Decoder bins stop at the streams of the other kind: an unlinked stream is still pushed along,
// and left to the bin it would be decoded in full for nothing.
gboolean stopAtOtherKind(GstElement*, GstPad*, GstCaps* caps, gpointer kind) {
    // TRUE lets the bin go on decoding, FALSE makes it expose the stream as it is. With kind
    // "video/", audio/mpeg goes on, video/x-h264 stops, and video/quicktime goes on because the
    // sound is still inside that container.
    const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* other = static_cast<const char*>(kind);
    if (!s || !g_str_has_prefix(gst_structure_get_name(s), other))
        return TRUE;
    return containerCaps(caps);
}

void decodeOnly(GstElement* pipeline, const char* other) {
    GstElement* bin = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
    // Connect this before the pipeline leaves NULL, because streams are taken apart on the way to
    // PAUSED. The prefix is passed as a bare pointer and must outlive the pipeline; the callers
    // give string literals.
    g_signal_connect(bin, "autoplug-continue", G_CALLBACK(stopAtOtherKind),
                     const_cast<char*>(other));
    gst_object_unref(bin);
}

// I420 pictures pass the converter untouched, so the decoder sees what this sink accepts. With
// video metas accepted it hands out its own padded pictures; without, it copies every picture
// into the plain layout.
GstPadProbeReturn acceptVideoMeta(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    // The meta is added only when the query lacks it, so it is never listed twice. Returning OK
    // lets the query carry on to the sink.
    if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION &&
        !gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
        gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_PAD_PROBE_OK;
}

} // namespace

// Leaves the pipeline paused at the start position with its first frame waiting. The sink does not
// wait for the clock, and four unread frames hold the decoder back, which bounds memory. If a step
// throws, s_ is already built and State cleans up.
FrameReader::FrameReader(const QString& path, const MediaInfo& info, int64_t startMs,
                         Deadline deadline, Pixels pixels, Reading reading)
    : s_(std::make_unique<State>()) {
    // One deadline covers the reader's whole life, not each call.
    s_->deadline = deadline;
    s_->pixels = pixels;
    const char* format = pixels == Pixels::i420 ? "I420" : "RGBA";
    // Only a turned picture goes through the flipper: waiting for a tag, it copies every frame
    // even when there is nothing to turn.
    const char* upright = info.turned ? " ! videoflip video-direction=auto" : "";
    // The sink keeps no last sample, so a pulled buffer is ours alone and can be edited in place.
    s_->pipeline = parse("filesrc location=" + quoted(path) +
                         // Only the picture is decoded; the sound is read on its own.
                         " ! decodebin name=decoder caps=video/x-raw" + upright +
                         " ! videoconvert n-threads=2 ! video/x-raw,format=" + format +
                         " ! appsink name=frames sync=false max-buffers=4"
                         " enable-last-sample=false");
    // Signals and probes are attached before the first state change below, since the decoders are
    // chosen during it.
    decodeOnly(s_->pipeline.get(), "audio/");
    s_->sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(s_->pipeline.get()), "frames"));
    // RGBA readers do not invite padded pictures: PictureView and PictureEdit count on rows of
    // exactly width * 4 bytes.
    if (pixels == Pixels::i420) {
        GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(s_->sink), "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, acceptVideoMeta, nullptr,
                          nullptr);
        gst_object_unref(pad);
    }
    if (reading == Reading::stills)
        g_signal_connect(s_->pipeline.get(), "deep-element-added", G_CALLBACK(oneDecoderThread),
                         nullptr);
    // The seek needs a prerolled pipeline, so PAUSED has to be reached first.
    settle(s_->pipeline.get(), GST_STATE_PAUSED, deadline, QStringLiteral("unreadable"));
    seekTo(s_->pipeline.get(), startMs, deadline);
}

FrameReader::~FrameReader() = default;

namespace {

int64_t ptsOf(GstBuffer* buffer) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // Nanoseconds to whole microseconds: 33366666 becomes 33366. A buffer without a time gets 0.
    return GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / 1000) : 0;
}

// Takes over the reference it is given and adds none. A caller that gives away a borrowed buffer
// must ref it first, as frameOf does.
std::shared_ptr<void> heldBuffer(GstBuffer* buffer) {
    return std::shared_ptr<void>(buffer, [](void* b) { gst_buffer_unref(GST_BUFFER(b)); });
}

// The decoder's buffer as it is: its caps give the default layout of its format and size.
std::optional<Frame> frameOf(GstSample* sample, Pixels pixels) {
    if (!sample)
        return std::nullopt;
    const GstVideoFormat format =
        pixels == Pixels::i420 ? GST_VIDEO_FORMAT_I420 : GST_VIDEO_FORMAT_RGBA;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    std::optional<Frame> out;
    // Checks what later code relies on: the format, a size above zero and enough bytes for the
    // default layout. A sample that fails gives no frame, the same answer as the end of the
    // stream.
    if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        GST_VIDEO_INFO_FORMAT(&info) == format &&
        gst_buffer_get_size(buffer) >= GST_VIDEO_INFO_SIZE(&info) &&
        GST_VIDEO_INFO_WIDTH(&info) > 0 && GST_VIDEO_INFO_HEIGHT(&info) > 0) {
        Frame f;
        f.size = QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        f.ptsUs = ptsOf(buffer);
        // The sample owns its own reference and is released below, so the frame needs one of its
        // own.
        f.buffer = heldBuffer(gst_buffer_ref(buffer));
        out = std::move(f);
    }
    gst_sample_unref(sample);
    return out;
}

GstVideoInfo i420Info(QSize size) {
    // Describes the default layout. Mapping a video frame with it uses the buffer's video meta
    // instead when there is one, which is how padded decoder pictures are read correctly.
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, guint(size.width()),
                              guint(size.height()));
    return info;
}

// One plane of a mapped I420 picture as an 8-bit image over its bytes (no copy), in the layout
// its video meta gives.
QImage planeOf(GstVideoFrame& frame, int plane) {
    // The image borrows the mapped bytes and must be gone or unused once the frame is unmapped.
    // For 1280x720, plane 0 is 1280x720 and planes 1 and 2 are 640x360.
    return QImage(static_cast<uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)),
                  GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane),
                  GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane),
                  GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane), QImage::Format_Grayscale8);
}

size_t rgbaBytes(QSize size) {
    // Widened before multiplying, so a large picture cannot overflow int. 1920x1080 needs 8294400
    // bytes.
    return size_t(size.width()) * size_t(size.height()) * 4;
}

} // namespace

struct PictureView::Map {
    // Borrowed from the Frame without a reference, so the Frame must keep its buffer while the
    // view lives.
    GstBuffer* buffer = nullptr;
    GstMapInfo info{};
};

PictureView::PictureView(const Frame& frame)
    : map_(std::make_unique<Map>()) {
    map_->buffer = GST_BUFFER(frame.buffer.get());
    if (!map_->buffer || !gst_buffer_map(map_->buffer, &map_->info, GST_MAP_READ)) {
        map_.reset();
        throw JobError(QStringLiteral("unreadable"), "frame not readable");
    }
    if (map_->info.size < rgbaBytes(frame.size)) {
        // A constructor that throws gets no destructor call, so the mapping is undone by hand
        // here.
        gst_buffer_unmap(map_->buffer, &map_->info);
        map_.reset();
        throw JobError(QStringLiteral("unreadable"), "frame too small");
    }
    image_ = QImage(static_cast<const uchar*>(map_->info.data), frame.size.width(),
                    frame.size.height(), frame.size.width() * 4, QImage::Format_RGBA8888);
}

PictureView::~PictureView() {
    // The image points into the mapping, so it is dropped before the unmap.
    image_ = QImage();
    if (map_)
        gst_buffer_unmap(map_->buffer, &map_->info);
}

struct PictureEdit::Map {
    GstBuffer* buffer = nullptr;
    GstMapInfo info{};
};

PictureEdit::PictureEdit(Frame& frame)
    : map_(std::make_unique<Map>()) {
    GstBuffer* buffer = GST_BUFFER(frame.buffer.get());
    if (!buffer)
        throw JobError(QStringLiteral("unreadable"), "no frame");
    if (!gst_buffer_is_writable(buffer)) {
        // A new head; mapping it for writing copies the memory it shares.
        buffer = gst_buffer_copy(buffer);
        // The caller's Frame now names the copy and gives up its hold on the old buffer, which is
        // why it is taken by non-const reference.
        frame.buffer = heldBuffer(buffer);
    }
    map_->buffer = buffer;
    if (!gst_buffer_map(buffer, &map_->info, GST_MAP_READWRITE)) {
        map_.reset();
        throw JobError(QStringLiteral("encode_failed"), "frame not writable");
    }
    if (map_->info.size < rgbaBytes(frame.size)) {
        gst_buffer_unmap(map_->buffer, &map_->info);
        map_.reset();
        throw JobError(QStringLiteral("unreadable"), "frame too small");
    }
    // Made from a non-const pointer, so writes go straight to the frame's bytes. That holds while
    // no second QImage shares this one; a shared image detaches on write and the change would miss
    // the frame.
    image_ = QImage(map_->info.data, frame.size.width(), frame.size.height(),
                    frame.size.width() * 4, QImage::Format_RGBA8888);
}

PictureEdit::~PictureEdit() {
    image_ = QImage();
    if (map_)
        gst_buffer_unmap(map_->buffer, &map_->info);
}

Frame newRgbaFrame(QSize size, int64_t ptsUs) {
    return Frame{heldBuffer(gst_buffer_new_allocate(nullptr, rgbaBytes(size), nullptr)), size,
                 ptsUs};
}

Frame fittedI420(const Frame& frame, QSize size) {
    // An empty frame or one of the right size comes back as it is, sharing its buffer.
    if (!frame.buffer || frame.size == size)
        return frame;
    GstVideoInfo in = i420Info(frame.size);
    GstVideoInfo out = i420Info(size);
    // Even offsets and sizes, so the chroma planes line up with the picture.
    QSize inner = frame.size.scaled(size, Qt::KeepAspectRatio);
    // A 1080x1920 picture in 1280x720 scales to 405x720 and is cut to 404x720, with left 438 and
    // top 0. Its chroma part is then 202x360 at 219. The minimum of 2 keeps a very thin picture
    // from vanishing.
    inner = QSize(std::max(2, inner.width() & ~1), std::max(2, inner.height() & ~1));
    const int left = ((size.width() - inner.width()) / 2) & ~1;
    const int top = ((size.height() - inner.height()) / 2) & ~1;
    GstBuffer* target = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr);
    GstVideoFrame from, to;
    if (!gst_video_frame_map(&from, &in, GST_BUFFER(frame.buffer.get()), GST_MAP_READ)) {
        // The target has no owner until the return, so it is released by hand.
        gst_buffer_unref(target);
        throw JobError(QStringLiteral("unreadable"), "frame not readable");
    }
    gst_video_frame_map(&to, &out, target, GST_MAP_WRITE);
    for (int plane = 0; plane < 3; ++plane) {
        QImage dst = planeOf(to, plane);
        dst.fill(plane == 0 ? 16 : 128); // black in the encoder's video range
        // Chroma planes have half the width and height, so offsets and sizes are halved for them.
        const int shift = plane == 0 ? 0 : 1;
        const QImage src = planeOf(from, plane);
        const QSize part(inner.width() >> shift, inner.height() >> shift);
        const QImage scaled =
            src.size() == part ? src
                               : src.scaled(part, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Copied row by row because the two images may have different strides. dst is not shared,
        // so scanLine writes into the target buffer itself.
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(dst.scanLine((top >> shift) + y) + (left >> shift), scaled.constScanLine(y),
                        size_t(part.width()));
    }
    gst_video_frame_unmap(&from);
    gst_video_frame_unmap(&to);
    return Frame{heldBuffer(target), size, frame.ptsUs};
}

std::optional<FrameReader::Frame> FrameReader::preroll() {
    // Works on the paused pipeline, so call it before next(). The sink also hands the prerolled
    // frame out as the first sample once playing starts.
    return frameOf(pullSample(s_->pipeline.get(), s_->sink, s_->deadline, true), s_->pixels);
}

std::optional<FrameReader::Frame> FrameReader::next() {
    // Playing starts with the first call; later calls only pull.
    if (!s_->playing) {
        settle(s_->pipeline.get(), GST_STATE_PLAYING, s_->deadline, QStringLiteral("unreadable"));
        s_->playing = true;
    }
    return frameOf(pullSample(s_->pipeline.get(), s_->sink, s_->deadline, false), s_->pixels);
}

QByteArray readAudio(const QString& path, int64_t startMs, int64_t frames, Deadline deadline) {
    // Starts as silence, four bytes per stereo frame, so gaps and a missing tail need no further
    // work. One second is 192000 bytes.
    QByteArray out(qsizetype(frames) * 4, '\0');
    Pipeline pipeline = parse("filesrc location=" + quoted(path) +
                              // Only the sound is decoded, never the picture beside it.
                              " ! decodebin name=decoder caps=audio/x-raw ! audioconvert"
                              " ! audioresample"
                              " ! audio/x-raw,format=S16LE,rate=48000,channels=2,"
                              "layout=interleaved ! appsink name=samples sync=false");
    decodeOnly(pipeline.get(), "video/");
    GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline.get()), "samples"));
    // Declared after the pipeline, so on return or throw the sink's reference is dropped before
    // the pipeline is taken down.
    const auto release = qScopeGuard([sink] { gst_object_unref(sink); });
    settle(pipeline.get(), GST_STATE_PAUSED, deadline, QStringLiteral("unreadable"));
    seekTo(pipeline.get(), startMs, deadline);
    settle(pipeline.get(), GST_STATE_PLAYING, deadline, QStringLiteral("unreadable"));
    // A negative start counts as 0, just as seekTo leaves the position alone for it.
    const int64_t startNs = std::max<int64_t>(0, startMs) * int64_t(GST_MSECOND);
    int64_t written = 0; // stereo frames placed so far
    bool placed = false;
    while (GstSample* sample = pullSample(pipeline.get(), sink, deadline, false)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            int64_t at = written;
            // Buffer times are rounded, so one placed by its time alone may leave a silent
            // sample (a click) before it. Within 10 ms of where the last one ended, it follows
            // that one; only the first buffer and a real gap go by time.
            if (GST_CLOCK_TIME_IS_VALID(pts)) {
                // With a start at 2000 ms, a buffer timed 2.5 s goes to 0.5 s * 48000 = 24000. The
                // product stays within 64 bits for offsets up to about 53 hours.
                const int64_t byTime = (int64_t(pts) - startNs) * kRate / int64_t(GST_SECOND);
                // kRate / 100 is 480 stereo frames. After 1024 were placed, a buffer timed at 1023
                // is put at 1024.
                if (!placed || std::abs(byTime - written) > kRate / 100)
                    at = byTime;
            }
            placed = true;
            const int64_t count = int64_t(map.size / 4);
            int64_t from = 0;
            // The buffer begins before the wanted range. At -300, its first 300 stereo frames are
            // skipped and the rest goes to 0.
            if (at < 0) {
                from = -at;
                at = 0;
            }
            // Bounds the copy on both sides. It drops to zero or below when the buffer lies wholly
            // before the range or past its end, and then nothing is copied.
            const int64_t n = std::min(count - from, frames - at);
            if (n > 0)
                std::memcpy(out.data() + at * 4, map.data + from * 4, size_t(n) * 4);
            // Counts the buffer's full remaining length, even beyond the range, so the test below
            // ends the loop as soon as the range is covered.
            written = at + std::max<int64_t>(0, count - from);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (written >= frames)
            break;
    }
    return out;
}

// Destroying the writer without finish() stops the pipeline with no end of stream, so the muxer
// never completes the MP4.
struct Mp4Writer::State {
    Pipeline pipeline;
    GstAppSrc* video = nullptr;
    GstAppSrc* audio = nullptr;
    Deadline deadline;
    int width = 0;
    int height = 0;

    ~State() {
        if (video)
            gst_object_unref(video);
        if (audio)
            gst_object_unref(audio);
    }
};

Mp4Writer::Mp4Writer(const QString& path, const EncodeSettings& settings, Deadline deadline)
    : s_(std::make_unique<State>()) {
    s_->deadline = deadline;
    s_->width = settings.width;
    s_->height = settings.height;
    // The encoder takes kbit/s: 2500000 becomes 2500. The minimum of 1 covers settings below 1000.
    const int kbits = std::max(1, settings.bitrate / 1000);
    // Both sources block when full, so push() waits for the encoder and does not pile up frames.
    // 16000000 bytes hold about eleven 1280x720 I420 frames of 1382400 bytes.
    const char* format = settings.pixels == Pixels::i420 ? "I420" : "RGBA";
    // I420 frames pass the converter untouched.
    const std::string caps = std::string("video/x-raw,format=") + format +
                             ",width=" + std::to_string(settings.width) +
                             ",height=" + std::to_string(settings.height) + ",framerate=30/1";
    // At most four encoder threads, so jobs side by side on a small machine share it.
    s_->pipeline =
        parse("appsrc name=video format=time block=true max-bytes=16000000 caps=\"" + caps +
              "\" ! videoconvert n-threads=2 ! video/x-raw,format=I420"
              " ! x264enc speed-preset=veryfast"
              " key-int-max=60 threads=4 bitrate=" +
              std::to_string(kbits) +
              " ! video/x-h264,profile=high ! h264parse ! queue ! mux."
              " appsrc name=audio format=time block=true max-bytes=4000000"
              " caps=\"audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved\""
              " ! audioconvert ! avenc_aac bitrate=128000 ! aacparse ! queue ! mux."
              " mp4mux name=mux faststart=true faststart-file=" +
              quoted(settings.faststartFile) + " ! filesink location=" + quoted(path));
    s_->video = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(s_->pipeline.get()), "video"));
    s_->audio = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(s_->pipeline.get()), "audio"));
    // Does not settle: the file sink cannot preroll before data is pushed, so waiting here would
    // last until the deadline. Later start-up errors reach the bus and show up in push() or
    // finish().
    if (gst_element_set_state(s_->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw JobError(QStringLiteral("encode_failed"), "encoder refused to start");
}

Mp4Writer::~Mp4Writer() = default;

void Mp4Writer::push(const Frame& picture, const QByteArray& samples) {
    // Encoding runs on other threads, so a failure caused by earlier frames is found here, before
    // more work is handed over.
    pollBus(s_->pipeline.get(), QStringLiteral("encode_failed"));
    checkDeadline(s_->deadline);
    // The source's caps fix one picture size for the whole stream.
    if (!picture.buffer || picture.size != QSize(s_->width, s_->height))
        throw JobError(QStringLiteral("encode_failed"), "frame of another size");
    // A new buffer head over the decoded memory, so a repeated frame gets its own time.
    GstBuffer* frame = gst_buffer_copy(GST_BUFFER(picture.buffer.get()));
    const GstClockTime step = gst_util_uint64_scale_int(GST_SECOND, 1, kFps);
    // Computed from the frame count and not by adding steps, so rounding does not build up: frame
    // 3 is at 100000000 ns, while three steps of 33333333 would give 99999999.
    GST_BUFFER_PTS(frame) = gst_util_uint64_scale_int(GST_SECOND, int(frames_), kFps);
    // The copied head may carry the source file's decode time, which means nothing on the new
    // timeline.
    GST_BUFFER_DTS(frame) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(frame) = step;

    // The bytes are copied, so the caller may reuse its array at once. To fill the step it has to
    // hold 1600 stereo frames, 6400 bytes.
    GstBuffer* sound = gst_buffer_new_memdup(samples.constData(), size_t(samples.size()));
    GST_BUFFER_PTS(sound) = GST_BUFFER_PTS(frame);
    GST_BUFFER_DURATION(sound) = step;
    ++frames_;
    // Each push takes its buffer, whatever it answers, so both are always pushed.
    const GstFlowReturn pushedVideo = gst_app_src_push_buffer(s_->video, frame);
    const GstFlowReturn pushedAudio = gst_app_src_push_buffer(s_->audio, sound);
    if (pushedVideo != GST_FLOW_OK || pushedAudio != GST_FLOW_OK) {
        // Reports the bus error if one is there; the throw after it covers a push refused without
        // a message.
        pollBus(s_->pipeline.get(), QStringLiteral("encode_failed"));
        throw JobError(QStringLiteral("encode_failed"), "encoder stopped");
    }
}

void Mp4Writer::finish() {
    // The muxer completes the file only after both inputs have ended. No push may follow.
    gst_app_src_end_of_stream(s_->video);
    gst_app_src_end_of_stream(s_->audio);
    GstBus* bus = gst_element_get_bus(s_->pipeline.get());
    const auto release = qScopeGuard([bus] { gst_object_unref(bus); });
    for (;;) {
        // The pipeline posts its end-of-stream message once the file sink has received the end, so
        // by then the muxer has written everything.
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, kPollNs, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        if (m) {
            const bool eos = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
            gst_message_unref(m);
            if (eos)
                break;
            throw JobError(QStringLiteral("encode_failed"), "encoder failed");
        }
        checkDeadline(s_->deadline);
    }
    // Going to NULL closes the output file, so the caller can use it as soon as this returns.
    gst_element_set_state(s_->pipeline.get(), GST_STATE_NULL);
}

} // namespace videopipe
