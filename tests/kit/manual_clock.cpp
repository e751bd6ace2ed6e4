#include "kit/manual_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>
#include <stdexcept>

class kit::ManualClock::Awaiter {
public:
    Awaiter(ManualClock* clock, int64_t deadline, SleepCancel* cancel = nullptr)
        : clock_(clock)
        , deadline_(deadline)
        , cancel_(cancel) {}
    // The coroutine machinery may move the awaiter before it suspends, never after.
    Awaiter(Awaiter&& other) noexcept
        : clock_(other.clock_)
        , deadline_(other.deadline_)
        , cancel_(other.cancel_) {}
    Awaiter& operator=(Awaiter&&) = delete;

    // A frame destroyed while it sleeps must never be resumed.
    ~Awaiter() {
        if (queued_ && clock_)
            clock_->drop(order_);
        if (queued_ && cancel_)
            cancel_->onCancel(nullptr, nullptr);
    }

    bool await_ready() const noexcept {
        return (cancel_ && cancel_->cancelled()) || deadline_ <= clock_->now_;
    }

    void await_suspend(std::coroutine_handle<> handle) {
        order_ = clock_->nextOrder_++;
        handle_ = handle;
        clock_->sleepers_.push_back(Sleeper{deadline_, order_, handle, this});
        queued_ = true;
        if (cancel_)
            cancel_->onCancel(&Awaiter::wakeEarly, this);
    }

    // True when the time passed, false when a cancel ended the sleep.
    bool await_resume() noexcept {
        if (cancel_)
            cancel_->onCancel(nullptr, nullptr);
        queued_ = false;
        return !(cancel_ && cancel_->cancelled());
    }

    void detachFromClock() { clock_ = nullptr; }
    void dequeued() { queued_ = false; }

private:
    // A cancelled sleeper leaves the queue and resumes on the next turn of the event loop, as
    // the system timers do: never inside the canceller, which may be deep in a signal of its
    // own. Once the clock is gone it stays suspended, as every sleeper then does.
    static void wakeEarly(void* self) {
        auto* awaiter = static_cast<Awaiter*>(self);
        if (!awaiter->queued_ || !awaiter->clock_)
            return;
        awaiter->clock_->drop(awaiter->order_);
        awaiter->queued_ = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle = awaiter->handle_] { handle.resume(); },
            Qt::QueuedConnection);
    }

    ManualClock* clock_;
    int64_t deadline_;
    SleepCancel* cancel_;
    std::coroutine_handle<> handle_;
    uint64_t order_ = 0;
    bool queued_ = false;
};

kit::ManualClock::ManualClock(Time start)
    : now_(start.micros)
    , start_(start.micros) {}

kit::ManualClock::~ManualClock() {
    // Sleepers still waiting stay suspended for good; they must not reach back into this clock.
    for (auto& s : sleepers_)
        s.awaiter->detachFromClock();
}

Time kit::ManualClock::now() const {
    return Time{now_ + wallOffset_, true};
}

std::chrono::microseconds kit::ManualClock::sinceBoot() const {
    // A machine that has been up for a day when the test starts.
    return std::chrono::microseconds(now_ - start_) + std::chrono::hours(24);
}

QCoro::Task<void> kit::ManualClock::sleep(std::chrono::microseconds duration) {
    co_await Awaiter(this, now_ + duration.count());
}

QCoro::Task<bool> kit::ManualClock::sleepUnless(std::chrono::microseconds duration,
                                                SleepCancel& cancel) {
    const bool passed = co_await Awaiter(this, now_ + duration.count(), &cancel);
    co_return passed;
}

void kit::ManualClock::advance(std::chrono::microseconds by) {
    if (by.count() < 0)
        throw std::invalid_argument("ManualClock::advance: time never goes back");
    if (advancing_)
        throw std::logic_error("ManualClock::advance called from a sleeper it resumed");
    advancing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{advancing_};

    const int64_t target = now_ + by.count();
    auto spinEvents = [] {
        // Bounded: a repeating zero timer somewhere must not hang the test.
        auto* dispatcher = QAbstractEventDispatcher::instance();
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::sendPostedEvents();
            if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
                break;
        }
    };
    for (;;) {
        auto next = std::min_element(
            sleepers_.begin(), sleepers_.end(), [](const Sleeper& a, const Sleeper& b) {
                return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
            });
        if (next == sleepers_.end() || next->deadline > target)
            break;
        const Sleeper woken = *next;
        sleepers_.erase(next);
        now_ = std::max(now_, woken.deadline);
        woken.awaiter->dequeued();
        woken.handle.resume();
        spinEvents();
    }
    now_ = target;
    spinEvents();
}

std::vector<kit::ManualClock::Sleeper> kit::ManualClock::sortedSleepers() const {
    auto sorted = sleepers_;
    std::sort(sorted.begin(), sorted.end(), [](const Sleeper& a, const Sleeper& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    return sorted;
}

std::vector<Time> kit::ManualClock::pendingSleeps() const {
    std::vector<Time> out;
    for (const auto& s : sortedSleepers())
        out.push_back(Time{s.deadline, true});
    return out;
}

std::vector<std::chrono::microseconds> kit::ManualClock::pendingDelays() const {
    std::vector<std::chrono::microseconds> out;
    for (const auto& s : sortedSleepers())
        out.push_back(std::chrono::microseconds(s.deadline - now_));
    return out;
}

void kit::ManualClock::drop(uint64_t order) {
    std::erase_if(sleepers_, [order](const Sleeper& s) { return s.order == order; });
}
