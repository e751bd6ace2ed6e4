// The live colour preview's frame time at 1440 x 1920 in a real window, against the same window
// drawing the picture as a plain textured quad, measured in the same run. Target: the shader
// frame within 3x the plain one. Needs a display (Xvfb gives llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x2000x24" build/bench/bin/preview_bench
#include "filters/filter_preview.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kBenchWidth = 1440;
constexpr int kBenchHeight = 1920;

QImage benchPicture() {
    QImage image(kBenchWidth, kBenchHeight, QImage::Format_RGBA8888);
    for (int y = 0; y < kBenchHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < kBenchWidth; ++x)
            row[x] = qRgba(x * 255 / kBenchWidth, y * 255 / kBenchHeight, 128, 255);
    }
    return image;
}

// Renders one frame after another and times each from the request to the swap.
void previewFrames(benchmark::State& state, const FilterEdits& edits, const char* path) {
    QQuickWindow window;
    window.resize(kBenchWidth, kBenchHeight);
    auto* preview = new FilterPreview(window.contentItem());
    preview->setSize(QSizeF(kBenchWidth, kBenchHeight));
    preview->setPicture(benchPicture());
    preview->setEdits(edits);
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    window.show();
    const auto frame = [&] {
        swapped = false;
        preview->update();
        QElapsedTimer bound;
        bound.start();
        while (!swapped && bound.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (int i = 0; i < 5 && preview->path() != QLatin1String(path); ++i)
        frame();
    if (preview->path() != QLatin1String(path)) {
        state.SkipWithError("the preview did not reach its path");
        return;
    }
    frame();
    for (auto _ : state)
        frame();
}

void BM_PlainQuad(benchmark::State& state) {
    FilterEdits frameOnly;
    frameOnly.frame = QStringLiteral("film");
    previewFrames(state, frameOnly, "plain");
}

void BM_ShaderPreview(benchmark::State& state) {
    FilterEdits edits;
    edits.look = QStringLiteral("cinema");
    edits.strength = 0.8;
    edits.adjust = ColorAdjust{0.2, 0.3, -0.2};
    edits.smooth = 0.5;
    previewFrames(state, edits, "shader");
}

} // namespace

BENCHMARK(BM_PlainQuad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShaderPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0); // frames as fast as they render, not at the display's rate
    QSurfaceFormat::setDefaultFormat(format);
    qputenv("QT_QUICK_BACKEND", "rhi");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
