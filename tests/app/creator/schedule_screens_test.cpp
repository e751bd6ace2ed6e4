// Picking a publishing time, the schedule tile and the scheduled posts' list.
#include "creator/creator_rows.h"
#include "creator/schedule_tile.h"
#include "creator/scheduled_screen.h"
#include "creator/scheduling.h"
#include "creator_page_world.h"
#include "kit/scoped_env.h"
#include "shell/pick_requests.h"

#include <QDateTime>

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Runs the schedule screens against a picker and a time zone that the test controls. The
// constructor swaps two process-wide hooks for lambdas: the zone is fixed at Europe/Oslo, and the
// picker notes its initial time in pickerStarts and answers with picks. A test sets picks,
// triggers choose(), a tile or a list screen, and then reads the snack, the callback or the
// request that was sent. The SchedulePicking tests do without the fixture and work on the date and
// time requests directly.
struct SchedulePages : CreatorPageWorld {
    // Both kept hooks are copied by their member initialisers, which run before the constructor
    // body installs the replacements.
    creator::SchedulePicker keptPicker = creator::pickScheduleTime;
    std::function<QString()> keptZone = creator::scheduleTimeZone;
    QList<Time> pickerStarts;
    // Read when the picker is called, so a test may change it between calls; nullopt plays a
    // cancelled picker.
    std::optional<Time> picks;

    SchedulePages() {
        creator::scheduleTimeZone = [] { return QStringLiteral("Europe/Oslo"); };
        creator::pickScheduleTime = [this](Time initial) -> QCoro::Task<std::optional<Time>> {
            pickerStarts.append(initial);
            co_return picks;
        };
    }
    ~SchedulePages() override {
        // The picker lambda captures this, so leaving it installed would hand later tests a
        // pointer to a destroyed fixture.
        creator::pickScheduleTime = keptPicker;
        creator::scheduleTimeZone = keptZone;
    }
    std::optional<Time> choose(std::optional<Time> initial, QObject* page) {
        return kit::await(creator::chooseScheduleTime(env(), initial, page));
    }
};

} // namespace

// Both ends of the window are tried through the picker: 61 seconds ahead passes and 30 does not,
// while 7776000 seconds (90 x 86400) still passes and one minute more is refused.
TEST_F(SchedulePages, APickedTimeOutsideTheWindowIsRefusedWithItsSnack) {
    QObject page;
    const Time now = clock.now();
    // A cancelled pick and a refused one both give nullopt; only the snack tells them apart.
    struct Row {
        std::optional<Time> picked;
        std::optional<Time> result;
        QString snack;
    } rows[] = {
        {std::nullopt, std::nullopt, QString()},
        {now + seconds(30), std::nullopt,
         QStringLiteral("Choose a time in the future, at most 90 days ahead.")},
        {now + seconds(61), now + seconds(61), QString()},
        {now + seconds(7776000), now + seconds(7776000), QString()},
        {now + seconds(7776060), std::nullopt,
         QStringLiteral("Choose a time in the future, at most 90 days ahead.")},
    };
    for (const Row& row : rows) {
        // Without this the refusal from the row before would still be showing, and the accepted
        // row after it would fail on its empty snack.
        snacks.hide();
        picks = row.picked;
        EXPECT_EQ(choose(std::nullopt, &page), row.result);
        EXPECT_EQ(snacks.shown() ? snacks.text() : QString(), row.snack);
    }
    // Without a time the picker starts an hour ahead; with one, there.
    EXPECT_TRUE(sameInstant(pickerStarts.first(), now + hours(1)));
    // picks still holds the last row's time, which is past the window, so the result is ignored
    // here and only the start handed to the picker counts.
    choose(now + hours(5), &page);
    EXPECT_TRUE(sameInstant(pickerStarts.last(), now + hours(5)));
}

TEST_F(SchedulePages, NothingComesBackForAPageThatWentWhileThePickerWasOpen) {
    // Two hours ahead lies well inside the window, so only the missing page can explain the empty
    // result.
    picks = clock.now() + hours(2);
    QPointer<QObject> gone;
    EXPECT_EQ(choose(std::nullopt, gone), std::nullopt);
}

