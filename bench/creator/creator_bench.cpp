// analytics_report_read: a 365-day report with 500 reels, each with full metrics, parsed and
// read into an AnalyticsReport; its baseline json_parse_report parses the same bytes alone.
// Target: at most 1.5 times the baseline's time.
// count_text: 10,000 figures through the cached ICU formatter; its baseline locale_to_string
// writes them with QLocale::toString. Target: at most 3 times the baseline's time. A formatter
// made per call costs tens of times more, which is what this guards.
#include "creator/creator_format.h"
#include "creator/creator_records.h"
#include "platform/json.h"

#include <QLocale>
#include <benchmark/benchmark.h>

namespace {

// One report holds 866 metric blocks: 500 reels, 365 days and the totals. Both report benchmarks
// take their bytes from yearReport, so a change here moves the two together.
constexpr int kReportReels = 500;
constexpr int kReportDays = 365;
constexpr int kCounts = 10000;

// The seed makes the figures differ from block to block. In dropoff each third entry, starting
// with the first, is null, so a reader meets both nulls and numbers: seed 2 gives null, 15, 16,
// null, 18, 19, null, 21, 22, null.
Json fullMetrics(int seed) {
    Json drop = Json::array();
    for (int i = 0; i < 10; ++i)
        drop.push_back(i % 3 == 0 ? Json() : Json(seed * 7 + i));
    return {{"views", 1000 + seed},
            {"watch_ms", 123456 + seed},
            {"avg_watch_ms", 4567},
            {"completions", 300 + seed},
            {"dropoff", drop},
            {"sources",
             {{"foryou", 600}, {"following", 200}, {"profile", 100}, {"search", 50}, {"link", 50}}},
            {"new_followers", 12}};
}

QByteArray yearReport() {
    Json reels = Json::array();
    for (int i = 0; i < kReportReels; ++i)
        reels.push_back({{"id", "reel-" + std::to_string(i)},
                         {"caption", "A caption for reel " + std::to_string(i)},
                         {"kind", i % 4 == 0 ? "photos" : "video"},
                         {"published_at", "2025-03-01T17:30:00.000Z"},
                         {"metrics", fullMetrics(i)}});
    Json days = Json::array();
    Json under5 = Json::array();
    for (int d = 0; d < kReportDays; ++d) {
        // Division and remainder bind before the 1 is added and nothing is zero-padded: d = 40
        // gives month 1 + 1 and day 1 + 12, so "2025-2-13".
        const std::string day =
            "2025-" + std::to_string(1 + d / 31 % 12) + "-" + std::to_string(1 + d % 28);
        days.push_back({{"day", day}, {"metrics", fullMetrics(d)}});
        // Days 0, 10, up to 360 add 37 paths, each spelled with the label of its own day entry.
        if (d % 10 == 0)
            under5.push_back("days." + day + ".views");
    }
    Json report = {{"from", "2024-03-02"},
                   {"to", "2025-03-01"},
                   {"totals", fullMetrics(1)},
                   {"reels", reels},
                   {"days", days},
                   {"under_5", under5},
                   {"partial", Json::array({"totals.views"})}};
    return dumpCompact(report);
}

void json_parse_report(benchmark::State& state) {
    const QByteArray bytes = yearReport();
    for (auto _ : state) {
        // The bytes are built before the loop, so only parsing and freeing the tree are timed.
        Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(json_parse_report)->Unit(benchmark::kMillisecond);

void analytics_report_read(benchmark::State& state) {
    const QByteArray bytes = yearReport();
    for (auto _ : state) {
        // The parse is repeated here exactly as in the baseline, so the gap between the two
        // results is the cost of fromJson and of freeing the report.
        const Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        creator::AnalyticsReport report = creator::AnalyticsReport::fromJson(parsed);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(analytics_report_read)->Unit(benchmark::kMillisecond);

void locale_to_string(benchmark::State& state) {
    const QLocale locale(QStringLiteral("sv_SE"));
    for (auto _ : state)
        for (int i = 0; i < kCounts; ++i) {
            // The figures run from 0 to 9999 * 37 = 369963, so texts of one to six digits are all
            // written; count_text uses the same series.
            QString s = locale.toString(qlonglong(i) * 37);
            benchmark::DoNotOptimize(s);
        }
    state.SetItemsProcessed(state.iterations() * kCounts);
}
BENCHMARK(locale_to_string);

void count_text(benchmark::State& state) {
    const QString locale = QStringLiteral("sv_SE");
    for (auto _ : state)
        for (int i = 0; i < kCounts; ++i) {
            // The locale goes in by name on each call, so whatever countTextFor does to find its
            // formatter counts in the time.
            QString s = creator::countTextFor(locale, int64_t(i) * 37);
            benchmark::DoNotOptimize(s);
        }
    state.SetItemsProcessed(state.iterations() * kCounts);
}
BENCHMARK(count_text);

} // namespace
