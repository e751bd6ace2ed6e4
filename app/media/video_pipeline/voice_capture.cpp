/*
 * Records the default audio source as AAC in an MP4 file while passing the same sound to a
 * callback. The constructor builds and starts the pipeline, and a tee splits it. The owner calls
 * drain() repeatedly for samples, then finish(), and polls ended() until it has an outcome before
 * destroying the object, since mp4mux completes the file at end of stream.
 */
#include "media/video_pipeline/voice_capture.h"

#include "media/video_pipeline/gst_media.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdexcept>
#include <string>

struct VoiceCapture::Parts {
    GstElement* pipeline = nullptr;
    GstElement* tap = nullptr;
    GstBus* bus = nullptr;
    Samples samples;
    std::optional<bool> outcome;
};

VoiceCapture::VoiceCapture(const QString& path, Samples samples)
    : parts_(std::make_unique<Parts>()) {
    parts_->samples = std::move(samples);
    if (!videopipe::startGst())
        throw std::runtime_error("GStreamer did not start");
    QString quoted = path;
    // Backslashes go first; the other way round, those added before quotes would be doubled and
    // the quote would end the string.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    // One branch encodes, the other feeds the levels; the tap drops rather than hold the take.
    const std::string description =
        "autoaudiosrc ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=44100,"
        "channels=1,layout=interleaved ! tee name=t "
        "t. ! queue ! voaacenc bitrate=32000 ! aacparse ! mp4mux ! filesink location=\"" +
        quoted.toStdString() +
        "\" "
        "t. ! queue leaky=downstream max-size-time=1000000000 ! appsink name=tap sync=false "
        "max-buffers=100 drop=true";
    GError* error = nullptr;
    parts_->pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch() may return a partial pipeline along with an error, so both are released.
    if (error) {
        g_error_free(error);
        if (parts_->pipeline)
            gst_object_unref(parts_->pipeline);
        parts_->pipeline = nullptr;
        throw std::runtime_error("voice pipeline not made");
    }
    parts_->tap = gst_bin_get_by_name(GST_BIN(parts_->pipeline), "tap");
    parts_->bus = gst_element_get_bus(parts_->pipeline);
    if (gst_element_set_state(parts_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("voice pipeline did not start");
}

VoiceCapture::~VoiceCapture() {
    if (!parts_->pipeline)
        return;
    // Stops the streaming threads before the references are dropped.
    gst_element_set_state(parts_->pipeline, GST_STATE_NULL);
    if (parts_->tap)
        gst_object_unref(parts_->tap);
    if (parts_->bus)
        gst_object_unref(parts_->bus);
    gst_object_unref(parts_->pipeline);
}

void VoiceCapture::drain() {
    if (!parts_->tap)
        return;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(parts_->tap), 0)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The cast relies on the S16LE caps set in the constructor: 2048 bytes give 1024
            // samples. The span ends with the unmap, so the callback must copy what it keeps.
            if (parts_->samples)
                parts_->samples(std::span(reinterpret_cast<const int16_t*>(map.data),
                                          map.size / sizeof(int16_t)));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
}

void VoiceCapture::finish() {
    gst_element_send_event(parts_->pipeline, gst_event_new_eos());
}

std::optional<bool> VoiceCapture::ended() {
    // Empty means still running, true end of stream, false an error. The first outcome is kept,
    // and the bus is not asked again.
    while (!parts_->outcome) {
        GstMessage* m =
            gst_bus_pop_filtered(parts_->bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!m)
            break;
        parts_->outcome = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        gst_message_unref(m);
    }
    return parts_->outcome;
}
