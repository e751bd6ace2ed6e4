// The creator's time zone worked out from the device's zone name, offset and country.
#include "creator/time_zone_guess.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"

#include <gtest/gtest.h>

using namespace creator;

namespace {

// Works out a time zone from a zone name, a country and an offset in minutes east of UTC, at a
// manual clock's time. The cases show the order of the choices: a name in the Area/City form wins
// outright, then the country's zone if the offset is one of its own, then an Etc/GMT zone for a
// whole-hour offset, and at last UTC. Inputs given as nullopt are taken from the device, which the
// last test steers through TZ. Withdrawn country codes are checked apart, through
// currentCountryCode().
QString guessZone(std::optional<QString> name, std::optional<QString> country,
                  std::optional<int> offset) {
    const kit::ManualClock clock;
    return creatorTimeZone(TimeZoneInputs{std::move(name), std::move(country), offset}, clock);
}

} // namespace

// Etc/GMT names carry the opposite sign to the offset: 60 minutes east gives Etc/GMT-1 and -300
// gives Etc/GMT+5. They run from Etc/GMT+12 to Etc/GMT-14, so 840 still has a zone while 900 and
// -780 end at UTC. A half-hour offset such as 330 has none either and needs a country that
// matches. A trailing newline is enough to disqualify a name: "Europe/Oslo\n" with US and 60 gives
// Etc/GMT-1.
TEST(TimeZoneGuess, NamesOfTheDatabasesFormPassOthersGoToTheTable) {
    struct Row {
        const char* name;
        const char* country;
        int offset;
        const char* zone;
    } rows[] = {
        {"Europe/Oslo", "US", -300, "Europe/Oslo"},
        {"America/Argentina/Buenos_Aires", "", 0, "America/Argentina/Buenos_Aires"},
        {"Etc/GMT+5", "", 0, "Etc/GMT+5"},
        {"W. Europe Standard Time", "SE", 60, "Europe/Stockholm"},
        {"CET", "DE", 120, "Europe/Berlin"},
        {"UTC", "FI", 180, "Europe/Helsinki"},
        {"Europe/Oslo\n", "NO", 60, "Europe/Oslo"},
        {"Europe/Oslo\n", "US", 60, "Etc/GMT-1"},
        {"", "se", 120, "Europe/Stockholm"},
        {"", "SE", 180, "Etc/GMT-3"},
        {"", "IN", 330, "Asia/Kolkata"},
        {"", "", 330, "UTC"},
        {"", "US", -300, "Etc/GMT+5"},
        {"", "US", 0, "UTC"},
        {"", "", 840, "Etc/GMT-14"},
        {"", "", -720, "Etc/GMT+12"},
        {"", "", 900, "UTC"},
        {"", "", -780, "UTC"},
        {"", "", -840, "UTC"},
        {"", "", 120, "Etc/GMT-2"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(
            guessZone(QString::fromLatin1(row.name), QString::fromLatin1(row.country), row.offset),
            row.zone)
            << row.name << " " << row.country << " " << row.offset;
}

// A country alone is not enough, since the device may be abroad or set to another zone; its zone
// is used only when the offset agrees.
TEST(TimeZoneGuess, EveryCountryIsMatchedOnlyAtItsOwnOffsets) {
    struct Row {
        const char* country;
        const char* zone;
        // Minutes east of UTC. Two values are the winter and summer offsets of one zone, and both
        // must lead to it.
        std::vector<int> offsets;
    } rows[] = {
        {"SE", "Europe/Stockholm", {60, 120}}, {"DK", "Europe/Copenhagen", {60, 120}},
        {"NO", "Europe/Oslo", {60, 120}},      {"FI", "Europe/Helsinki", {120, 180}},
        {"DE", "Europe/Berlin", {60, 120}},    {"AT", "Europe/Vienna", {60, 120}},
        {"CH", "Europe/Zurich", {60, 120}},    {"NL", "Europe/Amsterdam", {60, 120}},
        {"BE", "Europe/Brussels", {60, 120}},  {"FR", "Europe/Paris", {60, 120}},
        {"IT", "Europe/Rome", {60, 120}},      {"ES", "Europe/Madrid", {60, 120}},
        {"PL", "Europe/Warsaw", {60, 120}},    {"IS", "Atlantic/Reykjavik", {0}},
        {"PT", "Europe/Lisbon", {0, 60}},      {"GB", "Europe/London", {0, 60}},
        {"IE", "Europe/Dublin", {0, 60}},      {"EE", "Europe/Tallinn", {120, 180}},
        {"LV", "Europe/Riga", {120, 180}},     {"LT", "Europe/Vilnius", {120, 180}},
        {"GR", "Europe/Athens", {120, 180}},   {"TR", "Europe/Istanbul", {180}},
        {"SA", "Asia/Riyadh", {180}},          {"AE", "Asia/Dubai", {240}},
        {"QA", "Asia/Qatar", {180}},           {"KW", "Asia/Kuwait", {180}},
        {"BH", "Asia/Bahrain", {180}},         {"OM", "Asia/Muscat", {240}},
        {"JO", "Asia/Amman", {180}},           {"IQ", "Asia/Baghdad", {180}},
        {"SY", "Asia/Damascus", {180}},        {"LB", "Asia/Beirut", {120, 180}},
        {"EG", "Africa/Cairo", {120, 180}},    {"MA", "Africa/Casablanca", {0, 60}},
        {"DZ", "Africa/Algiers", {60}},        {"TN", "Africa/Tunis", {60}},
        {"SO", "Africa/Mogadishu", {180}},     {"IR", "Asia/Tehran", {210}},
        {"AF", "Asia/Kabul", {270}},           {"PK", "Asia/Karachi", {300}},
        {"IN", "Asia/Kolkata", {330}},         {"ER", "Africa/Asmara", {180}},
        {"ET", "Africa/Addis_Ababa", {180}},
    };
    // Keeps a row from dropping out of this table unnoticed, which the loop below could not tell.
    ASSERT_EQ(std::size(rows), 43u);
    for (const Row& row : rows) {
        for (const int offset : row.offsets)
            EXPECT_EQ(guessZone(QString(), QString::fromLatin1(row.country), offset), row.zone)
                << row.country << " " << offset;
        // 600 minutes is no offset of any row: the guess falls through to Etc/GMT-10.
        EXPECT_EQ(guessZone(QString(), QString::fromLatin1(row.country), 600), "Etc/GMT-10")
            << row.country;
    }
}

// The last row is a code still in use and must come back unchanged.
TEST(TimeZoneGuess, WithdrawnCountryCodesBecomeTheirSuccessors) {
    struct Row {
        const char* old;
        const char* now;
    } rows[] = {{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"},
                {"YD", "YE"}, {"ZR", "CD"}, {"SE", "SE"}};
    for (const Row& row : rows)
        EXPECT_EQ(currentCountryCode(QString::fromLatin1(row.old)), row.now);
}

TEST(TimeZoneGuess, TheDeviceGivesTheZoneNameAndTheOffset) {
    const kit::ScopedEnv tz("TZ", "Europe/Stockholm");
    // 1 January 2026 is winter time: UTC+1.
    const kit::ManualClock clock;
    // CET is not in the Area/City form, so the country decides. The offset is missing and comes
    // from the device: Stockholm in January is 60, which is one of Sweden's two offsets.
    EXPECT_EQ(creatorTimeZone(
                  TimeZoneInputs{QStringLiteral("CET"), QStringLiteral("SE"), std::nullopt}, clock),
              "Europe/Stockholm");
    EXPECT_EQ(creatorTimeZone(
                  TimeZoneInputs{QStringLiteral("CET"), QStringLiteral("FI"), std::nullopt}, clock),
              "Etc/GMT-1")
        << "the offset is the device's: 60 is no Finnish offset";
    // With nothing given, the name comes from the device too; it has the right form and passes
    // without a look at country or offset.
    EXPECT_EQ(creatorTimeZone(TimeZoneInputs{}, clock), "Europe/Stockholm");
}
