/*
 * Keeps the UTC offset stored with the call hours equal to the device's, writing only when the two
 * differ.
 */
#include "profiles_public/call_hours.h"

#include "discover/discover_api.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

int utcOffsetAt(const QDateTime& local) {
    // Qt gives seconds: 19,800 becomes 330 minutes, and -12,600 becomes -210.
    return local.offsetFromUtc() / 60;
}

int phoneUtcOffset() {
    return utcOffsetAt(QDateTime::currentDateTime());
}

QCoro::Task<void> keepCallHoursInStep(DiscoverApi& discover, std::optional<CallHours> hours) {
    if (!hours)
        co_return;
    const int offset = phoneUtcOffset();
    if (hours->utcOffset == offset)
        co_return;
    try {
        auto storing = discover.setCallHours(hours->from, hours->to, offset);
        co_await std::move(storing);
    } catch (...) {
    }
}
