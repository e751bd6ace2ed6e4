/*
 * Checks a time value made of microseconds since 1970 and a flag for UTC or local: how it is
 * written, parsed, compared and turned into a QDateTime. Text goes through parseIso into a Time
 * and comes back through isoUtc, so the two are tested apart and then as a round trip. Tests whose
 * result depends on the zone set TZ before they parse or convert. PrintTo stands at global scope,
 * outside the unnamed namespace, so that GoogleTest can find it by argument-dependent lookup.
 */
#include "kit/printers.h"
#include "kit/scoped_env.h"
#include "platform/time.h"

#include <QDateTime>
#include <gtest/gtest.h>

// Failures show the instant and the flag instead of raw bytes.
void PrintTo(const Time& t, std::ostream* os) {
    *os << isoUtc(t).toStdString() << (t.isUtc ? " (UTC)" : " (local)") << " [" << t.micros
        << " us]";
}

namespace {

using namespace std::chrono_literals;

// Time counts in microseconds, so the second counts in the tables are multiplied by this.
constexpr int64_t kSecond = 1'000'000;

// 2026-03-01T10:00:00Z
constexpr int64_t kMarchFirst = 1772359200LL * kSecond;

// Sets the UTC flag because == compares it too; an expected value with the wrong flag would fail
// even at the right instant.
Time utc(int64_t micros) {
    return Time{micros, true};
}

TEST(IsoUtc, WritesMillisecondsOrMicrosecondsAndZ) {
    struct Case {
        // Whole milliseconds are written with three digits, even when zero, and anything finer
        // with six. Years outside 0000 to 9999 get a sign and six digits. Moments before 1970
        // round down to the earlier second: -1 is 23:59:59 plus 999999 microseconds, where a
        // division towards zero would land on the wrong side of midnight.
        Time t;
        const char* text;
    } cases[] = {
        {utc(0), "1970-01-01T00:00:00.000Z"},
        {utc(kMarchFirst), "2026-03-01T10:00:00.000Z"},
        {utc(kMarchFirst + 123'000), "2026-03-01T10:00:00.123Z"},
        {utc(kMarchFirst + 123), "2026-03-01T10:00:00.000123Z"},
        {utc(kMarchFirst + 123'456), "2026-03-01T10:00:00.123456Z"},
        {utc(kMarchFirst + 120'000), "2026-03-01T10:00:00.120Z"},
        {utc(-1), "1969-12-31T23:59:59.999999Z"},
        {utc(-1000), "1969-12-31T23:59:59.999Z"},
        {utc(-62167219200LL * kSecond), "0000-01-01T00:00:00.000Z"},
        {utc(-62135596800LL * kSecond), "0001-01-01T00:00:00.000Z"},
        {utc(253402300799LL * kSecond + 999'999), "9999-12-31T23:59:59.999999Z"},
        {utc(253402300800LL * kSecond), "+010000-01-01T00:00:00.000Z"},
        {utc(-62167219201LL * kSecond), "-000001-12-31T23:59:59.000Z"},
        {Time{kMarchFirst, false}, "2026-03-01T10:00:00.000Z"}, // local values are written in UTC
    };
    for (const auto& c : cases)
        EXPECT_EQ(isoUtc(c.t), QLatin1String(c.text)) << c.t.micros;
}

TEST(ParseIso, AcceptsTheForms) {
    struct Case {
        const char16_t* text;
        // The offset is subtracted from the written time: 05:30 with -04:30 is 10:00 UTC, and
        // 00:30 with +10:30 is 14:00 UTC on the day before, 20 hours short of kMarchFirst.
        int64_t micros;
    } cases[] = {
        {u"2026-03-01T10:00:00.000Z", kMarchFirst},
        {u"2026-03-01T10:00:00Z", kMarchFirst},      // no fraction
        {u"2026-03-01T11:00:00+01:00", kMarchFirst}, // numeric offset
        {u"2026-03-01T11:00:00+0100", kMarchFirst},
        {u"2026-03-01T11:00:00+01", kMarchFirst},
        {u"2026-03-01T11:00:00.000123+01:00", kMarchFirst + 123},
        {u"2026-03-01T05:30:00-04:30", kMarchFirst},
        {u"2026-02-28T23:00:00-11:00", kMarchFirst}, // negative offset across midnight
        {u"2026-03-01T00:30:00+10:30", kMarchFirst - 20 * 3600 * kSecond},
        {u"2026-03-01t10:00:00z", kMarchFirst},
        {u"2026-03-01 10:00:00Z", kMarchFirst},
        {u"2026-03-01T10:00Z", kMarchFirst},
        {u"2026-03-01T10:00:00.5Z", kMarchFirst + 500'000},
        {u"2026-03-01T10:00:00,25Z", kMarchFirst + 250'000},
        {u"2026-03-01T10:00:00.123456Z", kMarchFirst + 123'456},
        {u"2026-03-01T10:00:00.1234569Z", kMarchFirst + 123'456}, // dropped, not rounded
        {u"2026-03-01T10:00:00.999999999Z", kMarchFirst + 999'999},
        {u"2024-02-29T00:00:00Z", 1709164800LL * kSecond}, // leap year
        {u"2000-02-29T00:00:00Z", 951782400LL * kSecond},  // divisible by 400
        {u"0000-01-01T00:00:00Z", -62167219200LL * kSecond},
        {u"+010000-01-01T00:00:00Z", 253402300800LL * kSecond},
    };
    for (const auto& c : cases) {
        const auto t = parseIso(c.text);
        // Stops here on a refusal, since the next line dereferences the optional.
        ASSERT_TRUE(t) << QString::fromUtf16(c.text).toStdString();
        // These forms all carry a zone, so the result has the UTC flag even when the text had a
        // numeric offset.
        EXPECT_EQ(*t, utc(c.micros)) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(ParseIso, RefusesOutOfRangeFieldsTrailingTextAndEmptyInput) {
    // Hour 24 and second 60 are refused, so neither an end-of-day form nor a leap second gets in.
    // Offsets have limits as well: +24:00 and +01:60 fail. The last row writes the year in
    // Arabic-Indic digits, which do not count as digits here.
    const char16_t* refused[] = {
        u"",
        u"2026-13-01T10:00:00Z",
        u"2026-00-01T10:00:00Z",
        u"2026-02-30T10:00:00Z",
        u"2025-02-29T00:00:00Z", // not a leap year
        u"1900-02-29T00:00:00Z", // divisible by 100
        u"2026-04-31",
        u"2026-03-01T25:00:00Z",
        u"2026-03-01T24:00:00Z",
        u"2026-03-01T10:60:00Z",
        u"2026-03-01T10:00:60Z",
        u"2026-03-01T10:00:00ZZ",
        u"2026-03-01T10:00:00Z ",
        u"2026-03-01T10:00:00Z\n",
        u"2026-03-01T10:00:00+01:00x",
        u"2026-03-01T10:00:00+1",
        u"2026-03-01T10:00:00+01:",
        u"2026-03-01T10:00:00+24:00",
        u"2026-03-01T10:00:00+01:60",
        u"2026-03-01T10:00:00.Z",
        u"2026-03-01T10",
        u"2026-03-01T",
        u"2026-3-01",
        u"26-03-01",
        u"2026/03/01",
        u"x2026-03-01",
        u"2026-03-01T1a:00Z",
        u"\u0662\u0660\u0662\u0666-03-01",
    };
    for (const char16_t* text : refused)
        EXPECT_FALSE(parseIso(text)) << QString::fromUtf16(text).toStdString();
}

TEST(ParseIso, MicrosecondsSurviveTheRoundTrip) {
    // The values make the writer use both fraction lengths and a signed year: the last one is
    // written as -000001-12-31T23:59:59.000005Z, and the parser has to read that back.
    const int64_t values[] = {kMarchFirst + 1,
                              kMarchFirst + 999'999,
                              kMarchFirst + 1'000,
                              kMarchFirst + 100'001,
                              -1,
                              -999'999,
                              0,
                              253402300799LL * kSecond + 1,
                              -62167219201LL * kSecond + 5};
    for (const int64_t micros : values) {
        const auto back = parseIso(isoUtc(utc(micros)));
        ASSERT_TRUE(back) << micros;
        EXPECT_EQ(*back, utc(micros)) << isoUtc(utc(micros)).toStdString();
    }
}

TEST(TimeValue, EqualityComparesTheFlagAndSameInstantDoesNot) {
    const Time u = utc(kMarchFirst + 7);
    // Going local changes the flag and leaves the count alone, so u and l are unequal yet the same
    // instant.
    const Time l = u.toLocal();
    EXPECT_FALSE(l.isUtc);
    EXPECT_EQ(l.micros, u.micros);
    EXPECT_NE(u, l);
    EXPECT_TRUE(sameInstant(u, l));
    EXPECT_EQ(l.toUtc(), u);
    EXPECT_NE(u, utc(kMarchFirst + 8)); // one microsecond apart
    EXPECT_FALSE(sameInstant(u, utc(kMarchFirst + 8)));
    EXPECT_EQ(u + 900s, utc(kMarchFirst + 7 + 900 * kSecond));
    // The difference of two times is a duration in microseconds, here 900,000,000.
    EXPECT_EQ((u + 900s) - u, std::chrono::microseconds(900s));
}

// Local readings depend on the zone; each case names its own.
TEST(ParseIso, WithoutZoneIsLocalTimeOfTheSystemZone) {
    // Has to be in place before the first parse, because text without a zone is read in the zone
    // set at that moment.
    kit::ScopedEnv tz("TZ", "Europe/Stockholm");
    struct Case {
        const char16_t* text;
        // Written with Z, so the expected instant does not depend on the zone under test.
        const char16_t* sameInstantAs;
    } cases[] = {
        {u"2026-01-15T12:00:00", u"2026-01-15T11:00:00Z"},     // winter, +01:00
        {u"2026-07-15T12:00:00", u"2026-07-15T10:00:00Z"},     // summer, +02:00
        {u"2026-03-29T01:59:59.5", u"2026-03-29T00:59:59.5Z"}, // just before the change
        {u"2026-03-29T03:00:00", u"2026-03-29T01:00:00Z"},     // just after it
        {u"2026-03-29T02:30:00", u"2026-03-29T01:30:00Z"},     // skipped: read as 03:30 summer
        {u"2026-07-15", u"2026-07-14T22:00:00Z"},              // a date alone: local midnight
        {u"2026-07-15T12:00:00.000123", u"2026-07-15T10:00:00.000123Z"},
    };
    for (const auto& c : cases) {
        // In the skipped hour the winter offset is applied: 02:30 less one hour is 01:30Z, which
        // the summer clock shows as 03:30.
        const auto local = parseIso(c.text);
        const auto expected = parseIso(c.sameInstantAs);
        ASSERT_TRUE(local && expected) << QString::fromUtf16(c.text).toStdString();
        EXPECT_FALSE(local->isUtc);
        // The flags differ, local against UTC, so == would fail; the instant is what has to agree.
        EXPECT_TRUE(sameInstant(*local, *expected)) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(isoUtc(*local), isoUtc(*expected));
    }
    // Across the spring change an hour of wall time is only one hour of real time less.
    const auto before = parseIso(u"2026-03-29T01:30:00");
    // 01:30 is 00:30Z in winter time and 03:30 is 01:30Z in summer time, so two hours on the wall
    // are one hour apart.
    const auto after = parseIso(u"2026-03-29T03:30:00");
    EXPECT_EQ(*after - *before, std::chrono::microseconds(1h));
}

TEST(ParseIso, SameLocalTextMovesWithTheZone) {
    std::optional<Time> inUtc, inTokyo;
    {
        // The zone matters while parsing; the result holds an instant, so it can be compared after
        // the block has ended.
        kit::ScopedEnv tz("TZ", "UTC");
        inUtc = parseIso(u"2026-03-01T10:00:00");
    }
    {
        kit::ScopedEnv tz("TZ", "Asia/Tokyo");
        inTokyo = parseIso(u"2026-03-01T10:00:00");
    }
    ASSERT_TRUE(inUtc && inTokyo);
    // Text without a zone gives the local flag even when the system zone is UTC.
    EXPECT_EQ(*inUtc, Time(kMarchFirst, false));
    // 10:00 in Tokyo is 01:00Z, nine hours before 10:00Z.
    EXPECT_EQ(*inUtc - *inTokyo, std::chrono::microseconds(9h));
}

TEST(TimeValue, DisplayConversionKeepsMillisecondsAndTheFlag) {
    const QDateTime u = toQDateTime(utc(kMarchFirst + 123'456));
    // QDateTime counts milliseconds, so 123,456 microseconds become 123 and the rest is dropped.
    EXPECT_EQ(u.toMSecsSinceEpoch(), kMarchFirst / 1000 + 123);
    EXPECT_EQ(u.timeSpec(), Qt::UTC);
    // Rounds down, not towards zero: one microsecond before 1970 belongs to millisecond -1.
    EXPECT_EQ(toQDateTime(utc(-1)).toMSecsSinceEpoch(), -1);
    EXPECT_EQ(toQDateTime(Time{kMarchFirst, false}).timeSpec(), Qt::LocalTime);
}

} // namespace

// The wall clock through the kept zone reads as the C library's local time does, across a
// summer-time change and a negative moment, and follows a change of TZ at once.
TEST(TimeValue, LocalDisplayFollowsTheZoneAndItsChanges) {
    // The first two instants are one second apart while the wall clock jumps from 01:59:59 to
    // 03:00:00. The rows switch zones within one process, so a zone kept from an earlier row would
    // show the wrong time. St. John's adds an offset that is not a whole hour.
    struct Case {
        const char* zone;
        const char16_t* instant;
        const char* wall;
    } cases[] = {
        {"Europe/Stockholm", u"2026-03-29T00:59:59Z", "2026-03-29 01:59:59"},
        {"Europe/Stockholm", u"2026-03-29T01:00:00Z", "2026-03-29 03:00:00"},
        {"Asia/Tokyo", u"2026-12-31T15:00:00Z", "2027-01-01 00:00:00"},
        {"America/St_Johns", u"2026-07-01T12:00:00Z", "2026-07-01 09:30:00"},
        {"UTC", u"1969-12-31T23:59:59Z", "1969-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        kit::ScopedEnv tz("TZ", c.zone);
        const auto t = parseIso(c.instant);
        ASSERT_TRUE(t);
        const QDateTime shown = toLocalDateTime(*t);
        EXPECT_EQ(shown.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(), c.wall)
            << c.zone;
        // The zone changes how the moment reads, not the moment itself.
        EXPECT_EQ(shown.toMSecsSinceEpoch(), toQDateTime(*t).toMSecsSinceEpoch());
        // Qt's own conversion serves as a second witness for the date, which differs from the UTC
        // date in the Tokyo row.
        EXPECT_EQ(shown.date(), toQDateTime(*t).toLocalTime().date()) << c.zone;
    }
}
