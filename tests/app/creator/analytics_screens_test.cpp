// The analytics view-models: cards, period, reel rows, export and one reel's days.
#include "creator/analytics_cards.h"
#include "creator/analytics_screen.h"
#include "creator/creator_rows.h"
#include "creator_page_world.h"
#include "platform/json.h"

namespace {

// Building the report from JSON text lets a row leave a field out, which is how the tests tell a
// figure that was not sent from one that is zero.
creator::AnalyticsReport reportOf(const char* json) {
    return creator::AnalyticsReport::fromJson(Json::parse(json));
}

// Looks the tile up by name, so the tests do not depend on tile order. A missing tile gives a text
// that no row expects, and the comparison then fails with a readable value.
QString tileValue(const creator::AnalyticsCards& cards, const char* name) {
    for (const auto& tile : cards.tiles)
        if (tile.name == QLatin1String(name))
            return tile.value;
    return QStringLiteral("(no tile)");
}

struct AnalyticsPages : CreatorPageWorld {
    // The caller keeps ownership and the navigator gets only the raw pointer, so the returned
    // pointer has to stay alive for as long as the test uses the navigator.
    std::unique_ptr<creator::AnalyticsScreen> screen() {
        auto s = std::make_unique<creator::AnalyticsScreen>(env());
        navigator.push(QStringLiteral("analytics"), s.get());
        return s;
    }
    // The CSV export saver replaced for the test; kept as it was after.
    creator::CsvSaver keptSaver = creator::saveCsvFile;
    // The saver is a global that outlives the test. Restoring it in the destructor also covers a
    // test that an ASSERT ends early, and it drops a lambda whose captured references point at
    // locals that are gone by then.
    ~AnalyticsPages() override { creator::saveCsvFile = keptSaver; }
};

} // namespace

TEST(AnalyticsCardsOf, TilesShowWithheldPartialAndRatioFigures) {
    auto scope = std::make_unique<LocaleScope>(appDelegates());
    const BuildContext ctx = contextOf(*scope);
    // 65000 ms is 65 s and shows as 1:05, and 50 completions of 200 views make 25%. Views of 0
    // show as 0, but the ratio over them has no value and reads "<5", like a figure that was not
    // sent. The star on completion comes from either of its inputs: partial views alone give
    // "25%*", and partial completions mark even a withheld ratio as "<5*".
    struct Row {
        const char* name;
        const char* json;
        const char* views;
        const char* watch;
        const char* completion;
    } rows[] = {
        {"nothing sent", R"({})", "<5", "<5", "<5"},
        {"no views", R"({"totals":{"views":0,"completions":0}})", "0", "<5", "<5"},
        {"a quarter", R"({"totals":{"views":200,"completions":50,"watch_ms":65000}})", "200",
         "1:05", "25%"},
        {"partial views and watch",
         R"({"totals":{"views":200,"completions":50,"watch_ms":65000},
             "partial":["totals.views","totals.watch_ms"]})",
         "200*", "1:05*", "25%*"},
        {"partial completions on a withheld ratio",
         R"({"totals":{"views":200},"partial":["totals.completions"]})", "200", "<5", "<5*"},
    };
    for (const Row& row : rows) {
        const auto cards = creator::AnalyticsCards::of(reportOf(row.json), ctx);
        EXPECT_EQ(tileValue(cards, "views"), row.views) << row.name;
        EXPECT_EQ(tileValue(cards, "watch"), row.watch) << row.name;
        EXPECT_EQ(tileValue(cards, "completion"), row.completion) << row.name;
    }
}

TEST(AnalyticsCardsOf, NotesFollowTheWithheldAndPartialSets) {
    auto scope = std::make_unique<LocaleScope>(appDelegates());
    const BuildContext ctx = contextOf(*scope);
    // Only whether each set is empty matters here: "x" and "y" name no known figure and still turn
    // their notes on. The aggregates-only note stands just in the row where both sets are empty.
    struct Row {
        const char* json;
        bool under5, partial, only;
    } rows[] = {
        {R"({})", false, false, true},
        {R"({"under_5":["totals.views"]})", true, false, false},
        {R"({"partial":["totals.views"]})", false, true, false},
        {R"({"under_5":["x"],"partial":["y"]})", true, true, false},
    };
    for (const Row& row : rows) {
        const auto cards = creator::AnalyticsCards::of(reportOf(row.json), ctx);
        EXPECT_EQ(cards.under5Note, row.under5) << row.json;
        EXPECT_EQ(cards.partialNote, row.partial) << row.json;
        EXPECT_EQ(cards.aggregatesOnly, row.only) << row.json;
    }
}

