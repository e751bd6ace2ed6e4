// The device's UTC offset under named zones, and keeping stored call hours in step with it.
#include "kit/scoped_env.h"
#include "profiles_public/call_hours.h"
#include "profiles_world.h"

#include <QDateTime>
#include <ctime>

namespace {

// Checks three things: the minutes utcOffsetAt gives for a named zone, when keepCallHoursInStep
// sends stored hours again, and how appTimePicker gets its answer from the installed
// TimePickRequest. The keeping test pins the zone to 330 minutes first, then varies only the
// stored offset and counts the PUTs.
struct CallHoursInStep : ProfilesWorld {};

// The zone takes effect for the C library and Qt's local time at once.
struct ZoneForTest {
    kit::ScopedEnv tz;
    explicit ZoneForTest(const char* zone)
        : tz("TZ", zone) {
        // The initializer has already put TZ in place, so this reads the new zone.
        tzset();
    }
    ~ZoneForTest() { tzset(); }
};

} // namespace

TEST(CallHoursOffset, TheLocalOffsetFollowsTheZoneAndItsSummerTime) {
    struct Case {
        const char* zone;
        QDate day;
        int minutes;
    };
    const std::vector<Case> cases{
        {"America/New_York", QDate(2026, 7, 1), -240},
        {"America/New_York", QDate(2026, 1, 15), -300},
        {"Asia/Kolkata", QDate(2026, 7, 1), 330},
    };
    for (const Case& c : cases) {
        ZoneForTest zone(c.zone);
        // Noon in New York is UTC-4 in July, so -240, and UTC-5 in January, so -300.
        EXPECT_EQ(utcOffsetAt(QDateTime(c.day, QTime(12, 0))), c.minutes) << c.zone;
    }
}

TEST_F(CallHoursInStep, OnlyAnOffsetThatDiffersIsStoredAgainAndAFailureStaysQuiet) {
    ZoneForTest zone("Asia/Kolkata");
    ASSERT_EQ(phoneUtcOffset(), 330);
    kit::await(keepCallHoursInStep(*discover, std::nullopt));
    kit::await(keepCallHoursInStep(*discover, CallHours{540, 1050, 330, false}));
    // One count covers both calls: nothing stored, and a stored 330 that already matches.
    EXPECT_EQ(asked("PUT", "/v1/me/call-hours"), 0);

    on("PUT", "/v1/me/call-hours", 200,
       R"({"call_hours":{"from":540,"to":1050,"utc_offset":330}})");
    // The stored 60 differs from 330, so one PUT goes out with from and to unchanged.
    kit::await(keepCallHoursInStep(*discover, CallHours{540, 1050, 60, false}));
    ASSERT_EQ(asked("PUT", "/v1/me/call-hours"), 1);
    QByteArray body;
    for (const kit::RecordedRequest& r : front.requests())
        if (r.method == "PUT")
            body = r.body;
    EXPECT_EQ(body, QByteArray(R"({"from":540,"to":1050,"utc_offset":330})"));

    on("PUT", "/v1/me/call-hours", 500, R"({"error":"unexpected"})");
    // The count of 2 below proves the refused PUT was really sent, and not skipped.
    EXPECT_NO_THROW(kit::await(keepCallHoursInStep(*discover, CallHours{540, 1050, 60, false})));
    EXPECT_EQ(asked("PUT", "/v1/me/call-hours"), 2);
}

#include "platform/detach.h"
#include "profiles_public/call_hours_screen.h"
#include "shell/pick_requests.h"

namespace {

// Without a picker of its own the page asks the app root's time picker, and none without one.
TEST_F(ProfilesWorld, TheCallHoursPageAsksTheAppsTimePicker) {
    EXPECT_FALSE(kit::await(appTimePicker()(QTime(9, 0))).has_value());
    TimePickRequest times;
    TimePickRequest::install(&times);
    // The outer optional says the task has finished, the inner one holds its answer.
    std::optional<std::optional<QTime>> got;
    detach(
        &times,
        [](std::optional<std::optional<QTime>>* got) -> QCoro::Task<void> {
            *got = co_await appTimePicker()(QTime(9, 30));
        }(&got),
        QStringLiteral("pick"));
    ASSERT_TRUE(until([&] { return times.asking(); }));
    EXPECT_EQ(times.hour(), 9);
    EXPECT_EQ(times.minute(), 30);
    times.accept(17, 45, false);
    ASSERT_TRUE(until([&] { return got.has_value(); }));
    EXPECT_EQ(*got, std::optional<QTime>(QTime(17, 45)));
    // Uninstalled before the local request goes out of scope.
    TimePickRequest::install(nullptr);
}

} // namespace
