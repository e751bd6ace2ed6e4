#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

Clock::~Clock() = default;
Timers::~Timers() = default;

Time SystemClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Time{std::chrono::duration_cast<std::chrono::microseconds>(since).count(), true};
}

QCoro::Task<void> SystemTimers::sleep(std::chrono::microseconds duration) {
    if (duration <= std::chrono::microseconds::zero())
        co_return;
    // QTimer counts whole milliseconds; rounding up keeps a sleep from ending early.
    co_await QCoro::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(duration));
}
