#pragma once

#include "discover/profile_records.h"

#include <QCoro/QCoroFwd>
#include <optional>

class DiscoverApi;
class QDateTime;

// The local zone's offset from UTC at that local time, in whole minutes (east positive).
int utcOffsetAt(const QDateTime& local);
// The device's offset from UTC now.
int phoneUtcOffset();

// Stores the same call hours again with the device's offset when the stored one differs (a
// daylight-saving change, another zone), so the window keeps its local times. Never fails: a
// failed store is tried again at the next load of the settings.
QCoro::Task<void> keepCallHoursInStep(DiscoverApi& discover, std::optional<CallHours> hours);
