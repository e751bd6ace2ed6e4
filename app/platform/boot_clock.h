#pragma once

#include <chrono>

// Time since the machine started, counting the time it was suspended, and never set back. The
// app lock measures time away on it: the wall clock can jump backwards, and a plain monotonic
// clock stops while a closed laptop sleeps.
class BootClock {
public:
    virtual ~BootClock();
    virtual std::chrono::microseconds sinceBoot() const = 0;
};

class SystemBootClock final : public BootClock {
public:
    std::chrono::microseconds sinceBoot() const override;
};
