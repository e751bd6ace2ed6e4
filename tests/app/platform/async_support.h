#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QList>
#include <QString>
#include <chrono>
#include <coroutine>
#include <vector>

namespace platform_test {

// Suspends every coroutine that awaits wait() until open() is called: lets a test decide exactly
// when a job may go on. (QCoro copies an awaited lvalue, so the awaiter only points here.)
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const { return gate->open_; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiting_.push_back(h); }
        void await_resume() const {}
    };

    Awaiter wait() { return Awaiter{this}; }

    void open() {
        open_ = true;
        auto waiting = std::move(waiting_);
        for (auto h : waiting)
            h.resume();
    }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

// One turn of the event loop.
inline QCoro::Task<void> yieldOnce() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Runs the event loop until nothing more is pending right now.
inline void drainEvents() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Collects qDebug/qWarning lines while alive.
class CapturedLog {
public:
    CapturedLog() {
        lines().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& msg) { lines().append(msg); });
    }
    ~CapturedLog() { qInstallMessageHandler(previous_); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace platform_test
