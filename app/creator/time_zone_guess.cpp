/*
 * Finds a time zone name for the creator in steps of falling precision. creatorTimeZone first
 * takes the platform's own name if it has the region/city form, then looks for the country's main
 * zone with the current offset, then builds a fixed-offset name, and ends at UTC. Values given in
 * the inputs take the place of the device's, so a result can be reproduced without depending on
 * the device.
 */
#include "creator/time_zone_guess.h"

#include "platform/clock.h"
#include "platform/regex.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <array>
#include <initializer_list>

namespace creator {

namespace {

// One country's main zone with its offsets in minutes east of UTC. count says how many entries of
// offsets are real: Turkey's {180, 0} has a count of 1, so its padding 0 never matches a device at
// UTC.
struct CountryZone {
    const char* country;
    const char* zone;
    std::array<int, 2> offsets; // a second 0 after a first non-zero one is no offset
    int count;
};

// The standard and summer offsets of each country's main zone.
constexpr CountryZone kCountryZones[] = {
    {"SE", "Europe/Stockholm", {60, 120}, 2},  {"DK", "Europe/Copenhagen", {60, 120}, 2},
    {"NO", "Europe/Oslo", {60, 120}, 2},       {"FI", "Europe/Helsinki", {120, 180}, 2},
    {"DE", "Europe/Berlin", {60, 120}, 2},     {"AT", "Europe/Vienna", {60, 120}, 2},
    {"CH", "Europe/Zurich", {60, 120}, 2},     {"NL", "Europe/Amsterdam", {60, 120}, 2},
    {"BE", "Europe/Brussels", {60, 120}, 2},   {"FR", "Europe/Paris", {60, 120}, 2},
    {"IT", "Europe/Rome", {60, 120}, 2},       {"ES", "Europe/Madrid", {60, 120}, 2},
    {"PL", "Europe/Warsaw", {60, 120}, 2},     {"IS", "Atlantic/Reykjavik", {0, 0}, 1},
    {"PT", "Europe/Lisbon", {0, 60}, 2},       {"GB", "Europe/London", {0, 60}, 2},
    {"IE", "Europe/Dublin", {0, 60}, 2},       {"EE", "Europe/Tallinn", {120, 180}, 2},
    {"LV", "Europe/Riga", {120, 180}, 2},      {"LT", "Europe/Vilnius", {120, 180}, 2},
    {"GR", "Europe/Athens", {120, 180}, 2},    {"TR", "Europe/Istanbul", {180, 0}, 1},
    {"SA", "Asia/Riyadh", {180, 0}, 1},        {"AE", "Asia/Dubai", {240, 0}, 1},
    {"QA", "Asia/Qatar", {180, 0}, 1},         {"KW", "Asia/Kuwait", {180, 0}, 1},
    {"BH", "Asia/Bahrain", {180, 0}, 1},       {"OM", "Asia/Muscat", {240, 0}, 1},
    {"JO", "Asia/Amman", {180, 0}, 1},         {"IQ", "Asia/Baghdad", {180, 0}, 1},
    {"SY", "Asia/Damascus", {180, 0}, 1},      {"LB", "Asia/Beirut", {120, 180}, 2},
    {"EG", "Africa/Cairo", {120, 180}, 2},     {"MA", "Africa/Casablanca", {0, 60}, 2},
    {"DZ", "Africa/Algiers", {60, 0}, 1},      {"TN", "Africa/Tunis", {60, 0}, 1},
    {"SO", "Africa/Mogadishu", {180, 0}, 1},   {"IR", "Asia/Tehran", {210, 0}, 1},
    {"AF", "Asia/Kabul", {270, 0}, 1},         {"PK", "Asia/Karachi", {300, 0}, 1},
    {"IN", "Asia/Kolkata", {330, 0}, 1},       {"ER", "Africa/Asmara", {180, 0}, 1},
    {"ET", "Africa/Addis_Ababa", {180, 0}, 1},
};
// Adding or removing a row means changing this number too.
static_assert(std::size(kCountryZones) == 43);

// The pattern demands a slash, so "Europe/Stockholm" passes while "UTC", "CET" and "W. Europe
// Standard Time" do not and go on to the later steps.
const Pattern& ianaName() {
    static const Pattern p(QStringLiteral("[A-Za-z_]+(/[A-Za-z0-9_+\\-]+)+"));
    return p;
}

} // namespace

// The comparison is case-sensitive: "DD" becomes "DE" but "dd" comes back unchanged, which is why
// phoneCountry upper-cases first.
QString currentCountryCode(const QString& code) {
    static const std::pair<const char*, const char*> successors[] = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    for (const auto& [old, now] : successors)
        if (code == QLatin1String(old))
            return QString::fromLatin1(now);
    return code;
}

std::optional<QString> phoneCountry() {
    const QLocale::Territory territory = QLocale::system().territory();
    // A locale can name a language without a country. None then makes creatorTimeZone skip the
    // table.
    if (territory == QLocale::AnyTerritory)
        return std::nullopt;
    const QString code = QLocale::territoryToCode(territory);
    if (code.isEmpty())
        return std::nullopt;
    return currentCountryCode(code.toUpper());
}

QString creatorTimeZone(const TimeZoneInputs& inputs, const Clock& clock) {
    const Time now = clock.now();
    const QString name = inputs.platformName ? *inputs.platformName
                                             : QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (ianaName().matches(name))
        return name;
    // The offset is taken at the clock's present moment, so summer time counts: Stockholm gives
    // 120 in July and 60 in January. Qt answers in seconds, hence the division by 60.
    const int offset = inputs.offsetMinutes
                           ? *inputs.offsetMinutes
                           : QTimeZone::systemTimeZone().offsetFromUtc(
                                 QDateTime::fromMSecsSinceEpoch(now.micros / 1000, Qt::UTC)) /
                                 60;
    const std::optional<QString> country = inputs.country ? inputs.country : phoneCountry();
    if (country) {
        const QString upper = country->toUpper();
        for (const CountryZone& row : kCountryZones) {
            if (upper != QLatin1String(row.country))
                continue;
            // The offset must agree as well as the country, so a Swedish phone used abroad is not
            // placed in Stockholm: "SE" with 120 gives Europe/Stockholm, "SE" with 240 matches
            // nothing and falls through.
            for (int i = 0; i < row.count; ++i)
                if (row.offsets[static_cast<size_t>(i)] == offset)
                    return QString::fromLatin1(row.zone);
        }
    }
    // The database's fixed-offset zones run from Etc/GMT-14 to Etc/GMT+12.
    if (offset == 0 || offset % 60 != 0 || offset > 840 || offset < -720)
        return QStringLiteral("UTC");
    // What remains is a whole number of hours from -12 to 14, never 0. Etc names count hours west
    // of Greenwich as positive, so the sign is turned round: 120 gives Etc/GMT-2 and -300 gives
    // Etc/GMT+5. An unmatched 330 has already become UTC, as half hours have no such name.
    const int hours = offset / 60;
    return QStringLiteral("Etc/GMT") + (hours > 0 ? u'-' : u'+') + QString::number(std::abs(hours));
}

} // namespace creator
