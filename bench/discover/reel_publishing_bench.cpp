// Publishing, each case against a baseline timed in the same run:
// - text_layer_paint: one frame of the reel text layer (five visible labels and a caption line)
//   on a 720 x 1280 picture with a warm label cache, against frame_blit, one drawImage of a full
//   720 x 1280 frame. Target: at most 2.0. text_layer_paint_cold empties the cache before each
//   frame and is reported only.
// - studio_list_build: the studio's reel list from 500 of the creator's reels, rows and status
//   lines included, against my_reels_copy, a copy of the same vector. Target: at most 3.
#include "discover/reel_text_layer.h"
#include "discover/studio.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

void setUpLayer(ReelTextLayerModel& layer) {
    layer.setLayerWidth(720);
    layer.setLayerHeight(1280);
    QList<ReelOverlay> overlays;
    const uint32_t colors[] = {0xFFFFFFFF, 0xFF000000, 0xFFFF6F61, 0xFF2EC4B6, 0xFFFFD23F};
    for (int i = 0; i < 5; ++i) {
        ReelOverlay o;
        o.text = QStringLiteral("Overlay text %1").arg(i + 1);
        o.x = 0.5;
        o.y = 0.2 + 0.12 * i;
        o.size = 20 + 8 * i;
        o.color = colors[i];
        o.startMs = 0;
        o.endMs = 10000;
        overlays << o;
    }
    layer.setOverlays(overlays);
    layer.setCues({{0, 10000, QStringLiteral("and this is what was said in the video")}});
    layer.setShowCaptions(true);
    layer.setPositionMs(1000);
}

QImage& target() {
    static QImage image(720, 1280, QImage::Format_ARGB32_Premultiplied);
    return image;
}

void frame_blit(benchmark::State& state) {
    QImage frame(720, 1280, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(40, 80, 120));
    for (auto _ : state) {
        QPainter p(&target());
        p.drawImage(0, 0, frame);
        p.end();
        benchmark::DoNotOptimize(target().constBits());
    }
}
BENCHMARK(frame_blit)->Unit(benchmark::kMicrosecond);

void text_layer_paint(benchmark::State& state) {
    ReelTextLayerModel layer;
    setUpLayer(layer);
    {
        QPainter warm(&target());
        paintReelTextLayer(warm, layer);
    }
    for (auto _ : state) {
        QPainter p(&target());
        paintReelTextLayer(p, layer);
        p.end();
        benchmark::DoNotOptimize(target().constBits());
    }
}
BENCHMARK(text_layer_paint)->Unit(benchmark::kMicrosecond);

void text_layer_paint_cold(benchmark::State& state) {
    ReelTextLayerModel layer;
    setUpLayer(layer);
    for (auto _ : state) {
        clearOverlayLabelCache();
        QPainter p(&target());
        paintReelTextLayer(p, layer);
        p.end();
        benchmark::DoNotOptimize(target().constBits());
    }
}
BENCHMARK(text_layer_paint_cold)->Unit(benchmark::kMicrosecond);

// Every review state in turn, some pinned, some only me, with decisions and appeals.
QList<MyReel> studioReels() {
    static const QStringList states{QStringLiteral("approved"),  QStringLiteral("approved_adult"),
                                    QStringLiteral("rejected"),  QStringLiteral("sensitive"),
                                    QStringLiteral("screening"), QStringLiteral("hidden")};
    QList<MyReel> reels;
    for (int i = 0; i < 500; ++i) {
        MyReel r;
        r.id = QStringLiteral("reel-%1").arg(i);
        r.caption = QStringLiteral("A caption of reel %1 #sea").arg(i);
        r.status = states[i % states.size()];
        r.views = i * 7;
        r.likes = i;
        r.onlyMe = i % 10 == 3;
        r.commentsOff = i % 4 == 0;
        r.audience = i % 5 == 0 ? QStringLiteral("contacts") : QStringLiteral("everyone");
        r.coverUrl = QStringLiteral("https://media.example/c/%1.jpg").arg(i);
        if (i % 2 == 1) {
            ReelDecision d;
            d.status = r.status;
            d.byPerson = i % 3 == 0;
            d.rules = {QStringLiteral("R1.2"), QStringLiteral("R2.1")};
            d.appealable = true;
            d.appeal = QStringLiteral("open");
            r.decision = d;
            r.reason = QStringLiteral("R1.2");
        }
        reels << r;
    }
    return reels;
}

void my_reels_copy(benchmark::State& state) {
    const QList<MyReel> reels = studioReels();
    for (auto _ : state) {
        // A deep copy of the vector the list is built from.
        QList<MyReel> copy;
        copy.reserve(reels.size());
        for (const MyReel& r : reels)
            copy.append(r);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(my_reels_copy)->Unit(benchmark::kMicrosecond);

void studio_list_build(benchmark::State& state) {
    const QList<MyReel> reels = studioReels();
    const std::unique_ptr<DiscoverL10n> texts = lookupDiscoverL10n(Locale(QStringLiteral("en")));
    const SystemClock clock;
    QSet<QString> pinned;
    for (int i = 0; i < 500; i += 50)
        pinned.insert(QStringLiteral("reel-%1").arg(i));
    for (auto _ : state) {
        StudioReelList list(*texts, clock, false);
        list.setReels(reels, false, pinned);
        benchmark::DoNotOptimize(list.rows().data());
    }
}
BENCHMARK(studio_list_build)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
