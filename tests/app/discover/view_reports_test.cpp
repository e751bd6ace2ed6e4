// Watch reporting: what a reel page's watch reports, and how the one sender queues, limits and
// sends them.
#include "discover/discover_api.h"
#include "discover/view_reports.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

// The lambda is a coroutine, and a coroutine lambda reads its captures through the closure object
// instead of keeping them in its own frame. The source therefore has to stay alive for as long as
// a task it returned may still read t.
DiscoverApi::TokenSource token(QString t) {
    return [t]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(t); };
}

// The id "r1" ends up in the request path the tests look for. With photos set, the watch counts as
// completed without a single position sample, which the photo row of the first test relies on.
Reel reelOf(bool photos = false) {
    Reel r;
    r.id = QStringLiteral("r1");
    if (photos)
        r.photoUrls = {QStringLiteral("p")};
    return r;
}

// The proxy is declared before the client because the client's initializer reads the proxy's
// address, and members are built in declaration order. The catch-all 204 set in the constructor is
// only a default: the rate-limit test adds narrower answers later and needs those to win for their
// paths.
struct WatchFixture : ::testing::Test {
    kit::ManualClock clock;
    RecordingProxy proxy;
    DiscoverApi api{proxy.url() + "/discover", token("t-a")};
    WatchFixture() { proxy.answer(RecordingProxy::any(), ProxyAnswer{204, {}, {}}); }
    // Until n requests arrived and every answer is in, or 5 s passed.
    void waitFor(qsizetype n) {
        // The result is dropped on purpose: a timeout does not fail here but in the caller's check
        // of the request count. The extra 50 ms is needed because a request is counted before its
        // answer has travelled back to the sender.
        static_cast<void>(QTest::qWaitFor([&] { return proxy.requests().size() >= n; }, 5000));
        QTest::qWait(50);
    }
    // Lets whatever is under way arrive, for the checks that nothing more comes.
    static void settle() { QTest::qWait(300); }
};

} // namespace

// The bucket is the furthest position in tenths of the duration, rounded down: 4500 of 10000 gives
// 4, and 3000 of 4000 gives 7 even after an earlier 3. A duration of 0 gives 0. A completed watch
// leaves the bucket out. 9800 of 10000 completes while 9749 does not, and a jump back to 1000
// completes from 9000 but not from 7000.
TEST_F(WatchFixture, AReelWatchReportsTimeFurthestTenthAndCompletion) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> samples; // position, duration (ms)
        bool photos;
        const char* report;
    } rows[] = {
        {"to the end",
         {{5000, 10000}, {9800, 10000}},
         false,
         R"({"watch_ms":3000,"completed":true,"source":"foryou"})"},
        {"a loop",
         {{9000, 10000}, {1000, 10000}},
         false,
         R"({"watch_ms":3000,"completed":true,"source":"foryou"})"},
        {"no loop from 7 s",
         {{7000, 10000}, {1000, 10000}},
         false,
         R"({"watch_ms":3000,"furthest_bucket":7,"completed":false,"source":"foryou"})"},
        {"left at 4.5 s",
         {{4500, 10000}},
         false,
         R"({"watch_ms":3000,"furthest_bucket":4,"completed":false,"source":"foryou"})"},
        {"3,000 of 10,000",
         {{3000, 10000}},
         false,
         R"({"watch_ms":3000,"furthest_bucket":3,"completed":false,"source":"foryou"})"},
        {"9,999 of 10,000",
         {{9749, 10000}},
         false,
         R"({"watch_ms":3000,"furthest_bucket":9,"completed":false,"source":"foryou"})"},
        {"the duration changes",
         {{3000, 10000}, {3000, 4000}},
         false,
         R"({"watch_ms":3000,"furthest_bucket":7,"completed":false,"source":"foryou"})"},
        {"a photo post", {}, true, R"({"watch_ms":3000,"completed":true,"source":"foryou"})"},
        {"no duration yet",
         {{500, 0}},
         false,
         R"({"watch_ms":3000,"furthest_bucket":0,"completed":false,"source":"foryou"})"},
    };
    for (const Row& row : rows) {
        ReelWatch watch(api, reelOf(row.photos), "foryou", clock);
        watch.start();
        // The extra 999 µs shows that watch_ms is cut to whole milliseconds: rounding up would
        // give 3001.
        clock.advance(3000ms + 999us);
        for (const auto& [p, d] : row.samples)
            watch.sample(std::chrono::milliseconds(p), std::chrono::milliseconds(d));
        // The comparison is on the dumped text, so the order of the keys is checked along with
        // their values.
        EXPECT_EQ(dumpCompact(watch.report()).toStdString(), row.report) << row.name;
    }
    // "library" goes out as "link", whereas "foryou" and "search" appear in reports unchanged.
    // This watch was never started, so a report can be built without any watched time.
    ReelWatch library(api, reelOf(), "library", clock);
    EXPECT_EQ(library.report()["source"], "link");
}

