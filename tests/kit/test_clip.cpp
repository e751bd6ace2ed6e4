/*
 * Writes small MP4 files with a known picture or sound through GStreamer, and reads back what an
 * audio track turned out to be. Both writers describe a pipeline as text, build it with launch and
 * hand it to runToEnd, which plays it to its end and releases it; probeAudio asks the GStreamer
 * discoverer instead. The writers throw a Failure when the pipeline cannot be built or run, while
 * the probe returns nullopt when it finds no audio.
 */
#include "kit/test_clip.h"

#include "kit/failure.h"
#include "media/video_pipeline/gst_media.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <numbers>
#include <string>

namespace kit {

namespace {

// The quotes keep a path with spaces as one value in the pipeline text.
std::string quotedLocation(const QString& path) {
    QString quoted = path;
    quoted.replace(u'"', QStringLiteral("\\\""));
    return "\"" + quoted.toStdString() + "\"";
}

GstElement* launch(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // The parser can report an error and still return a partly built pipeline, so both are
    // released.
    if (error) {
        const std::string text = error->message;
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw Failure("test clip pipeline: " + text);
    }
    return pipeline;
}

// Plays the pipeline to its end and lets it go; fails on an error or after a minute.
void runToEnd(GstElement* pipeline, const std::function<void()>& whilePlaying = {}) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (whilePlaying)
        whilePlaying();
    GstBus* bus = gst_element_get_bus(pipeline);
    // A timeout gives null, which counts as a failure just as an error message does.
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok)
        throw Failure("test clip was not written");
}

} // namespace

void writeTestClip(const QString& path, const ClipSpec& spec) {
    if (!videopipe::startGst())
        throw Failure("GStreamer did not start");
    // Rounds up so the picture covers the whole length: 1010 ms at 30 fps is 30.3 frames, written
    // as 31.
    const int64_t frames = (spec.ms * spec.fps + 999) / 1000;
    const std::string size = "width=" + std::to_string(spec.width) +
                             ",height=" + std::to_string(spec.height) +
                             ",framerate=" + std::to_string(spec.fps) + "/1";
    // Each branch ends in "mux.", which refers to the mp4mux added last. Key frames are at most
    // two seconds apart.
    std::string description =
        "videotestsrc pattern=" + spec.pattern.toStdString() +
        " num-buffers=" + std::to_string(frames) + " ! video/x-raw," + size +
        " ! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=veryfast key-int-max=" +
        std::to_string(2 * spec.fps) + " threads=2 ! h264parse ! queue ! mux. ";
    // No tone means no audio track at all, while 0 means a silent one. For 1000 ms, 48000 samples
    // need 47 buffers.
    if (spec.toneHz) {
        // 1024 samples a buffer at 48 kHz, enough of them to cover the picture.
        const int64_t buffers = (spec.ms * 48 + 1023) / 1024;
        description += "audiotestsrc wave=" + std::string(*spec.toneHz > 0 ? "sine" : "silence") +
                       " freq=" + std::to_string(std::max(1, *spec.toneHz)) +
                       " samplesperbuffer=1024 num-buffers=" + std::to_string(buffers) +
                       " ! audio/x-raw,rate=48000,channels=2 ! audioconvert"
                       " ! avenc_aac bitrate=128000 ! aacparse ! queue ! mux. ";
    }
    description += "mp4mux name=mux ! filesink location=" + quotedLocation(path);
    runToEnd(launch(description));
}

