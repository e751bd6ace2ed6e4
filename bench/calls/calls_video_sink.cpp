// Decoded 1280 × 720 I420 frames as the call stack's app sink gives them, copied into a
// QVideoFrame and handed to a QVideoSink, against a plain copy of the same bytes into a buffer
// allocated per frame. The ratio Sink / Copy is the figure to watch (at most 2).
#include "video_frames.h"

#include <QVideoFrame>
#include <QVideoSink>
#include <benchmark/benchmark.h>
#include <cstring>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <memory>
#include <vector>

namespace {

constexpr int kSinkWidth = 1280;
constexpr int kSinkHeight = 720;

GstSample* decodedFrame() {
    static const bool ready = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)ready;
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, kSinkWidth, kSinkHeight);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (gsize i = 0; i < map.size; ++i)
        map.data[i] = static_cast<guint8>(i * 13 + 5);
    gst_buffer_unmap(buffer, &map);
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    return sample;
}

void BM_VideoSinkHandOff(benchmark::State& state) {
    GstSample* sample = decodedFrame();
    QVideoSink sink;
    for (auto _ : state) {
        const QVideoFrame frame = calls::gst::videoFrameOf(sample);
        sink.setVideoFrame(frame);
        benchmark::DoNotOptimize(sink.videoFrame().isValid());
    }
    gst_sample_unref(sample);
}
BENCHMARK(BM_VideoSinkHandOff)->Name("VideoSink/Sink");

void BM_VideoSinkPlainCopy(benchmark::State& state) {
    GstSample* sample = decodedFrame();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    for (auto _ : state) {
        auto copy = std::make_unique_for_overwrite<uint8_t[]>(map.size);
        std::memcpy(copy.get(), map.data, map.size);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
}
BENCHMARK(BM_VideoSinkPlainCopy)->Name("VideoSink/Copy");

} // namespace
