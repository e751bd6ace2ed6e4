#pragma once

#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <vector>

namespace kit {

// A signal for test fakes to hold a coroutine on: fire() wakes every coroutine waiting in
// wait(), on the next turn of the event loop, as a queued signal would. Qt's own signals that
// carry a private tag (objectNameChanged, timeout) hand a null tag to an awaiting coroutine,
// which the sanitizers report.
class Pulse {
public:
    struct Awaiter {
        Pulse* pulse;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { pulse->waiting_.push_back(h); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }

    void fire() {
        if (waiting_.empty())
            return;
        // Dropped with the pulse: a waiter then stays suspended, as with a deleted sender.
        QMetaObject::invokeMethod(
            &context_,
            [woken = std::move(waiting_)] {
                for (std::coroutine_handle<> h : woken)
                    h.resume();
            },
            Qt::QueuedConnection);
        waiting_.clear();
    }

private:
    QObject context_;
    std::vector<std::coroutine_handle<>> waiting_;
};

} // namespace kit