TEST(AnalyticsCardsOf, SourcesCompareWithTheLargestAndDropOffTextsNameEachBucket) {
    auto scope = std::make_unique<LocaleScope>(appDelegates());
    const auto cards =
        creator::AnalyticsCards::of(reportOf(R"({"totals":{"sources":{"foryou":30,"search":10},
                     "dropoff":[12,null,3]},"partial":["totals.dropoff.2"]})"),
                                    contextOf(*scope));
    ASSERT_EQ(cards.sources.size(), 5);
    // The largest source is the scale: 30/30 is 1 and 10/30 is a third. Sources that were not sent
    // keep their place with an empty bar and "<5", which is why "search" stands at index 3
    // although only two sources came.
    const double fractions[] = {1.0, 0.0, 0.0, 1.0 / 3.0, 0.0};
    const char* counts[] = {"30", "<5", "<5", "10", "<5"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(cards.sources[i].fraction, fractions[i]) << i;
        EXPECT_EQ(cards.sources[i].count, counts[i]) << i;
    }
    EXPECT_EQ(cards.sources[0].name, "For you");
    EXPECT_EQ(cards.sources[4].name, "Shared link");
    // Three buckets were sent, yet there are ten texts. The path "totals.dropoff.2" counts from 0,
    // so the star falls on the third bucket.
    ASSERT_EQ(cards.dropTexts.size(), 10);
    EXPECT_EQ(cards.dropTexts[2], "3*");
    // The null in the second bucket and the missing fourth one read the same in the label.
    EXPECT_TRUE(cards.dropLabel.startsWith("0-10%: 12, 10-20%: <5, 20-30%: 3*, 30-40%: <5"))
        << cards.dropLabel.toStdString();
    EXPECT_TRUE(cards.dropLabel.endsWith("90-100%: <5"));
}

TEST_F(AnalyticsPages, OpensOnTwentyEightDaysAndAnotherPeriodLoadsAgain) {
    on("GET", "/v1/creator/analytics", 200, R"({"reels":[]})");
    auto s = screen();
    s->reload();
    ASSERT_TRUE(kit::eventually([&] { return s->loaded(); }));
    // Both ends of the range count: 5 to 31 December is 27 days and 1 January makes 28.
    EXPECT_EQ(asked("GET").last(), "/v1/creator/analytics?from=2025-12-05&to=2026-01-01");
    EXPECT_TRUE(s->showEmpty());
    EXPECT_EQ(s->ranges()[1].toMap()["chosen"], true);
    EXPECT_EQ(s->ranges()[0].toMap()["label"], "7 days");

    s->choose(7);
    // This is checked before the event loop runs again, so choose() has to enter the loading state
    // itself. Otherwise the wait below could pass at once on the old report.
    EXPECT_TRUE(s->loading()) << "the spinner shows until the new report is there";
    ASSERT_TRUE(kit::eventually([&] { return s->loaded(); }));
    EXPECT_EQ(asked("GET").last(), "/v1/creator/analytics?from=2025-12-26&to=2026-01-01");
    // 8 is not an offered period, so the call leaves the earlier choice of 7 in place.
    s->choose(8);
    EXPECT_EQ(s->days(), 7) << "only the four periods are offered";
}

