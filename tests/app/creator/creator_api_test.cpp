// The creator client over a recording proxy, and the lenient reading of its records.
#include "api/api_error.h"
#include "creator/creator_api.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace creator;

namespace {

using kit::ProxyAnswer;
using kit::RecordingProxy;

Json creatorParsed(const char* text) {
    return Json::parse(text);
}

// The proxy is declared before the client that talks to it, so it is also destroyed after it.
// Tests register answers on top of the constructor's catch-all and rely on the newest matching
// answer being the one served.
struct CreatorClient : ::testing::Test {
    RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> discover;

    CreatorClient() {
        // An empty object is enough for calls whose reply does not matter to the test, since the
        // records fill in defaults for missing fields.
        proxy.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        using namespace std::chrono_literals;
        // The token is there at once, so no sign-in step takes part, and the short timeouts keep a
        // request that hangs from holding up the run.
        discover = std::make_unique<DiscoverApi>(
            proxy.url() + "/discover",
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); },
            nullptr, DiscoverTimeouts{3s, 3s, 3s, 3s});
    }
    CreatorApi api() { return CreatorApi(*discover); }
    // Takes the path as the client's methods know it and adds the "/discover" prefix of the base
    // address.
    void answer(const QByteArray& prefix, int status, const QByteArray& body) {
        proxy.answer(RecordingProxy::targetStartsWith("/discover" + prefix),
                     ProxyAnswer{status, body, {}});
    }
    // Call it only after a request has been made, as it takes the last entry of the recorded list.
    kit::RecordedRequest last() const { return proxy.requests().last(); }
};

