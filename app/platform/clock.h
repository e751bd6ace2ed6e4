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

// Ends a sleep early (Timers::sleepUnless), on the sleeper's thread, so that a watchdog whose
// work finished first does not keep its timer and frame until the deadline.
class SleepCancel {
public:
    SleepCancel() = default;
    SleepCancel(const SleepCancel&) = delete;
    SleepCancel& operator=(const SleepCancel&) = delete;

    // Wakes the sleep waiting on it, or makes the next one return at once; once is enough.
    void cancel();
    bool cancelled() const { return cancelled_; }

    // For the timers: `wake(context)` runs on cancel while a sleep waits; null when it ends.
    void onCancel(void (*wake)(void*), void* context) {
        wake_ = wake;
        context_ = context;
    }

private:
    bool cancelled_ = false;
    void (*wake_)(void*) = nullptr;
    void* context_ = nullptr;
};

class Timers {
public:
    virtual ~Timers();
    // Completes once `duration` has passed; a zero or negative duration completes at once.
    virtual QCoro::Task<void> sleep(std::chrono::microseconds duration) = 0;
    // The same, unless `cancel` ends it first: true when the time passed, false when cancelled
    // (at once when it already was). `cancel` must outlive the sleep.
    virtual QCoro::Task<bool> sleepUnless(std::chrono::microseconds duration,
                                          SleepCancel& cancel) = 0;
};

class SystemClock final : public Clock {
public:
    Time now() const override;
};

class SystemTimers final : public Timers {
public:
    QCoro::Task<void> sleep(std::chrono::microseconds duration) override;
    QCoro::Task<bool> sleepUnless(std::chrono::microseconds duration, SleepCancel& cancel) override;
};
