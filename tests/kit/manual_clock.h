#pragma once

#include "platform/boot_clock.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <vector>

namespace kit {

// A clock and timers that move only when the test says so. Sleepers wake in deadline order, and
// those with equal deadlines in the order they went to sleep. Its boot clock moves with `advance`;
// `jumpWall` sets only the wall clock, as a user changing the time does.
class ManualClock final : public Clock, public Timers, public BootClock {
public:
    // 2026-01-01T00:00:00Z: a fixed start keeps test output stable.
    static constexpr Time kStart{1767225600LL * 1000000LL, true};

    explicit ManualClock(Time start = kStart);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    Time now() const override;
    QCoro::Task<void> sleep(std::chrono::microseconds duration) override;
    // A cancel takes the sleeper out of the queue and resumes it on the next turn of the loop.
    QCoro::Task<bool> sleepUnless(std::chrono::microseconds duration, SleepCancel& cancel) override;
    std::chrono::microseconds sinceBoot() const override;

    // Moves the wall clock alone, either way; sleepers and the boot clock do not notice.
    void jumpWall(std::chrono::microseconds by) { wallOffset_ += by.count(); }

    // Moves the time forward to each deadline up to now + `by` in turn, resuming its sleeper and
    // then spinning the event loop, so that a sleep begun by a resumed coroutine, or by anything
    // it queued, is honoured within the same advance when its deadline falls inside it.
    void advance(std::chrono::microseconds by);

    // The deadlines of the waiting sleepers, in the order they will wake.
    std::vector<Time> pendingSleeps() const;
    // The same, as the time left from now.
    std::vector<std::chrono::microseconds> pendingDelays() const;

private:
    class Awaiter;
    struct Sleeper {
        int64_t deadline;
        uint64_t order;
        std::coroutine_handle<> handle;
        Awaiter* awaiter;
    };

    std::vector<Sleeper> sortedSleepers() const;
    void drop(uint64_t order);

    int64_t now_;
    const int64_t start_;
    int64_t wallOffset_ = 0;
    uint64_t nextOrder_ = 0;
    bool advancing_ = false;
    std::vector<Sleeper> sleepers_;
};

} // namespace kit
