// The pixel pipeline on a 1440 x 1920 photo, against two baselines measured in the same run: a
// plain memcpy of the same bytes and a single-pass colour-matrix loop written inline here. The
// targets: the full pipeline (look + matrix + smoothing) within 40x the matrix-only loop, the
// look step alone within 4x; the preview's fallback frame (the look's fit folded into one colour
// matrix, applied to the bytes) within 1.2x the matrix-only pipeline. Read the ratios from the
// reported times:
//   build/bench/bin/filters_bench --benchmark_min_time=0.5
#include "filters/face_warps.h"
#include "filters/filter_edits.h"
#include "filters/filter_math.h"
#include "filters/lut.h"
#include "filters/pixel_filters.h"

#include <QByteArray>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 1920;

const QByteArray& photo() {
    static const QByteArray bytes = [] {
        QByteArray out(qsizetype(kWidth) * kHeight * 4, Qt::Uninitialized);
        // Smooth gradients with a little noise: closer to a photo than random bytes.
        uint32_t s = 7;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                s = s * 1664525u + 1013904223u;
                char* p = out.data() + (qsizetype(y) * kWidth + x) * 4;
                const int n = int(s >> 29);
                p[0] = char(std::clamp(x * 255 / kWidth + n, 0, 255));
                p[1] = char(std::clamp(y * 255 / kHeight + n, 0, 255));
                p[2] = char(std::clamp((x + y) * 255 / (kWidth + kHeight) + n, 0, 255));
                p[3] = char(255);
            }
        return out;
    }();
    return bytes;
}

// A look table that is not the identity, so the trilinear reads are real.
Lut benchLook() {
    QByteArray data = Lut::identity(17).data();
    for (char& c : data)
        c = char(std::min(255, uint8_t(c) * 9 / 8 + 4));
    return Lut(17, data);
}

std::vector<double> benchFaces() {
    // Two faces of a portrait, records made for the full picture.
    return {540, 700,  900, 700,  90, 720, 1010, 330, 1, 0, 500, 0,
            300, 1300, 420, 1300, 30, 360, 1400, 110, 1, 0, 170, 0};
}

void BM_Memcpy(benchmark::State& state) {
    const QByteArray& in = photo();
    QByteArray out(in.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(out.data(), in.constData(), size_t(in.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.size());
}

// The baseline loop: one colour matrix per pixel, in double, rounding back; nothing else.
void BM_MatrixLoop(benchmark::State& state) {
    const std::array<double, 12> m = ColorAdjust{0.2, 0.3, 0.4}.matrix();
    QByteArray px = photo();
    for (auto _ : state) {
        state.PauseTiming();
        px = photo();
        px.detach();
        state.ResumeTiming();
        auto* p = reinterpret_cast<uint8_t*>(px.data());
        for (qsizetype i = 0; i < px.size(); i += 4) {
            const double r = p[i] / 255.0, g = p[i + 1] / 255.0, b = p[i + 2] / 255.0;
            const double o[3] = {m[0] * r + m[1] * g + m[2] * b + m[3],
                                 m[4] * r + m[5] * g + m[6] * b + m[7],
                                 m[8] * r + m[9] * g + m[10] * b + m[11]};
            for (int c = 0; c < 3; ++c)
                p[i + c] = uint8_t(std::round(std::clamp(o[c], 0.0, 1.0) * 255));
        }
        benchmark::DoNotOptimize(px.data());
    }
}

void runPipeline(benchmark::State& state, const PixelFilters& filters) {
    QByteArray px = photo();
    for (auto _ : state) {
        state.PauseTiming();
        px = photo();
        px.detach();
        state.ResumeTiming();
        applyFilters(px, kWidth, kHeight, filters);
        benchmark::DoNotOptimize(px.data());
    }
}

void BM_MatrixOnly(benchmark::State& state) {
    PixelFilters f;
    f.matrix = ColorAdjust{0.2, 0.3, 0.4}.matrix();
    runPipeline(state, f);
}

// The full pipeline's parts switched on one by one.
PixelFilters benchFilters(bool matrix, bool smoothing, bool warps) {
    PixelFilters f;
    f.lut = benchLook();
    f.lutStrength = 0.8;
    if (matrix)
        f.matrix = ColorAdjust{0.2, 0.3, 0.4}.matrix();
    f.smooth = smoothing ? 0.5 : 0;
    if (warps) {
        f.warpData = benchFaces();
        f.eyes = 0.25;
        f.slim = 0.3;
    }
    return f;
}

void BM_LookOnly(benchmark::State& state) {
    runPipeline(state, benchFilters(false, false, false));
}

void BM_LookMatrixSmoothing(benchmark::State& state) {
    runPipeline(state, benchFilters(true, true, false));
}

void BM_LookMatrixSmoothingWarps(benchmark::State& state) {
    runPipeline(state, benchFilters(true, true, true));
}

// One preview frame on the fallback path: the matrix is made for the frame, then applied.
void BM_FallbackMatrix(benchmark::State& state) {
    FilterEdits edits;
    edits.look = QStringLiteral("warm");
    edits.strength = 0.8;
    edits.adjust.light = 0.2;
    edits.adjust.contrast = 0.1;
    const std::optional<Lut> look = benchLook();
    QByteArray px = photo();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(px.data(), photo().constData(), size_t(px.size()));
        state.ResumeTiming();
        applyColorMatrix(px, approximateMatrix(edits, look));
        benchmark::DoNotOptimize(px.data());
    }
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookMatrixSmoothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookMatrixSmoothingWarps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallbackMatrix)->Unit(benchmark::kMillisecond);
