// Attachment and voice work against plain baselines timed in the same loop: a photo decoded for
// its bubble against a full decode, the voice levels against a copy of the same samples, and a
// playback file against a plain synced write of the same bytes into the same folder.
#include "chat/attachment_view.h"
#include "chat/voice/media_devices.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <unistd.h>
#include <vector>

namespace {

Bytes photoOf(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255);
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 85);
    return out.data();
}

// Target: ratio at most 0.35.
void photo_decode_for_bubble(benchmark::State& state) {
    const Bytes bytes = photoOf(4000, 3000);
    double boxMs = 0;
    double fullMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QImage small = decodeForBox(bytes, 2);
        benchmark::DoNotOptimize(small.constBits());
        boxMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(256);
        const QImage full = reader.read();
        benchmark::DoNotOptimize(full.constBits());
        fullMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = boxMs / fullMs;
    state.counters["box ms"] = boxMs / double(state.iterations());
    state.counters["full ms"] = fullMs / double(state.iterations());
}
BENCHMARK(photo_decode_for_bubble)->Unit(benchmark::kMillisecond);

// 900 s of 44.1 kHz mono, one reading per 100 ms. Target: ratio at most 3.
void voice_levels(benchmark::State& state) {
    constexpr size_t window = 4410;
    std::vector<int16_t> samples(44100 * 900);
    std::mt19937 random(7);
    for (int16_t& s : samples)
        s = int16_t(random() % 20000) - 10000;
    std::vector<int16_t> copy(samples.size());
    double levelsMs = 0;
    double copyMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        double sum = 0;
        for (size_t at = 0; at + window <= samples.size(); at += window)
            sum += levelOf(peakDbfs(std::span<const int16_t>(samples.data() + at, window)));
        benchmark::DoNotOptimize(sum);
        levelsMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        std::memcpy(copy.data(), samples.data(), samples.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        copyMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = levelsMs / copyMs;
    state.counters["levels ms"] = levelsMs / double(state.iterations());
    state.counters["memcpy ms"] = copyMs / double(state.iterations());
}
BENCHMARK(voice_levels)->Unit(benchmark::kMillisecond);

// 10 MiB. Target: ratio at most 1.1.
void playback_file(benchmark::State& state) {
    QTemporaryDir dir;
    const Bytes bytes(10 << 20, 'v');
    const QString id = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
    double playMs = 0;
    double plainMs = 0;
    int64_t micros = 1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const std::optional<QString> made =
            writePlaybackFile(dir.path(), id, bytes, QStringLiteral("m4a"), micros++);
        playMs += double(t.nsecsElapsed()) / 1e6;
        if (!made) {
            state.SkipWithError("playback file not written");
            return;
        }
        QFile::remove(*made);
        t.restart();
        QFile plain(dir.filePath(QStringLiteral("plain.m4a")));
        plain.open(QIODevice::WriteOnly);
        plain.write(bytes);
        plain.flush();
        ::fsync(plain.handle());
        plain.close();
        plainMs += double(t.nsecsElapsed()) / 1e6;
        QFile::remove(plain.fileName());
    }
    state.counters["ratio"] = playMs / plainMs;
    state.counters["playback ms"] = playMs / double(state.iterations());
    state.counters["plain ms"] = plainMs / double(state.iterations());
}
BENCHMARK(playback_file)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