TEST(SchedulePicking, TheDefaultPickerAsksADayThenATimeAndACancelledTimeGivesNothing) {
    // Stockholm is at UTC+1 on the dates picked here, before summer time starts, so 12:15Z reads
    // as 13:15 local.
    kit::ScopedEnv tz("TZ", "Europe/Stockholm");
    kit::ManualClock clock(*parseIso(u"2026-03-10T09:00:00Z"));
    DatePickRequest dates;
    TimePickRequest times;
    // pickDefault() takes no request objects as arguments; it reaches these two through install().
    DatePickRequest::install(&dates);
    TimePickRequest::install(&times);

    // A reel whose time has passed opens the day picker on today.
    auto picking = creator::pickDefault(*parseIso(u"2026-03-01T12:15:00Z"), clock);
    ASSERT_TRUE(kit::eventually([&] { return dates.asking(); }));
    EXPECT_EQ(dates.first(), QDate(2026, 3, 10));
    EXPECT_EQ(dates.selected(), QDate(2026, 3, 10));
    // The last day is 90 days after 10 March: 21 days to the end of March, 30 in April, 31 in May
    // and 8 in June.
    EXPECT_EQ(dates.last(), QDate(2026, 6, 8));
    EXPECT_FALSE(dates.selectable(QDate(2026, 6, 9)));
    EXPECT_FALSE(dates.canPrevious());
    dates.choose(QDate(2026, 3, 12));
    dates.accept();
    ASSERT_TRUE(kit::eventually([&] { return times.asking(); }));
    EXPECT_EQ(times.hour(), 13) << "the initial time's local hour";
    EXPECT_EQ(times.minute(), 15);
    // The day was already accepted, yet cancelling the time drops the whole pick.
    times.cancel();
    EXPECT_EQ(kit::await(std::move(picking)), std::nullopt);

    auto second = creator::pickDefault(*parseIso(u"2026-03-20T12:15:00Z"), clock);
    ASSERT_TRUE(kit::eventually([&] { return dates.asking(); }));
    // This initial day lies inside the window, so it is preselected as it stands instead of being
    // moved to today.
    EXPECT_EQ(dates.selected(), QDate(2026, 3, 20));
    dates.accept();
    ASSERT_TRUE(kit::eventually([&] { return times.asking(); }));
    times.accept(18, 45, false);
    const std::optional<Time> picked = kit::await(std::move(second));
    ASSERT_TRUE(picked);
    // 18:45 in Stockholm less one hour is 17:45Z, on the day that was accepted unchanged.
    EXPECT_EQ(isoUtc(picked->toUtc()), "2026-03-20T17:45:00.000Z");
    EXPECT_FALSE(picked->isUtc);

    // A cancelled day asks no time.
    auto third = creator::pickDefault(clock.now(), clock);
    ASSERT_TRUE(kit::eventually([&] { return dates.asking(); }));
    dates.cancel();
    EXPECT_EQ(kit::await(std::move(third)), std::nullopt);
    // Checked after the task has finished, so a time question could no longer be on its way.
    EXPECT_FALSE(times.asking());
    // Both requests are locals of this test, so the installed pointers must be cleared before they
    // go out of scope.
    DatePickRequest::install(nullptr);
    TimePickRequest::install(nullptr);
}

TEST(SchedulePicking, TheTimePickerFollowsTheLocalesClock) {
    TimePickRequest times;
    times.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(times.twelveHour());
    // A twelve-hour clock counts 12, 1, 2 and so on, so its list opens with 12 and needs two day
    // halves; the 24-hour list needs none.
    EXPECT_EQ(times.hours().first(), "12");
    EXPECT_EQ(times.dayHalves().size(), 2);
    times.setLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_FALSE(times.twelveHour());
    EXPECT_EQ(times.hours().size(), 24);
    EXPECT_TRUE(times.dayHalves().isEmpty());
}