// Returns the exact samples given to the encoder, which the lossy AAC in the file only
// approximates. Here a missing tone gives silence, as 0 does, and not a missing track.
std::vector<int16_t> writeTestAudio(const QString& path, const ClipSpec& spec) {
    if (!videopipe::startGst())
        throw Failure("GStreamer did not start");
    constexpr int kRate = 44100;
    const int64_t count = spec.ms * kRate / 1000;
    std::vector<int16_t> samples(size_t(std::max<int64_t>(count, 0)), 0);
    const int hz = spec.toneHz.value_or(0);
    for (int64_t i = 0; hz > 0 && i < count; ++i) {
        // A rising tone climbs from 0.05 to just under 0.9 of full scale, 0.475 halfway, so
        // samples stay inside 16 bits.
        const double loudness = spec.rising ? 0.05 + 0.85 * double(i) / double(count) : 0.5;
        samples[size_t(i)] = int16_t(std::lround(
            32767 * loudness * std::sin(2 * std::numbers::pi * hz * double(i) / kRate)));
    }
    GstElement* pipeline =
        launch("appsrc name=src format=time caps=audio/x-raw,format=S16LE,rate=44100,channels=1,"
               "layout=interleaved ! audioconvert ! voaacenc bitrate=32000 ! aacparse ! mp4mux"
               " ! filesink location=" +
               quotedLocation(path));
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    runToEnd(pipeline, [&] {
        // 100 ms a buffer, stamped, so the muxer knows the length exactly.
        constexpr int64_t kChunk = kRate / 10;
        // For 1550 ms, or 68355 samples, this makes 15 buffers of 4410 and a last one of 2205.
        for (int64_t at = 0; at < count; at += kChunk) {
            const int64_t n = std::min(kChunk, count - at);
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(n * 2), nullptr);
            gst_buffer_fill(buffer, 0, samples.data() + at, gsize(n * 2));
            // Each stamp is worked out from the sample position, not by adding up durations, so
            // rounding does not accumulate.
            GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(at), GST_SECOND, kRate);
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(guint64(n), GST_SECOND, kRate);
            GstFlowReturn flow = GST_FLOW_OK;
            g_signal_emit_by_name(source, "push-buffer", buffer, &flow);
            // The push-buffer signal does not take over the caller's reference, so it is released
            // here.
            gst_buffer_unref(buffer);
        }
        GstFlowReturn flow = GST_FLOW_OK;
        // Without this the muxer would not finish the file, and runToEnd would wait out its minute
        // and fail.
        g_signal_emit_by_name(source, "end-of-stream", &flow);
        gst_object_unref(source);
    });
    return samples;
}

// Gives nullopt when GStreamer does not start, the discoverer cannot be made or no audio stream is
// found; of several streams the first is described.
std::optional<AudioProbe> probeAudio(const QString& path) {
    if (!videopipe::startGst())
        return std::nullopt;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, &error);
    if (!discoverer) {
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    // An error does not rule out a returned info, so it is only freed, and the streams found
    // decide the result.
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    if (error)
        g_error_free(error);
    std::optional<AudioProbe> probe;
    GList* streams = info ? gst_discoverer_info_get_audio_streams(info) : nullptr;
    if (streams) {
        auto* audio = GST_DISCOVERER_AUDIO_INFO(streams->data);
        AudioProbe p;
        p.rate = int(gst_discoverer_audio_info_get_sample_rate(audio));
        p.channels = int(gst_discoverer_audio_info_get_channels(audio));
        // This can be 0, and the estimate below then replaces it: 40000 bytes over 10000 ms give
        // 32000 bits per second.
        p.bitrate = gst_discoverer_audio_info_get_bitrate(audio);
        p.ms = int64_t(gst_discoverer_info_get_duration(info) / GST_MSECOND);
        if (GstCaps* caps =
                gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(audio))) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            p.codec = QString::fromUtf8(gst_structure_get_name(s));
            gst_structure_get_int(s, "mpegversion", &p.mpegVersion);
            if (const gchar* profile = gst_structure_get_string(s, "profile"))
                p.profile = QString::fromUtf8(profile);
            gst_caps_unref(caps);
        }
        // In a muxed file the top stream is the container, so its caps name the file format.
        if (GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info)) {
            if (GstCaps* caps = gst_discoverer_stream_info_get_caps(top)) {
                p.container =
                    QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
                gst_caps_unref(caps);
            }
            gst_discoverer_stream_info_unref(top);
        }
        // Muxed AAC often states no bitrate: the file's size over its length is near enough.
        if (p.bitrate <= 0 && p.ms > 0)
            p.bitrate = QFileInfo(path).size() * 8 * 1000 / p.ms;
        probe = p;
        gst_discoverer_stream_info_list_free(streams);
    }
    if (info)
        gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return probe;
}

} // namespace kit
