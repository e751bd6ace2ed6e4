// feed_page_append: a decoded page of 20 reels appended to a viewer that holds 1,000 (one in 20
// sponsored): the shared records, the shown filter and the row signals to one listener. Its
// baseline in the same run, vector_copy_append, copy-appends the same 20 reels to a
// std::vector<Reel> of 1,000. Target: at most 3 times the baseline's time per page.
//
// ads_change_reshow: the shown list rebuilt after one hidden ad over 1,000 reels, against
// copying 1,000 shared pointers (shared_ptr_copy). Target: at most 4 times the baseline.
#include "discover/ads/ads_memory.h"
#include "discover/discover_api.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_viewer.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

namespace {

constexpr int kHeld = 1000;
constexpr int kPage = 20;
constexpr int kRounds = 2000;

Reel benchReel(int i) {
    Reel r;
    r.id = QStringLiteral("reel-%1").arg(i);
    r.author.handle = QStringLiteral("creator_%1").arg(i);
    r.author.displayName = QStringLiteral("Creator %1").arg(i);
    r.caption = QStringLiteral("A caption for reel %1 with a few words #tag").arg(i);
    r.category = QStringLiteral("travel");
    r.videoUrl = QStringLiteral("http://127.0.0.1:40000/discover/media/%1?e=1&t=abc").arg(i);
    r.coverUrl = r.videoUrl;
    for (int k = 0; k < 3; ++k)
        r.overlays.append(ReelOverlay{QStringLiteral("Overlay %1").arg(k), 0.5, 0.5, 28, 0xFFFFFFFF,
                                      1000 * k, 1000 * k + 2500});
    if (i % 20 == 19) {
        r.sponsored = true;
        Ad ad;
        ad.id = QStringLiteral("ad-%1").arg(i);
        ad.advertiserId = QStringLiteral("adv-%1").arg(i % 7);
        ad.media = QStringLiteral("video");
        r.ad = ad;
    }
    return r;
}

QList<Reel> benchReels(int from, int n) {
    QList<Reel> out;
    for (int i = from; i < from + n; ++i)
        out << benchReel(i);
    return out;
}

struct BenchWorld {
    SystemClock clock;
    SystemTimers timers;
    DiscoverApi api{QStringLiteral("http://127.0.0.1:9/discover"),
                    []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }};
    std::unique_ptr<DiscoverL10n> texts = lookupDiscoverL10n(Locale(QStringLiteral("en")));
    ViewReports reports{clock};
    ReelList list;
    std::unique_ptr<ReelsViewer> viewer;
    int rows = 0;

    void reset() {
        viewer.reset();
        list.reset(benchReels(0, kHeld));
        ReelPageContext c(api, *texts, clock, timers, reports, QStringLiteral("foryou"));
        viewer = std::make_unique<ReelsViewer>(c, &list, 0, 0.0);
        QObject::connect(
            viewer.get(), &QAbstractItemModel::rowsInserted,
            [this](const QModelIndex&, int first, int last) { rows += last - first + 1; });
    }
};

// Both lists start at 1,000 and grow by a page per round: an append costs the same whatever the
// list holds, and pausing the timer to rebuild it would cost more than the append itself. On a
// virtual machine the first touch of fresh memory is most of either side's time.
void feed_page_append(benchmark::State& state) {
    BenchWorld world;
    world.reset();
    const QList<Reel> page = benchReels(kHeld, kPage);
    for (auto _ : state) {
        world.list.append(page);
        benchmark::DoNotOptimize(world.viewer->count());
    }
    state.counters["rows"] = benchmark::Counter(world.rows, benchmark::Counter::kAvgIterations);
}

void vector_copy_append(benchmark::State& state) {
    const QList<Reel> held = benchReels(0, kHeld);
    const QList<Reel> page = benchReels(kHeld, kPage);
    std::vector<Reel> reels(held.begin(), held.end());
    // Room for every round: no reallocation, but each page lands in memory not touched before,
    // as the viewer's new records do.
    reels.reserve(kHeld + kPage * kRounds);
    for (auto _ : state) {
        reels.insert(reels.end(), page.begin(), page.end());
        benchmark::DoNotOptimize(reels.data());
    }
}

void ads_change_reshow(benchmark::State& state) {
    BenchWorld world;
    world.reset();
    AdsMemory& ads = adsMemory(world.api);
    int n = 0;
    for (auto _ : state) {
        // Each round hides an ad not on the list, so the shown list stays the same size.
        ads.hide(QStringLiteral("gone-%1").arg(n++));
        benchmark::DoNotOptimize(world.viewer->count());
    }
}

void shared_ptr_copy(benchmark::State& state) {
    const std::vector<SharedReelPtr> held = ReelList::wrap(benchReels(0, kHeld));
    for (auto _ : state) {
        std::vector<SharedReelPtr> copy;
        for (const SharedReelPtr& r : held)
            copy.push_back(r);
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

BENCHMARK(vector_copy_append)->Iterations(kRounds);
BENCHMARK(feed_page_append)->Iterations(kRounds);
BENCHMARK(shared_ptr_copy);
BENCHMARK(ads_change_reshow);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