// Runs the task to its end and turns an ApiError into a value the test can inspect. An empty
// result means the call succeeded, and an exception of another type passes through to the test.
template <typename T> std::optional<ApiError> creatorFailure(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(CreatorRecords, FiguresThatAreNoNumbersAreAbsentAndListsKeepTheirShape) {
    // A fractional number is cut to 12, not rounded to 13. The text "5" is not converted and
    // counts as absent.
    const Json metrics = creatorParsed(R"({"views":12.9,"watch_ms":"5"})");
    const AnalyticsMetrics m = AnalyticsMetrics::fromJson(&metrics);
    EXPECT_EQ(m.views, 12);
    EXPECT_EQ(m.watchMs, std::nullopt);
    EXPECT_EQ(m.avgWatchMs, std::nullopt);
    EXPECT_EQ(m.newFollowers, std::nullopt);
    for (const Figure& b : m.dropoff)
        EXPECT_EQ(b, std::nullopt);
    for (const Figure& s : m.sources)
        EXPECT_EQ(s, std::nullopt);

    // The null keeps its place, so 3 stays in the third bucket. Buckets past the end of a short
    // list are absent too.
    const Json drops = creatorParsed(R"({"dropoff":[5,null,3]})");
    const AnalyticsMetrics d = AnalyticsMetrics::fromJson(&drops);
    EXPECT_EQ(d.dropoff[0], 5);
    EXPECT_EQ(d.dropoff[1], std::nullopt);
    EXPECT_EQ(d.dropoff[2], 3);
    for (size_t i = 3; i < 10; ++i)
        EXPECT_EQ(d.dropoff[i], std::nullopt);

    // There are ten buckets, and the eleventh and twelfth entries are ignored.
    const Json twelve = creatorParsed(R"({"dropoff":[1,2,3,4,5,6,7,8,9,10,11,12]})");
    EXPECT_EQ(AnalyticsMetrics::fromJson(&twelve).dropoff[9], 10);

    // Sources are found by name and stored at a fixed index, 3 for "search". An unknown name such
    // as "elsewhere" is left out without an error.
    const Json sources = creatorParsed(R"({"sources":{"search":4,"elsewhere":9}})");
    const AnalyticsMetrics s = AnalyticsMetrics::fromJson(&sources);
    EXPECT_EQ(s.sources,
              (std::array<Figure, 5>{std::nullopt, std::nullopt, std::nullopt, 4, std::nullopt}));

    // Metrics of the wrong shape read as all absent, in contrast to the report's lists and texts,
    // which throw.
    const Json notAnObject = creatorParsed("[1]");
    EXPECT_EQ(AnalyticsMetrics::fromJson(&notAnObject).views, std::nullopt);
}

TEST(CreatorRecords, ReportSetsTakeAnyItemAsTextAndSkipNonObjectRows) {
    // Items of the two sets become text whatever their type, so 7 is held as "7" and true as
    // "true". The rows 3 and "x" are no objects and are passed over, leaving one reel and one day.
    // A reel without a kind counts as a video.
    const AnalyticsReport r = AnalyticsReport::fromJson(creatorParsed(
        R"({"partial":["totals.views",7],"under_5":[true],"reels":[3,{"id":"r1"}],"days":["x",{"day":"2025-01-01"}]})"));
    EXPECT_EQ(r.partial, (QSet<QString>{"totals.views", "7"}));
    EXPECT_TRUE(r.isPartial("totals.views"));
    EXPECT_FALSE(r.isPartial("totals.watch_ms"));
    EXPECT_EQ(r.under5, QSet<QString>{"true"});
    ASSERT_EQ(r.reels.size(), 1);
    EXPECT_EQ(r.reels[0].id, "r1");
    EXPECT_EQ(r.reels[0].kind, "video");
    ASSERT_EQ(r.days.size(), 1);
    EXPECT_EQ(r.days[0].day, "2025-01-01");
}

TEST(CreatorRecords, AWrongTypeForATextOrAListFailsTheWholeAnswer) {
    // A missing field takes its default, but one that is present with the wrong type throws. That
    // holds for nested rows as well: one caption of 5 rejects the whole report, not just its reel.
    const char* bad[] = {
        R"({"reels":"x"})",
        R"({"days":{}})",
        R"({"partial":3})",
        R"({"from":7})",
        R"({"reels":[{"caption":5}]})",
        R"({"reel":{"id":1}})",
    };
    for (const char* text : bad)
        EXPECT_THROW(AnalyticsReport::fromJson(creatorParsed(text)), JsonFormatError) << text;
    EXPECT_THROW(ModeratorList::fromJson(creatorParsed(R"({"moderators":{}})")), JsonFormatError);
    EXPECT_THROW(ModeratorList::fromJson(creatorParsed(R"({"moderators":[{"handle":3}]})")),
                 JsonFormatError);
    EXPECT_THROW(QueuePage::fromJson(creatorParsed(R"({"comments":[{"reply_to":9}]})")),
                 JsonFormatError);
}

TEST(CreatorRecords, SettingsScheduledAndModerationDefaults) {
    // Only a real true turns holding on, so the text "true" leaves it off. The limit is cut to a
    // whole number, 3.7 to 3, and falls back to 5 when it is missing or a text.
    struct Row {
        const char* json;
        bool hold;
        int64_t max;
    } rows[] = {
        {R"({"max_moderators":3.7})", false, 3},
        {R"({})", false, 5},
        {R"({"hold_comments":"true"})", false, 5},
        {R"({"hold_comments":true,"max_moderators":"9"})", true, 5},
    };
    for (const Row& row : rows) {
        const creator::CreatorSettings s =
            creator::CreatorSettings::fromJson(creatorParsed(row.json));
        EXPECT_EQ(s.holdComments, row.hold) << row.json;
        EXPECT_EQ(s.maxModerators, row.max) << row.json;
    }

    // The fallback time is passed in, so the test can compare an undated reel with a fixed
    // instant.
    const Time now = kit::ManualClock::kStart;
    const ScheduledReel undated =
        ScheduledReel::fromJson(creatorParsed(R"({"id":"s1","cover_url":null})"), now);
    EXPECT_TRUE(sameInstant(undated.publishAt, now));
    EXPECT_EQ(undated.coverUrl, std::nullopt);
    EXPECT_FALSE(undated.stopped());
    // These three statuses count as stopped. A missing status, as in the undated reel above, does
    // not.
    for (const char* status : {"rejected", "hidden", "blocked_csam"})
        EXPECT_TRUE(ScheduledReel::fromJson(Json{{"status", status}}, now).stopped()) << status;
    EXPECT_FALSE(ScheduledReel::fromJson(Json{{"status", "scheduled"}}, now).stopped());

    // The entry 1 is skipped as it is no object. The limit falls back to 5 and the status to
    // "invited", while a missing handle stays empty.
    const ModeratorList list =
        ModeratorList::fromJson(creatorParsed(R"({"moderators":[1,{"account_id":"a"}]})"));
    ASSERT_EQ(list.moderators.size(), 1);
    EXPECT_EQ(list.max, 5);
    EXPECT_EQ(list.moderators[0].status, "invited");
    EXPECT_FALSE(list.moderators[0].handle);

    // An empty profile id counts as none, so the key falls back to the handle. With no status
    // sent, the entry reads as an invitation.
    const ModeratingFor byHandle =
        ModeratingFor::fromJson(creatorParsed(R"({"profile_id":"","handle":"ann"})"));
    EXPECT_EQ(byHandle.key(), "ann");
    EXPECT_TRUE(byHandle.invited());

    // An author that is no object and a date that cannot be read are just left empty, and both
    // comments stay. This is milder than the wrongly typed reply_to above, which fails the page.
    const QueuePage page = QueuePage::fromJson(creatorParsed(
        R"({"comments":[{"id":"c1","author":"x"},{"id":"c2","created_at":"nope"}]})"));
    ASSERT_EQ(page.comments.size(), 2);
    EXPECT_FALSE(page.comments[0].author);
    EXPECT_FALSE(page.comments[1].createdAt);
    EXPECT_EQ(page.role, "owner");
    EXPECT_EQ(page.next, std::nullopt);
}

TEST(CreatorHelpers, DayRangesAndUtcDays) {
    // 10 March 2025 and 3 January 2025, in the afternoon UTC.
    struct Row {
        const char16_t* now;
        int days;
        const char* from;
        const char* to;
    } rows[] = {
        {u"2025-03-10T15:00:00Z", 28, "2025-02-11", "2025-03-10"},
        {u"2025-03-10T00:00:00Z", 1, "2025-03-10", "2025-03-10"},
        {u"2025-01-03T23:59:00Z", 7, "2024-12-28", "2025-01-03"},
    };
    for (const Row& row : rows) {
        // The current day is part of the range, so the start lies days - 1 back: 11 to 28 February
        // is 18 days and 1 to 10 March makes 28. For one day, both ends are the same.
        const kit::ManualClock clock(*parseIso(row.now));
        const DayRange range = CreatorApi::lastDays(row.days, clock);
        EXPECT_EQ(range.from, row.from);
        EXPECT_EQ(range.to, row.to);
    }

    EXPECT_EQ(CreatorApi::utcDay(*parseIso(u"2025-05-01T09:30:00+02:00")), "2025-05-01");
    // 01:30 at two hours ahead of UTC is 23:30 of the day before, so the UTC day differs from the
    // written one.
    EXPECT_EQ(CreatorApi::utcDay(*parseIso(u"2025-05-01T01:30:00+02:00")), "2025-04-30");
    // The range is put into the query as it stands, space included, so callers must pass values
    // that need no encoding, such as plain dates.
    EXPECT_EQ(CreatorApi::rangeQuery("a b", "c"), "?from=a b&to=c");
    // The instant is sent in UTC with milliseconds, and the zone name travels beside it, as the
    // offset is lost in the conversion.
    EXPECT_EQ(CreatorApi::scheduleJson(*parseIso(u"2025-03-01T19:30:00+02:00"), "Europe/Stockholm"),
              R"({"publish_at":"2025-03-01T17:30:00.000Z","time_zone":"Europe/Stockholm"})");
}

TEST_F(CreatorClient, RequestsEncodeSegmentsButLeaveTheRangeAsIs) {
    struct Row {
        // The calls return different types. Wrapping each in a task without a result lets them
        // share one table, and the client is taken by value so that it lives in the coroutine
        // until the request is done.
        std::function<QCoro::Task<void>(CreatorApi)> call;
        const char* method;
        const char* target;
    } rows[] = {
        {[](CreatorApi a) -> QCoro::Task<void> {
             // Inside a path segment the slash becomes %2F and the space %20. Left as they are,
             // the slash would add a segment and address something else.
             auto t = a.reelAnalytics("a/b c", "2025-01-01", "2025-01-07");
             co_await std::move(t);
         },
         "GET", "/discover/v1/creator/reels/a%2Fb%20c/analytics?from=2025-01-01&to=2025-01-07"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.analytics("2025-01-01", "2025-01-07");
             co_await std::move(t);
         },
         "GET", "/discover/v1/creator/analytics?from=2025-01-01&to=2025-01-07"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.cancelScheduled("s/1");
             co_await std::move(t);
         },
         "DELETE", "/discover/v1/creator/scheduled/s%2F1"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.removeModerator("acc 1");
             co_await std::move(t);
         },
         "DELETE", "/discover/v1/creator/moderators/acc%201"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.acceptModerating("p/1");
             co_await std::move(t);
         },
         "POST", "/discover/v1/me/moderating/p%2F1/accept"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.leaveModerating("ann");
             co_await std::move(t);
         },
         "DELETE", "/discover/v1/me/moderating/ann"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             // The profile key and the comment id are encoded separately, while the slashes
             // between the segments stay.
             auto t = a.approveComment("al ice", "c/1");
             co_await std::move(t);
         },
         "POST", "/discover/v1/creator/al%20ice/comments/c%2F1/approve"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.holdComment("alice", "c1");
             co_await std::move(t);
         },
         "POST", "/discover/v1/creator/alice/comments/c1/hold"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.deleteComment("alice", "c1");
             co_await std::move(t);
         },
         "DELETE", "/discover/v1/creator/alice/comments/c1"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             // An offset of 0 is left out of the query. The next row shows a non-zero one
             // following the state.
             auto t = a.commentQueue("alice", 0, "held");
             co_await std::move(t);
         },
         "GET", "/discover/v1/creator/alice/comments/queue?state=held"},
        {[](CreatorApi a) -> QCoro::Task<void> {
             auto t = a.commentQueue("alice", 20, "visible");
             co_await std::move(t);
         },
         "GET", "/discover/v1/creator/alice/comments/queue?state=visible&offset=20"},
    };
    for (const Row& row : rows) {
        // The call is awaited to its end before last() is read, so the recorded request belongs to
        // this row.
        kit::await(row.call(api()));
        EXPECT_EQ(last().method, row.method) << row.target;
        EXPECT_EQ(last().target, row.target);
    }
}

