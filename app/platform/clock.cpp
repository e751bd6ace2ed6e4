#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTimer>

void SleepCancel::cancel() {
    if (cancelled_)
        return;
    cancelled_ = true;
    if (wake_)
        wake_(context_);
}

Clock::~Clock() = default;
Timers::~Timers() = default;

Time SystemClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Time{std::chrono::duration_cast<std::chrono::microseconds>(since).count(), true};
}

QCoro::Task<void> SystemTimers::sleep(std::chrono::microseconds duration) {
    if (duration <= std::chrono::microseconds::zero())
        co_return;
    // Qt's default coarse timers may fire up to 5% early; whoever waits for a deadline (a
    // signal's age, a lock, a back-off) must find it passed on waking, so sleep off the rest.
    using Steady = std::chrono::steady_clock;
    const Steady::time_point end = Steady::now() + duration;
    for (;;) {
        const auto left = end - Steady::now();
        if (left <= Steady::duration::zero())
            co_return;
        // QTimer counts whole milliseconds; rounding up keeps each nap from ending early.
        const auto nap = std::chrono::ceil<std::chrono::milliseconds>(left);
        auto timer = QCoro::sleepFor(nap);
        co_await std::move(timer);
    }
}

QCoro::Task<bool> SystemTimers::sleepUnless(std::chrono::microseconds duration,
                                            SleepCancel& cancel) {
    if (cancel.cancelled())
        co_return false;
    using Steady = std::chrono::steady_clock;
    const Steady::time_point end = Steady::now() + duration;
    QTimer timer;
    timer.setSingleShot(true);
    // A cancel fires the timer now; the loop then sees it.
    cancel.onCancel([](void* t) { static_cast<QTimer*>(t)->start(0); }, &timer);
    struct Unhook {
        SleepCancel& cancel;
        ~Unhook() { cancel.onCancel(nullptr, nullptr); }
    } unhook{cancel};
    for (;;) {
        if (cancel.cancelled())
            co_return false;
        const auto left = end - Steady::now();
        if (left <= Steady::duration::zero())
            co_return true;
        // As in sleep: whole milliseconds, rounded up, until the deadline has passed.
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        co_await timer;
    }
}