TEST_F(SchedulePages, TheTileShowsTheChosenTimeAndTellsTheFormOfChanges) {
    // With the process in UTC the subtitle shows 17:30 just as the ISO string has it. The zone
    // line comes from the fixture's hook and does not follow TZ.
    kit::ScopedEnv tz("TZ", "UTC");
    QList<std::optional<Time>> told;
    creator::ScheduleTile tile(
        env(), std::nullopt, [&](std::optional<Time> t) { told.append(t); }, true);
    EXPECT_EQ(tile.subtitle(), "Post at a time you choose");
    EXPECT_EQ(tile.nowText(), "Now");
    EXPECT_FALSE(tile.hasTime());

    const Time at = *parseIso(u"2026-01-02T17:30:00Z");
    picks = at;
    tile.tap();
    ASSERT_TRUE(kit::eventually([&] { return told.size() == 1; }));
    EXPECT_EQ(told[0], at);
    // The callback only reports the pick. The test plays the form here and hands the time back,
    // and the subtitle is checked after that.
    tile.setChosen(at);
    EXPECT_EQ(tile.subtitle(), "Posts Jan 2, 2026 17:30\nTime zone: Europe/Oslo");
    EXPECT_EQ(creator::ScheduleTile::json(at),
              R"({"publish_at":"2026-01-02T17:30:00.000Z","time_zone":"Europe/Oslo"})");

    // A cancelled pick changes nothing.
    picks = std::nullopt;
    tile.tap();
    // There is no event to wait for when nothing should happen, so pending work gets its turn
    // before the count is checked.
    kit::spin();
    EXPECT_EQ(told.size(), 1);

    tile.clear();
    // Clearing reports at once, without a picker or a wait, and passes nullopt as the new value.
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], std::nullopt);
    EXPECT_EQ(creator::ScheduleTile::json(std::nullopt), "{}");

    tile.setEnabled(false);
    tile.tap();
    tile.clear();
    kit::spin();
    EXPECT_EQ(told.size(), 2) << "a disabled tile does nothing";
    // The two earlier taps opened the picker, the cancelled one included; the tap on the disabled
    // tile added no third start.
    EXPECT_EQ(pickerStarts.size(), 2);
}

TEST_F(SchedulePages, RowsTellReviewReadyAndStoppedPosts) {
    kit::ScopedEnv tz("TZ", "UTC");
    // Each reel leaves something out or differs in status: a has everything, b has no caption and
    // no zone, c is rejected, and d has an empty status.
    on("GET", "/v1/creator/scheduled", 200, R"({"reels":[
        {"id":"a","caption":"Waiting","status":"screening","publish_at":"2026-01-03T10:00:00Z",
         "time_zone":"Europe/Oslo"},
        {"id":"b","kind":"photos","status":"scheduled","publish_at":"2026-01-04T10:00:00Z"},
        {"id":"c","status":"rejected","publish_at":"2026-01-05T10:00:00Z"},
        {"id":"d","status":"","publish_at":"2026-01-05T10:00:00Z"}]})");
    creator::ScheduledScreen s(env());
    s.reload();
    ASSERT_TRUE(kit::eventually([&] { return s.loaded(); }));
    const auto rows = s.rows().rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]["key"], "scheduled-a");
    EXPECT_EQ(rows[0]["menuKey"], "scheduled-menu-a");
    EXPECT_EQ(rows[0]["subtitle"],
              "Posts Jan 3, 2026 10:00\nTime zone: Europe/Oslo\nWaiting for review");
    // With no caption to show, the title falls back to a name for the kind of post.
    EXPECT_EQ(rows[1]["title"], "Photo post");
    EXPECT_EQ(rows[1]["subtitle"], "Posts Jan 4, 2026 10:00\nApproved, waiting for its time")
        << "a reel stored without a zone has no zone line";
    EXPECT_EQ(rows[2]["subtitle"], "Posts Jan 5, 2026 10:00\nNot approved: it won't be posted");
    EXPECT_EQ(rows[2]["stopped"], true);
    EXPECT_EQ(rows[2]["canMove"], false);
    // An empty status reads the same as screening, so the post is shown as waiting and not as
    // approved or stopped.
    EXPECT_EQ(rows[3]["subtitle"].toString().split('\n').last(), "Waiting for review");
    EXPECT_FALSE(s.showEmpty());

    on("GET", "/v1/creator/scheduled", 200, R"({"reels":[]})");
    s.reload();
    ASSERT_TRUE(kit::eventually([&] { return s.loaded(); }));
    EXPECT_TRUE(s.showEmpty());
    EXPECT_EQ(s.emptyText(), "Nothing scheduled.");
}

