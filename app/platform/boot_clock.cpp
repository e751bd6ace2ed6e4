#include "platform/boot_clock.h"

#ifdef __linux__
#include <time.h>
#endif

BootClock::~BootClock() = default;

std::chrono::microseconds SystemBootClock::sinceBoot() const {
#ifdef __linux__
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return std::chrono::seconds(now.tv_sec) +
               std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::nanoseconds(now.tv_nsec));
#endif
    // Elsewhere the steady clock is the performance counter, which keeps counting in sleep.
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}