TEST_F(CreatorClient, BodiesOfTheWritingCalls) {
    // The surrounding spaces and the leading @ are taken off before the handle is sent.
    kit::await(api().inviteModerator(" @bob "));
    EXPECT_EQ(last().target, "/discover/v1/creator/moderators");
    EXPECT_EQ(last().body, R"({"handle":"bob"})");

    answer("/v1/creator/settings", 200, R"({"hold_comments":true,"max_moderators":4})");
    // The returned settings are read from the server's answer: the limit of 4 is neither in the
    // request nor the default of 5.
    const creator::CreatorSettings s = kit::await(api().setHoldComments(true));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().body, R"({"hold_comments":true})");
    EXPECT_TRUE(s.holdComments);
    EXPECT_EQ(s.maxModerators, 4);

    // 19:30 at +02:00 goes out as 17:30 UTC. In the Etc zones the sign is reversed, so Etc/GMT-2
    // is two hours ahead of UTC and matches the offset.
    kit::await(api().reschedule("s1", *parseIso(u"2025-03-01T19:30:00+02:00"), "Etc/GMT-2"));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().body, R"({"publish_at":"2025-03-01T17:30:00.000Z","time_zone":"Etc/GMT-2"})");
}

TEST_F(CreatorClient, CsvFailuresTakeTheFirstErrorCodeAnywhereInTheBody) {
    // The code is found in a nested object and with a space before the colon, but the key's case
    // has to match, so "ERROR" is not taken. A body without a code, such as an HTML page, gives
    // "unexpected", and the HTTP status is kept in each case.
    struct Row {
        int status;
        const char* body;
        const char* code;
    } rows[] = {
        {403, R"({"error":"forbidden"})", "forbidden"},
        {400, R"({"detail":{"error" : "bad_request"}})", "bad_request"},
        {400, R"({"ERROR":"bad_request"})", "unexpected"},
        {500, "<html><body>Oops</body></html>", "unexpected"},
    };
    for (const Row& row : rows) {
        answer("/v1/creator/analytics.csv", row.status, row.body);
        const auto e = creatorFailure(api().analyticsCsv("2025-01-01", "2025-01-07"));
        ASSERT_TRUE(e) << row.body;
        EXPECT_EQ(e->status(), row.status);
        EXPECT_EQ(e->error(), row.code) << row.body;
        EXPECT_EQ(e->wait(), std::nullopt);
    }
    // With the connection dropped there is no status or body to read, so the failure is reported
    // as a network error.
    proxy.drop(RecordingProxy::targetStartsWith("/discover/v1/creator/analytics.csv"));
    const auto network = creatorFailure(api().analyticsCsv("2025-01-01", "2025-01-07"));
    ASSERT_TRUE(network);
    EXPECT_TRUE(network->isNetwork());
}

