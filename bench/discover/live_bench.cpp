// live_frame_to_sink: one decoded 1280 x 720 I420 picture, as the viewer's decoder hands it over,
// wrapped as a QVideoFrame and set on a QVideoSink. Its baseline in the same run, i420_memcpy,
// copies the same 1,382,400 bytes once. Target: at most 1.5 times the baseline.
#include "profiles_public/live/live_codec.h"

#include <QGuiApplication>
#include <QVideoSink>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3 / 2;

struct Picture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytes);
    const uint8_t* planes[3];
    int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    Picture() {
        for (size_t i = 0; i < kBytes; ++i)
            bytes[i] = uint8_t(i * 7);
        planes[0] = bytes.data();
        planes[1] = planes[0] + size_t(kWidth) * kHeight;
        planes[2] = planes[1] + size_t(kWidth) * kHeight / 4;
    }
};

void live_frame_to_sink(benchmark::State& state) {
    Picture picture;
    QVideoSink sink;
    for (auto _ : state) {
        QVideoFrame frame = livecodec::i420Frame(kWidth, kHeight, picture.planes, picture.strides);
        sink.setVideoFrame(frame);
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(live_frame_to_sink)->Unit(benchmark::kMicrosecond);

void i420_memcpy(benchmark::State& state) {
    Picture picture;
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), picture.bytes.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(i420_memcpy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
