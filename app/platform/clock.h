#pragma once

#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <chrono>

// Every component that reads the time or waits takes a Clock& and a Timers&, never the system
// clock or a QTimer directly, so that polls, locks and back-offs run under a manual clock in tests.
class Clock {
public:
    virtual ~Clock();
    // The current instant, as UTC.
    virtual Time now() const = 0;
};

class Timers {
public:
    virtual ~Timers();
    // Completes once `duration` has passed; a zero or negative duration completes at once.
    virtual QCoro::Task<void> sleep(std::chrono::microseconds duration) = 0;
};

class SystemClock final : public Clock {
public:
    Time now() const override;
};

class SystemTimers final : public Timers {
public:
    QCoro::Task<void> sleep(std::chrono::microseconds duration) override;
};
