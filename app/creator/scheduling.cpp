/*
 * Holds the publishing window and builds the schedule part of a request from a time and the
 * current zone.
 */
#include "creator/scheduling.h"

#include "creator/creator_api.h"
#include "creator/time_zone_guess.h"
#include "platform/clock.h"

namespace creator {

namespace {

constexpr std::chrono::seconds kScheduleEarliest{60};
constexpr std::chrono::seconds kScheduleLatest{90LL * 24 * 3600};

} // namespace

std::function<QString()> scheduleTimeZone = [] {
    // With empty inputs, name, country and offset all come from the device.
    return creatorTimeZone(TimeZoneInputs{}, SystemClock());
};

bool scheduleFits(Time at, const Clock& clock) {
    // One reading serves both bounds. Exactly 60 seconds ahead is refused, exactly 90 days ahead
    // is accepted.
    const Time now = clock.now();
    return at - now > kScheduleEarliest && at - now <= kScheduleLatest;
}

QByteArray scheduleFields(std::optional<Time> at) {
    if (!at)
        return QByteArrayLiteral("{}");
    return CreatorApi::scheduleJson(*at, scheduleTimeZone());
}

QString analyticsCsvName(const QString& from, const QString& to) {
    return QStringLiteral("varnok-analytics-") + from + u'-' + to + QStringLiteral(".csv");
}

} // namespace creator
