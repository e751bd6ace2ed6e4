// The publishing window, the schedule fields of a publish request and the export's file name.
#include "creator/scheduling.h"
#include "kit/manual_clock.h"

#include <gtest/gtest.h>

TEST(CreatorScheduling, TheWindowOpensAfterSixtySecondsAndClosesAtNinetyDays) {
    kit::ManualClock clock;
    const Time now = clock.now();
    using std::chrono::seconds;
    struct Row {
        seconds ahead;
        bool fits;
    } rows[] = {
        {seconds(30), false},     {seconds(60), false},      {seconds(61), true},
        {seconds(7776000), true}, {seconds(7776001), false}, {seconds(-3600), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(creator::scheduleFits(now + row.ahead, clock), row.fits) << row.ahead.count();
    // Now is read at the call: a time that fitted falls out once the clock passes its window.
    const Time soon = now + seconds(61);
    clock.advance(seconds(2));
    EXPECT_FALSE(creator::scheduleFits(soon, clock));
}

TEST(CreatorScheduling, FieldsAreEmptyWithoutATimeAndCarryTheZoneWorkedOutNow) {
    const auto kept = creator::scheduleTimeZone;
    int asked = 0;
    creator::scheduleTimeZone = [&] {
        ++asked;
        return QStringLiteral("Europe/Stockholm");
    };
    EXPECT_EQ(creator::scheduleFields(std::nullopt), "{}");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(creator::scheduleFields(*parseIso(u"2025-03-01T19:30:00+02:00")),
              R"({"publish_at":"2025-03-01T17:30:00.000Z","time_zone":"Europe/Stockholm"})");
    EXPECT_EQ(asked, 1);
    creator::scheduleTimeZone = kept;
}

TEST(CreatorScheduling, TheExportIsNamedByItsPeriod) {
    EXPECT_EQ(creator::analyticsCsvName("2024-12-28", "2025-01-03"),
              "varnok-analytics-2024-12-28-2025-01-03.csv");
}
