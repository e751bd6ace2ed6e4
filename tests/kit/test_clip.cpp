#include "kit/test_clip.h"

#include "kit/failure.h"
#include "media/video_pipeline/gst_media.h"

#include <algorithm>
#include <gst/gst.h>
#include <string>

namespace kit {

void writeTestClip(const QString& path, const ClipSpec& spec) {
    if (!videopipe::startGst())
        throw Failure("GStreamer did not start");
    const int64_t frames = (spec.ms * spec.fps + 999) / 1000;
    const std::string size = "width=" + std::to_string(spec.width) +
                             ",height=" + std::to_string(spec.height) +
                             ",framerate=" + std::to_string(spec.fps) + "/1";
    std::string description =
        "videotestsrc pattern=" + spec.pattern.toStdString() +
        " num-buffers=" + std::to_string(frames) + " ! video/x-raw," + size +
        " ! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=veryfast key-int-max=" +
        std::to_string(2 * spec.fps) + " threads=2 ! h264parse ! queue ! mux. ";
    if (spec.toneHz) {
        // 1024 samples a buffer at 48 kHz, enough of them to cover the picture.
        const int64_t buffers = (spec.ms * 48 + 1023) / 1024;
        description += "audiotestsrc wave=" + std::string(*spec.toneHz > 0 ? "sine" : "silence") +
                       " freq=" + std::to_string(std::max(1, *spec.toneHz)) +
                       " samplesperbuffer=1024 num-buffers=" + std::to_string(buffers) +
                       " ! audio/x-raw,rate=48000,channels=2 ! audioconvert"
                       " ! avenc_aac bitrate=128000 ! aacparse ! queue ! mux. ";
    }
    QString quotedPath = path;
    quotedPath.replace(u'"', QStringLiteral("\\\""));
    description += "mp4mux name=mux ! filesink location=\"" + quotedPath.toStdString() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        const std::string text = error->message;
        g_error_free(error);
        throw Failure("test clip pipeline: " + text);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok)
        throw Failure("test clip was not written");
}

} // namespace kit
