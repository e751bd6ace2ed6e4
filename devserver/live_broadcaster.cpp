/*
 * Runs one fixed GStreamer pipeline and hands its encoded video and audio buffers to a callback.
 * start() checks GStreamer and its elements, builds the pipeline, connects both sinks and sets it
 * playing. From then on each buffer goes through Parts::onBuffer, which copies it and queues the
 * callback on the receiver's event loop. Parts is shared with GStreamer as a raw pointer, so the
 * destructor stops the pipeline before Parts is freed.
 */
#include "live_broadcaster.h"

#include <QMetaObject>
#include <QObject>
#include <gst/gst.h>

namespace devsrv {

namespace {

// Fixed texts: nothing from outside goes into them.
const char* const kPipeline =
    "videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=360,framerate=15/1 ! "
    "videoconvert ! vp8enc name=venc deadline=1 target-bitrate=500000 keyframe-max-dist=30 ! "
    "fakesink name=video signal-handoffs=true sync=false "
    "audiotestsrc is-live=true wave=sine freq=440 volume=0.05 ! "
    "audio/x-raw,rate=48000,channels=1 ! audioconvert ! opusenc dtx=true ! "
    "fakesink name=audio signal-handoffs=true sync=false";

// start() looks these up one by one before parsing, so a missing plugin is reported by element
// name. An element added to the pipeline text belongs here too.
const char* const kBroadcastElements[] = {"videotestsrc", "vp8enc",       "audiotestsrc", "opusenc",
                                          "videoconvert", "audioconvert", "fakesink"};

} // namespace

struct LiveBroadcaster::Parts {
    QObject* receiver = nullptr;
    Frame out;
    GstElement* pipeline = nullptr;

    static void onBuffer(GstElement* sink, GstBuffer* buffer, GstPad*, gpointer data) {
        auto* self = static_cast<Parts*>(data);
        const char kind = g_str_equal(GST_ELEMENT_NAME(sink), "video") ? 'V' : 'A';
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        // The payload is a deep copy because map.data is valid only until the unmap below.
        const QByteArray payload(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
        // Buffers without the delta flag can be decoded alone. The flag is read for video only, so
        // audio reports false.
        const bool key = kind == 'V' && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        // Nanoseconds become microseconds by whole division: 66666666 ns gives 66666. A buffer
        // without a timestamp gets 0.
        const qint64 us = GST_CLOCK_TIME_IS_VALID(pts) ? qint64(pts / 1000) : 0;
        // The lambda holds copies and not self, so a queued frame does not depend on Parts still
        // existing.
        QMetaObject::invokeMethod(
            self->receiver, [f = self->out, kind, key, us, payload] { f(kind, key, us, payload); },
            Qt::QueuedConnection);
    }
};

LiveBroadcaster::LiveBroadcaster(QObject* receiver, Frame out)
    : d_(std::make_unique<Parts>()) {
    d_->receiver = receiver;
    d_->out = std::move(out);
}

LiveBroadcaster::~LiveBroadcaster() {
    if (d_->pipeline) {
        gst_element_set_state(d_->pipeline, GST_STATE_NULL);
        gst_object_unref(d_->pipeline);
    }
}

QString LiveBroadcaster::start() {
    if (d_->pipeline)
        return {};
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error)
            g_error_free(error);
        return QStringLiteral("GStreamer");
    }
    for (const char* name : kBroadcastElements) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory)
            return QString::fromLatin1(name);
        gst_object_unref(factory);
    }
    d_->pipeline = gst_parse_launch(kPipeline, &error);
    // gst_parse_launch can set an error and still return a pipeline, so both are released here.
    if (error) {
        g_error_free(error);
        if (d_->pipeline)
            gst_object_unref(d_->pipeline);
        d_->pipeline = nullptr;
        return QStringLiteral("pipeline");
    }
    for (const char* name : {"video", "audio"}) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(d_->pipeline), name);
        g_signal_connect(sink, "handoff", G_CALLBACK(&Parts::onBuffer), d_.get());
        gst_object_unref(sink);
    }
    if (gst_element_set_state(d_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_object_unref(d_->pipeline);
        d_->pipeline = nullptr;
        return QStringLiteral("pipeline start");
    }
    return {};
}

// Without a request, key frames may be up to 30 frames apart, which is 2 seconds at 15 frames per
// second.
void LiveBroadcaster::forceKeyFrame() {
    if (!d_->pipeline)
        return;
    // The encoder's own sink pad takes the request as an upstream event from below it.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(d_->pipeline), "video");
    GstStructure* s =
        gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, nullptr);
    gst_element_send_event(sink, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, s));
    gst_object_unref(sink);
}

} // namespace devsrv