TEST_F(AnalyticsPages, AReplacedLoadsAnswerIsDropped) {
    using namespace std::chrono_literals;
    on("GET", "/v1/creator/analytics", 200, R"({"reels":[{"id":"old"}]})");
    // The delay holds back the first answer only, as the rules are cleared before the second load.
    // The proxy matches the full target, so the "/discover" prefix is spelled out here.
    proxy.delay(kit::RecordingProxy::targetStartsWith("/discover/v1/creator/analytics"), 150ms);
    auto s = screen();
    s->reload();
    // Lets the first request get on its way, so that it meets the delayed "old" answer before the
    // rules are replaced.
    kit::spin();
    proxy.clearRules();
    on("GET", "/v1/creator/analytics", 200, R"({"reels":[{"id":"new"}]})");
    s->choose(90);
    ASSERT_TRUE(kit::eventually([&] { return s->loaded(); }));
    // The condition never holds, so this waits the full 250 ms, longer than the 150 ms delay. The
    // late "old" answer has then had its chance to overwrite the rows, and the result of the wait
    // is of no interest.
    kit::eventually([] { return false; }, 250ms);
    ASSERT_EQ(s->reels().count(), 1);
    EXPECT_EQ(s->reels().rows()[0]["id"], "new");
}

TEST_F(AnalyticsPages, ReelRowsNameTheirKindAndViews) {
    on("GET", "/v1/creator/analytics", 200, R"({"reels":[
        {"id":"r1","caption":"Sunset","metrics":{"views":12},"published_at":"2025-03-01T17:30:00Z"},
        {"id":"r2","kind":"photos","metrics":{}},
        {"id":"r3","metrics":{"views":7}}],
        "partial":["reels.r3.views"]})");
    auto s = screen();
    s->reload();
    ASSERT_TRUE(kit::eventually([&] { return s->loaded(); }));
    ASSERT_EQ(s->reels().count(), 3);
    const auto rows = s->reels().rows();
    EXPECT_EQ(rows[0]["key"], "analytics-reel-r1");
    EXPECT_EQ(rows[0]["title"], "Sunset");
    // Only the end is compared, which leaves the wording of the date open.
    EXPECT_TRUE(rows[0]["subtitle"].toString().endsWith(" · Views: 12"));
    EXPECT_EQ(rows[0]["icon"], "film");
    EXPECT_EQ(rows[1]["title"], "Photo post");
    EXPECT_EQ(rows[1]["subtitle"], "Views: <5") << "no date without one";
    EXPECT_EQ(rows[1]["icon"], "photos");
    EXPECT_EQ(rows[2]["title"], "No caption");
    EXPECT_EQ(rows[2]["subtitle"], "Views: 7*");
    EXPECT_FALSE(s->showEmpty());

    // Opening by id hands the list's period on, so both screens cover the same days. A reel
    // without a caption is titled "Analytics" there, not "No caption" as in its row.
    s->openReel(QStringLiteral("r3"));
    ASSERT_EQ(navigator.topKind(), "reelAnalytics");
    // The cast gives null if the top screen is of another type, and the ASSERT stops the test
    // before the pointer is used.
    auto* reel = qobject_cast<creator::ReelAnalyticsScreen*>(navigator.top());
    ASSERT_TRUE(reel);
    EXPECT_EQ(reel->period(), s->period());
    EXPECT_EQ(reel->title(), "Analytics") << "a reel without a caption";
}

TEST_F(AnalyticsPages, AFailedLoadShowsTheFailureBlockAndRetryLoadsAgain) {
    on("GET", "/v1/creator/analytics", 500, R"({"error":"boom"})");
    auto s = screen();
    s->reload();
    ASSERT_TRUE(kit::eventually([&] { return s->failed(); }));
    EXPECT_EQ(s->loadFailedText(), "Couldn't load.");
    EXPECT_FALSE(s->showEmpty());
    // The status is 200, but a text where the reel list belongs makes the report's reading throw,
    // and the screen has to turn that into a failed load.
    on("GET", "/v1/creator/analytics", 200, R"({"reels":"not a list"})");
    s->reload();
    // The wait is on loading() because failed() was already true after the first load and would
    // say nothing about the second.
    ASSERT_TRUE(kit::eventually([&] { return !s->loading(); }));
    EXPECT_TRUE(s->failed()) << "an unreadable answer fails the load too";
}

