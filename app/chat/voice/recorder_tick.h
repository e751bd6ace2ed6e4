#pragma once

#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <chrono>

// The periodic tick of a recorder: every period it ends the take once the longest has been
// reached and then has the screen read the clock again. It ends with the recorder or when the
// recorder's round moves on (`current` is the recorder's own counter).
template <typename Recorder>
QCoro::Task<void> recorderTick(QPointer<Recorder> recorder, Timers& timers,
                               std::chrono::milliseconds period, int round, const int& current,
                               std::chrono::microseconds longest, void (Recorder::*atLongest)()) {
    while (recorder && round == current) {
        auto sleeping = timers.sleep(period);
        co_await std::move(sleeping);
        if (!recorder || round != current)
            co_return;
        if (recorder->elapsed() >= longest)
            (recorder.data()->*atLongest)();
        if (recorder)
            emit recorder->changed();
    }
}