TEST_F(SchedulePages, MovingSendsThePickedTimeAndAStoppedPostCannotMove) {
    on("GET", "/v1/creator/scheduled", 200, R"({"reels":[
        {"id":"a","status":"scheduled","publish_at":"2026-01-03T10:00:00Z"},
        {"id":"c","status":"hidden","publish_at":"2026-01-05T10:00:00Z"}]})");
    creator::ScheduledScreen s(env());
    s.reload();
    ASSERT_TRUE(kit::eventually([&] { return s.loaded(); }));
    // loaded() is already true from the first load, so the waits below also need the count to go
    // up; otherwise they could end before the reload.
    const int loads = s.loads();
    picks = *parseIso(u"2026-01-04T08:00:00Z");
    s.move(QStringLiteral("a"));
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 1 && s.loaded(); }));
    // Moving starts the picker at the post's current time, not at the default of an hour ahead.
    EXPECT_TRUE(sameInstant(pickerStarts.last(), *parseIso(u"2026-01-03T10:00:00Z")));
    EXPECT_EQ(bodyOf("PUT", "/v1/creator/scheduled/a"),
              R"({"publish_at":"2026-01-04T08:00:00.000Z","time_zone":"Europe/Oslo"})");
    EXPECT_EQ(snacks.text(), "Time changed");

    on("PUT", "/v1/creator/scheduled/a", 409, R"({"error":"not_scheduled"})");
    s.move(QStringLiteral("a"));
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 2 && s.loaded(); }));
    EXPECT_EQ(snacks.text(), "It has already been posted.") << "and the list loads anyway";

    // The hidden post must be turned away before the picker opens, so the number of picker starts
    // has to stay as it is.
    const int asked = int(pickerStarts.size());
    s.move(QStringLiteral("c"));
    kit::spin();
    EXPECT_EQ(pickerStarts.size(), asked);
}

TEST_F(SchedulePages, CancellingAsksFirstAndADismissedQuestionSendsNothing) {
    on("GET", "/v1/creator/scheduled", 200, R"({"reels":[{"id":"a","status":"scheduled"}]})");
    creator::ScheduledScreen s(env());
    s.reload();
    ASSERT_TRUE(kit::eventually([&] { return s.loaded(); }));
    const int loads = s.loads();

    s.cancel(QStringLiteral("a"));
    ASSERT_TRUE(kit::eventually([&] { return s.question().asking(); }));
    EXPECT_EQ(s.question().title(), "Cancel this scheduled post?");
    EXPECT_EQ(s.question().confirmText(), "Delete post");
    EXPECT_EQ(s.question().confirmKey(), "confirm-cancel-scheduled");
    s.question().answer(false);
    kit::spin();
    // A dismissed question leaves no trace: no request goes out and the list is not loaded again.
    EXPECT_TRUE(asked("DELETE").isEmpty());
    EXPECT_EQ(s.loads(), loads);

    s.cancel(QStringLiteral("a"));
    ASSERT_TRUE(kit::eventually([&] { return s.question().asking(); }));
    s.question().answer(true);
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 1 && s.loaded(); }));
    // Comparing the whole list shows that two questions led to exactly one request, the one from
    // the confirmed answer.
    EXPECT_EQ(asked("DELETE"), QList<QByteArray>{"/v1/creator/scheduled/a"});
    EXPECT_EQ(snacks.text(), "Scheduled post deleted");

    on("DELETE", "/v1/creator/scheduled/a", 404, R"({"error":"unexpected"})");
    s.cancel(QStringLiteral("a"));
    ASSERT_TRUE(kit::eventually([&] { return s.question().asking(); }));
    s.question().answer(true);
    // The failed delete reloads the list as well: one load from the confirmed delete before it and
    // one from this, with none from the dismissed question.
    ASSERT_TRUE(kit::eventually([&] { return s.loads() == loads + 2 && s.loaded(); }));
    EXPECT_EQ(snacks.text(), "It's no longer there.");
}