TEST_F(CreatorClient, ACsvHoldingAByteThatIsNoUtf8ReachesTheCallerUnchanged) {
    // The length is given outright: 11 bytes for the header line and 14 for the second, with 0xFF
    // counted as one byte.
    const QByteArray body("day,views\r\n2025-01-01,\xFF\r\n", 25);
    answer("/v1/creator/analytics.csv", 200, body);
    const CsvText csv = kit::await(api().analyticsCsv("2025-01-01", "2025-01-01"));
    EXPECT_EQ(csv.raw, body);
    // Only the header is compared in the decoded text, because the 0xFF byte cannot come through
    // decoding unchanged. The raw bytes are what has to match in full.
    EXPECT_TRUE(csv.text.startsWith("day,views\r\n"));
    EXPECT_EQ(last().target, "/discover/v1/creator/analytics.csv?from=2025-01-01&to=2025-01-01");
}

TEST_F(CreatorClient, ListsReadTheirItemsAndRefuseAWrongShape) {
    // The entry 1 is no object and is skipped, so one reel is left.
    answer("/v1/creator/scheduled", 200, R"({"reels":[1,{"id":"s1","status":"scheduled"}]})");
    const QList<ScheduledReel> reels = kit::await(api().scheduled());
    ASSERT_EQ(reels.size(), 1);
    EXPECT_EQ(reels[0].id, "s1");

    answer("/v1/me/moderating", 200, R"({"profiles":"x"})");
    // The status is 200, so the failure comes from reading the body and reaches the caller as a
    // format error through the awaited task.
    EXPECT_THROW(kit::await(api().moderating()), JsonFormatError);
    answer("/v1/creator/moderators", 200, R"({"moderators":5})");
    EXPECT_THROW(kit::await(api().moderators()), JsonFormatError);
}