TEST_F(WatchFixture, APageReportsOnceAndNeverForOwnOrSponsoredReels) {
    ViewReports reports(clock);
    ReelWatch watch(api, reelOf(), "search", clock);
    watch.start();
    clock.advance(1s);
    watch.leave(false, reports);
    // Adding the waiting reports to the sent ones catches a report wherever it is at this moment.
    EXPECT_EQ(reports.queued() + proxy.requests().size(), 0) << "no report asked";
    // Starting again after leaving without a report continues the same total, so the two separate
    // seconds come out as 2000 below. The second leave(true) must add no further request.
    watch.start();
    clock.advance(1s);
    watch.leave(true, reports);
    watch.leave(true, reports);
    waitFor(1);
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests()[0].target, "/discover/v1/reels/r1/view");
    EXPECT_EQ(proxy.requests()[0].body,
              R"({"watch_ms":2000,"furthest_bucket":0,"completed":false,"source":"search"})");

    Reel own = reelOf();
    own.mine = true;
    Reel sponsored = reelOf();
    sponsored.sponsored = true;
    for (const Reel& r : {own, sponsored}) {
        ReelWatch w(api, r, "foryou", clock);
        w.leave(true, reports);
    }
    // Nothing signals that a request will not come, so the test waits a fixed time and then checks
    // that the count is still the 1 from before.
    settle();
    EXPECT_EQ(proxy.requests().size(), 1);
}

TEST_F(WatchFixture, TheSenderKeepsItsQueueAndWindowLimits) {
    ViewReports reports(clock);
    const Json body = {{"watch_ms", 1}, {"completed", true}, {"source", "link"}};
    int taken = 0;
    // The loop never returns to the event loop, so no answer can free a place: r0 is in flight, r1
    // to r10 wait, and r11 is refused.
    for (int i = 0; i < 12; ++i)
        taken += reports.add(api, QStringLiteral("r%1").arg(i), body) ? 1 : 0;
    EXPECT_EQ(taken, 11) << "one in flight and ten waiting";
    waitFor(11);
    EXPECT_EQ(proxy.requests().size(), 11);
    // The targets must appear as r0, r1 and so on, which holds only if the queue is sent first in,
    // first out.
    for (qsizetype i = 0; i < proxy.requests().size(); ++i)
        EXPECT_EQ(proxy.requests()[i].target,
                  QByteArray("/discover/v1/reels/r") + QByteArray::number(i) + "/view");

    // 11 sent in this window: 49 more fit before it is full.
    int more = 0;
    // Five per round stays below the ten waiting places, and each round is awaited, so only the
    // window can refuse a report. Nine rounds take 45 and the tenth takes 4 of its 5, which makes
    // 49, or 60 with the first 11. The manual clock stands still, so all of them fall into one
    // window.
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 5; ++i)
            more += reports.add(api, "w", body) ? 1 : 0;
        waitFor(11 + more);
    }
    EXPECT_EQ(more, 49);
    clock.advance(61s);
    EXPECT_TRUE(reports.add(api, "later", body)) << "the window moved on";
}

TEST_F(WatchFixture, ARateLimitPausesReportingForItsWaitAndOtherFailuresAreSkipped) {
    ViewReports reports(clock);
    const Json body = {{"watch_ms", 1}, {"completed", true}, {"source", "link"}};
    proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/reels/bad"),
                 ProxyAnswer{500, {}, {}});
    proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/reels/slow"),
                 ProxyAnswer{429, {}, {{"Retry-After", "120"}}});
    EXPECT_TRUE(reports.add(api, "bad", body));
    EXPECT_TRUE(reports.add(api, "ok", body));
    // The 500 for "bad" must neither stop the queue nor cause a second try: the second request has
    // to be "ok".
    waitFor(2);
    EXPECT_EQ(proxy.requests().last().target, "/discover/v1/reels/ok/view");
    EXPECT_TRUE(reports.add(api, "slow", body));
    // "slow" is still in flight here, so this report is accepted and waits. The 429 then discards
    // it, and the count stays at 3.
    EXPECT_TRUE(reports.add(api, "dropped", body));
    waitFor(3);
    settle();
    EXPECT_EQ(proxy.requests().size(), 3) << "the queue went with the 429";
    // Real waiting does not move the manual clock, so the pause is measured from the moment of the
    // 429. At 119 of the 120 seconds a report is still refused; at exactly 120 it is taken.
    clock.advance(119s);
    EXPECT_FALSE(reports.add(api, "paused", body));
    clock.advance(1s);
    EXPECT_TRUE(reports.add(api, "again", body));
}

TEST_F(WatchFixture, ReportsLeaveWithTheirOwnClientAndAGoneClientDropsItsReport) {
    ViewReports reports(clock);
    const Json body = {{"watch_ms", 1}, {"completed", true}, {"source", "link"}};
    auto other = std::make_unique<DiscoverApi>(proxy.url() + "/discover", token("t-b"));
    other->restoreProfile(QString("p2"));
    auto gone = std::make_unique<DiscoverApi>(proxy.url() + "/discover", token("t-c"));
    reports.add(api, "a", body);
    reports.add(*other, "b", body);
    reports.add(*gone, "c", body);
    // The client is destroyed while its report is still waiting behind "a" and "b". The sender
    // must notice that when the turn comes, skip "c" and carry on with "d", which is why three
    // requests arrive and not four.
    gone.reset(); // signed out before its turn
    reports.add(api, "d", body);
    waitFor(3);
    settle();
    const auto sent = proxy.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bearer t-a"));
    // The headers show that each report uses the token and profile of the client it was added
    // with, although all of them share one queue.
    EXPECT_EQ(sent[1].header("authorization"), QByteArray("Bearer t-b"));
    EXPECT_EQ(sent[1].header("x-varnok-profile"), QByteArray("p2"));
    EXPECT_EQ(sent[2].target, "/discover/v1/reels/d/view");
}
