/*
 * Counts wrong keys and works out how long the next attempt must wait.
 */
#include "backup/restore_throttle.h"

#include <algorithm>

void RestoreThrottle::failed(Time now) {
    ++failures_;
    last_ = now;
}

void RestoreThrottle::reset() {
    failures_ = 0;
    last_.reset();
}

std::chrono::microseconds RestoreThrottle::waitLeft(Time now) const {
    if (failures_ < kFree || !last_)
        return std::chrono::microseconds(0);
    // A failure 20 s ago leaves 40 s; after 60 s the negative rest becomes zero.
    const auto left = (*last_ + kWait) - now;
    return std::max(left, std::chrono::microseconds(0));
}
