/*
 * Lets synchronous test code wait for asynchronous work by running nested Qt event loops. A
 * finished task sets a flag and quits the loop that waits for it, while a deadline ends the wait
 * otherwise. Time limits are multiplied by kStretch.
 */
#include "kit/await.h"

#include "kit/stretch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

using kit::kStretch;

// The loop pointer is null when the task ends before the wait begins or after it timed out; then
// only the flag is set.
void kit::detail::AwaitLoop::finish() {
    done = true;
    if (loop)
        loop->quit();
}

bool kit::detail::spin(AwaitLoop& state, std::chrono::milliseconds timeout) {
    if (state.done)
        return true;
    QDeadlineTimer deadline(timeout * kStretch);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    state.loop = &loop;
    // Something else may quit nested loops (an application exit); keep spinning until the task or
    // the deadline ends it.
    while (!state.done && !deadline.hasExpired()) {
        // Rearmed with the time that is left, so a loop quit early does not lengthen the total
        // wait.
        timer.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec();
        if (!state.done && !deadline.hasExpired())
            loop.processEvents(QEventLoop::AllEvents, 10);
    }
    // The loop is a local object, so a late finish() must not find its address.
    state.loop = nullptr;
    return state.done;
}

std::string kit::detail::timeoutMessage(std::chrono::milliseconds timeout) {
    std::string out = "await timed out after " + std::to_string(timeout.count()) + " ms";
    if (kStretch > 1)
        out += " (" + std::to_string((timeout * kStretch).count()) + " ms in this build)";
    return out + ": the task was still pending";
}

bool kit::eventually(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
    QDeadlineTimer deadline(bound * kStretch);
    while (!predicate()) {
        // Comes after the predicate, which is thus tried once more after the last pause.
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void kit::spin() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
