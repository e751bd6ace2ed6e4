// The demo's clips: test patterns with a quiet tone, encoded through GStreamer from fixed
// pipeline texts. They are made once into the clip folder and reused by later starts, since test
// suites start the demo server many times.
#include "discover_clips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <filesystem>
#include <gst/gst.h>
#include <string>
#include <unistd.h>

namespace devsrv {

namespace {

// Changes with any of the pipeline texts below, so a folder of older clips is not reused.
constexpr const char* kTag = "v2";

struct Look {
    const char* source; // the videotestsrc part: pattern and colours
    int toneHz;
};

const Look kLooks[kDemoClipCount] = {
    {"videotestsrc pattern=ball foreground-color=0xffeb8c3c background-color=0xff1e2a44", 330},
    {"videotestsrc pattern=circular foreground-color=0xffd6aa60 background-color=0xff3a2514", 392},
    {"videotestsrc pattern=pinwheel foreground-color=0xff4682b4 background-color=0xff0f1f33", 440},
    {"videotestsrc pattern=spokes foreground-color=0xfff0c850 background-color=0xff5a3a10", 494},
    {"videotestsrc pattern=gradient foreground-color=0xfff5e6d2 background-color=0xff785032", 523},
    {"videotestsrc pattern=smpte horizontal-speed=4", 587},
    {"videotestsrc pattern=bar foreground-color=0xff823cc8 background-color=0xff101018", 659},
};

constexpr const char* kPicture = " ! video/x-raw,width=360,height=640,framerate=30/1";

// 6 s at 30 fps, and a little less sound, so the encoder's padding keeps the clip at 6 s; the
// sinks' locations are set as properties.
std::string clipPipeline(const Look& look) {
    return std::string(look.source) + " num-buffers=180" + kPicture +
           " ! videoconvert ! video/x-raw,format=I420"
           " ! x264enc speed-preset=veryfast key-int-max=60 bitrate=500 threads=2 ! h264parse ! "
           "queue ! mux."
           " audiotestsrc wave=sine volume=0.05 samplesperbuffer=1024 num-buffers=280 freq=" +
           std::to_string(look.toneHz) +
           " ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac ! aacparse"
           " ! queue ! mux. mp4mux name=mux faststart=true ! filesink name=sink";
}

// Frames 0 to 30: the last one is the picture at 1 s.
std::string coverPipeline(const Look& look) {
    return std::string(look.source) + " num-buffers=31" + kPicture +
           " ! videoconvert ! jpegenc quality=85 ! appsink name=sink sync=false";
}

const char* const kClipElements[] = {"videotestsrc", "audiotestsrc", "videoconvert", "audioconvert",
                                     "x264enc",      "h264parse",    "avenc_aac",    "aacparse",
                                     "mp4mux",       "queue",        "filesink",     "jpegenc",
                                     "appsink"};

void sayOnce(const std::string& what) {
    static bool said = false;
    if (said)
        return;
    said = true;
    std::fprintf(stderr, "demo clips: %s; the demo posts pictures instead\n", what.c_str());
    std::fflush(stderr);
}

bool gstReady() {
    static const bool ready = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            if (error)
                g_error_free(error);
            sayOnce("GStreamer did not start");
            return false;
        }
        for (const char* name : kClipElements) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) {
                sayOnce(std::string("the GStreamer element ") + name + " is missing");
                return false;
            }
            gst_object_unref(factory);
        }
        return true;
    }();
    return ready;
}

GstElement* launch(const std::string& text) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

void setLocation(GstElement* pipeline, const char* element, const char* property,
                 const QString& path) {
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), element);
    if (!e)
        return;
    const QByteArray local = QFile::encodeName(path);
    g_object_set(e, property, local.constData(), nullptr);
    gst_object_unref(e);
}

// Waits for the end of the stream; false on an error or after a minute.
bool finish(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// The last JPEG the cover pipeline gives, written to path.
bool writeCover(const Look& look, const QString& path) {
    GstElement* pipeline = launch(coverPipeline(look));
    if (!pipeline)
        return false;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    QByteArray last;
    if (sink && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        for (;;) {
            // Bounded, so a pipeline that fails before its end cannot hold the start.
            GstSample* sample = nullptr;
            g_signal_emit_by_name(sink, "try-pull-sample", GstClockTime(10 * GST_SECOND), &sample);
            if (!sample)
                break;
            if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
                GstMapInfo map;
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    last = QByteArray(reinterpret_cast<const char*>(map.data),
                                      static_cast<qsizetype>(map.size));
                    gst_buffer_unmap(buffer, &map);
                }
            }
            gst_sample_unref(sample);
        }
    }
    if (sink)
        gst_object_unref(sink);
    if (!finish(pipeline) || last.isEmpty())
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(last) == last.size();
}

bool moveOver(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), ec);
    return !ec;
}

} // namespace

QList<DemoClip> demoClips(const QString& dir) {
    QList<DemoClip> clips;
    for (int i = 0; i < kDemoClipCount; ++i) {
        const QString stem = QDir(dir).filePath(QStringLiteral("clip-%1-%2").arg(kTag).arg(i + 1));
        clips.append({stem + QStringLiteral(".mp4"), stem + QStringLiteral(".jpg")});
    }
    const auto present = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.size() > 0;
    };
    QList<int> missing;
    for (int i = 0; i < kDemoClipCount; ++i)
        if (!present(clips[i].video) || !present(clips[i].cover))
            missing << i;
    if (missing.isEmpty())
        return clips;
    if (!gstReady() || !QDir().mkpath(dir))
        return {};
    // Clips of older pipelines are never read again.
    const QString current = QStringLiteral("clip-%1-").arg(kTag);
    for (const QString& name : QDir(dir).entryList({QStringLiteral("clip-*")}, QDir::Files))
        if (!name.startsWith(current))
            QFile::remove(QDir(dir).filePath(name));

    // Another server starting beside this one may make the same clips: each writes its own
    // part files and renames them over, so a reader only ever sees a whole file.
    const QString part = QStringLiteral(".part-%1").arg(::getpid());
    struct Job {
        int clip;
        GstElement* pipeline;
    };
    QList<Job> jobs;
    bool ok = true;
    for (int i : missing) {
        GstElement* pipeline = launch(clipPipeline(kLooks[i]));
        if (!pipeline) {
            ok = false;
            break;
        }
        setLocation(pipeline, "sink", "location", clips[i].video + part);
        setLocation(pipeline, "mux", "faststart-file", clips[i].video + part + ".moov");
        jobs.append({i, pipeline});
    }
    // The encoders run side by side on their own threads while the covers are made here.
    for (const Job& j : jobs)
        if (gst_element_set_state(j.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            ok = false;
    for (int i : missing)
        ok = writeCover(kLooks[i], clips[i].cover + part) && ok;
    for (const Job& j : jobs)
        ok = finish(j.pipeline) && ok;
    for (int i : missing) {
        QFile::remove(clips[i].video + part + ".moov");
        ok = ok && moveOver(clips[i].video + part, clips[i].video) &&
             moveOver(clips[i].cover + part, clips[i].cover);
        QFile::remove(clips[i].video + part);
        QFile::remove(clips[i].cover + part);
    }
    if (!ok) {
        sayOnce("a clip could not be made");
        return {};
    }
    return clips;
}

} // namespace devsrv
