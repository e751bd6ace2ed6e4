#pragma once

#include <QString>
#include <optional>

class Clock;

namespace creator {

// What the device tells; each part left out is read from the device once per call.
struct TimeZoneInputs {
    std::optional<QString> platformName;
    std::optional<QString> country;
    std::optional<int> offsetMinutes;
};

// A zone name in the IANA database's form (a region zone, Etc/GMT±N or UTC), never a Windows
// name or an abbreviation.
QString creatorTimeZone(const TimeZoneInputs& inputs, const Clock& clock);
// The device locale's country, withdrawn codes replaced by their successors.
std::optional<QString> phoneCountry();
// The successor of a withdrawn country code; other codes unchanged.
QString currentCountryCode(const QString& code);

} // namespace creator
