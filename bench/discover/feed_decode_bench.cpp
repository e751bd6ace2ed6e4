// feed_page_decode: the bytes of a 20-reel feed page (authors, three overlays each, capability
// addresses, about 30 KB) read into a FeedPage, the body parse included, in reels per second.
// json_parse, the baseline of the same run: nlohmann's parse of the same bytes alone. The target
// is feed_page_decode taking at most 1.5 times the baseline's time per page.
#include "discover/reel_records.h"
#include "platform/json.h"

#include <benchmark/benchmark.h>

namespace {

// Builds one synthetic feed page as compact JSON bytes and times two ways of reading it. Both
// benchmarks make the same bytes before their loop, so the build is never timed. One stops at the
// JSON tree, the other goes on to turn that tree into a FeedPage, so the gap between them is the
// cost of the record decode alone.
constexpr int kReels = 20;

QByteArray feedPage() {
    Json reels = Json::array();
    for (int i = 0; i < kReels; ++i) {
        const std::string n = std::to_string(i);
        // The index is padded with zeros to 12 characters, so 7 gives 000000000007 and 19 gives
        // 000000000019. Every URL therefore has the same length, whatever the reel.
        const std::string media = "http://127.0.0.1:40000/discover/media/0c8f2d7e-5b1a-4e7b-9d55-" +
                                  std::string(12 - n.size(), '0') + n +
                                  "?e=1797476400&t=VTibgMvVel4F_siAgNUty3cOc4FRLiu1wlN11emiN00";
        Json overlays = Json::array();
        // The three overlays sit at x 0.25, 0.5 and 0.75 and overlap in time: 0 to 2500, 1000 to
        // 3500 and 2000 to 4500 ms.
        for (int k = 0; k < 3; ++k)
            overlays.push_back({{"text", "Overlay text " + std::to_string(k)},
                                {"x", 0.25 * (k + 1)},
                                {"y", 0.1235},
                                {"size", "medium"},
                                {"color", "#FF8800"},
                                {"start_ms", 1000 * k},
                                {"end_ms", 1000 * k + 2500}});
        reels.push_back({{"id", "reel-" + n},
                         {"author",
                          {{"handle", "creator_" + n},
                           {"display_name", "Creator " + n},
                           {"bio", "Short clips about light, food and travel."},
                           {"photo_url", media},
                           {"verified", i % 3 == 0}}},
                         {"caption", "A caption for reel " + n + " with a few words #tag"},
                         {"category", "travel"},
                         {"video_url", media},
                         {"cover_url", media},
                         {"likes", 1200 + i},
                         {"liked", false},
                         {"following", true},
                         {"mine", false},
                         {"sensitive", false},
                         {"comments", 31},
                         {"saves", 4},
                         {"shares", 2},
                         {"saved", false},
                         {"can_download", true},
                         {"reposts", 1},
                         {"reposted", false},
                         {"pinned", false},
                         {"photo_urls", Json::array()},
                         {"comments_off", false},
                         {"likes_off", false},
                         {"audience", "everyone"},
                         {"expires_at", nullptr},
                         {"overlays", overlays},
                         {"captions_status", "ready"},
                         {"sponsored", false}});
    }
    Json page = {{"reels", reels}, {"next_offset", 20}};
    return dumpCompact(page);
}

void json_parse(benchmark::State& state) {
    const QByteArray bytes = feedPage();
    for (auto _ : state) {
        // Parsing from a pointer range reads the buffer in place. The tree is also freed inside
        // the loop, so its destruction counts in the time here and in feed_page_decode alike.
        Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        benchmark::DoNotOptimize(parsed);
    }
    // Items are reels, not pages: 1,000 iterations report 20,000 items. As both cases use the same
    // factor, the ratio of their rates is also the ratio of their times per page.
    state.SetItemsProcessed(state.iterations() * kReels);
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(json_parse);

void feed_page_decode(benchmark::State& state) {
    const QByteArray bytes = feedPage();
    for (auto _ : state) {
        const Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        FeedPage page = FeedPage::fromJson(parsed);
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * kReels);
}
BENCHMARK(feed_page_decode);

} // namespace

// Stays outside the unnamed namespace because the macro defines main, which must be global.
BENCHMARK_MAIN();
