#pragma once

#include "platform/time.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class Clock;

namespace creator {

// A publishing time fits when it lies more than 60 s and at most 90 days ahead of now, read at
// the call.
bool scheduleFits(Time at, const Clock& clock);

// The creator's zone as publish requests carry it; replaceable, the guess by default.
extern std::function<QString()> scheduleTimeZone;

// The schedule fields of a publish request body: {} without a time, else "publish_at" in UTC and
// "time_zone" worked out now.
QByteArray scheduleFields(std::optional<Time> at);

// The proposed name of a period's CSV export.
QString analyticsCsvName(const QString& from, const QString& to);

} // namespace creator
