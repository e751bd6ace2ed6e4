/*
 * Signals due() when the earliest of a set of end times is reached. watch() arms one detached
 * coroutine for that time, and a generation number ties the coroutine to the call that started it.
 * Another watch() with a different earliest end raises the number, so the older coroutine returns
 * silently when it wakes. The clock and timers are held by reference and must outlive both this
 * object and its pending sleeps.
 */
#include "chat/mute_end_timer.h"

#include "platform/clock.h"
#include "platform/detach.h"

#include <QPointer>
#include <algorithm>

MuteEndTimer::MuteEndTimer(Clock& clock, Timers& timers, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , timers_(timers) {}

void MuteEndTimer::watch(const QList<int64_t>& ends) {
    std::optional<int64_t> earliest;
    for (const int64_t end : ends) {
        if (end > 0 && (!earliest || end < *earliest))
            earliest = end;
    }
    // An unchanged earliest end keeps the running sleep, so watch() can be called on each refresh
    // without piling up coroutines.
    if (earliest == armed_)
        return;
    armed_ = earliest;
    // Raised even when nothing is left to wait for, which is what retires the sleep already under
    // way.
    const uint64_t generation = ++generation_;
    if (!earliest)
        return;
    // The lambda captures nothing and takes its state as parameters: those live in the coroutine
    // frame, while captures would go away with the lambda object before the first wake. The
    // QPointer shows whether the owner still exists.
    const auto wait = [](QPointer<MuteEndTimer> self, Timers& timers, Clock& clock, int64_t end,
                         uint64_t generation) -> QCoro::Task<void> {
        // Coarse timers may wake early: sleep again for what is left.
        while (true) {
            const int64_t left = end * 1'000'000 - clock.now().micros;
            if (left <= 0)
                break;
            auto sleeping = timers.sleep(std::chrono::microseconds(left));
            co_await std::move(sleeping);
            if (!self || self->generation_ != generation)
                co_return;
        }
        if (!self || self->generation_ != generation)
            co_return;
        // Cleared before the signal, so a slot may call watch() and have its new end kept. Nothing
        // touches self after the emit.
        self->armed_.reset();
        emit self->due();
    };
    detach(this, wait(QPointer<MuteEndTimer>(this), timers_, clock_, *earliest, generation),
           QStringLiteral("mute end"));
}