TEST_F(AnalyticsPages, TheExportSavesTheServersBytesAndQueuesItsSnacks) {
    // The byte 0xFF never occurs in valid UTF-8, so a trip through text would change it and the
    // byte comparison below would fail.
    const QByteArray bytes("day,views\r\n2025-01-03,\xFF\r\n");
    on("GET", "/v1/creator/analytics.csv", 200, bytes);
    auto s = screen();
    s->choose(7);
    QString savedName;
    QByteArray savedBytes;
    bool answer = false;
    // The locals are captured by reference, so setting answer to true later changes the outcome
    // without a new saver. A false result stands for a cancelled save.
    creator::saveCsvFile = [&](QString name, QByteArray b) -> QCoro::Task<bool> {
        savedName = name;
        savedBytes = b;
        co_return answer;
    };

    // Cancelled: nothing said, the button back.
    s->exportCsv();
    EXPECT_TRUE(s->exporting());
    ASSERT_TRUE(kit::eventually([&] { return !s->exporting(); }));
    EXPECT_EQ(savedName, "varnok-analytics-2025-12-26-2026-01-01.csv");
    EXPECT_EQ(savedBytes, bytes);
    EXPECT_FALSE(snacks.shown());

    answer = true;
    s->exportCsv();
    // Called while the first export is still running, so it makes no request. The count of 2 below
    // is one for the cancelled export and one for this pair.
    s->exportCsv();
    ASSERT_TRUE(kit::eventually([&] { return !s->exporting(); }));
    EXPECT_EQ(
        asked("GET").count(QByteArray("/v1/creator/analytics.csv?from=2025-12-26&to=2026-01-01")),
        2)
        << "a second export waits for the first";
    EXPECT_EQ(snacks.text(), "Saved");

    // A failure while another bar shows waits for that bar.
    snacks.hide();
    // "Saved" is hidden first so that this bar is the one showing when the export fails.
    snacks.show(QStringLiteral("Something else"));
    on("GET", "/v1/creator/analytics.csv", 429, R"({"error":"rate_limited"})");
    s->exportCsv();
    ASSERT_TRUE(kit::eventually([&] { return !s->exporting(); }));
    EXPECT_EQ(snacks.text(), "Something else");
    // Moving the manual clock ends the showing bar without real waiting, and the queued text takes
    // its place.
    clock.advance(SnackMessenger::kShort);
    EXPECT_EQ(snacks.text(), "Too many tries. Wait a moment.");

    // A failed write is the generic failure.
    creator::saveCsvFile = [](QString, QByteArray) -> QCoro::Task<bool> {
        throw std::runtime_error("disk full");
        // Never reached, but it makes the lambda a coroutine: the exception then comes out where
        // the task is awaited and not from the call itself.
        co_return true;
    };
    on("GET", "/v1/creator/analytics.csv", 200, bytes);
    // Ends the rate-limit bar, so the next failure can show at once instead of queueing behind it.
    clock.advance(SnackMessenger::kShort);
    s->exportCsv();
    ASSERT_TRUE(kit::eventually([&] { return !s->exporting(); }));
    EXPECT_EQ(snacks.text(), "Something went wrong. Try again.");
}

TEST_F(AnalyticsPages, AReelsDaysShowNewestFirst) {
    on("GET", "/v1/creator/reels/a%2Fb/analytics", 200, R"({"totals":{"views":9},"days":[
        {"day":"2025-03-01","metrics":{"views":5}},{"day":"2025-03-02","metrics":{}}],
        "partial":["days.2025-03-01.views"]})");
    creator::ReelAnalyticsRow row;
    // The slash has to arrive as %2F, or the id would split into two path segments. The answer
    // above is registered under the encoded form.
    row.id = QStringLiteral("a/b");
    row.caption = QStringLiteral("Night walk");
    creator::ReelAnalyticsScreen s(env(), row, {"2025-02-01", "2025-03-02"});
    EXPECT_EQ(s.title(), "Night walk");
    s.reload();
    ASSERT_TRUE(kit::eventually([&] { return s.loaded(); }));
    EXPECT_EQ(asked("GET").last(),
              "/v1/creator/reels/a%2Fb/analytics?from=2025-02-01&to=2025-03-02");
    ASSERT_EQ(s.days().count(), 2);
    // The server sent the older day first and the rows turn that round. Partial figures are keyed
    // by date and not by position, so the star stays with 1 March in the second row.
    EXPECT_EQ(s.days().rows()[0]["key"], "analytics-day-2025-03-02");
    EXPECT_EQ(s.days().rows()[0]["views"], "Views: <5");
    EXPECT_EQ(s.days().rows()[1]["views"], "Views: 5*");
    EXPECT_TRUE(s.showDays());
}
