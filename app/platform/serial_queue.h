#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Runs asynchronous jobs strictly one after another, in the order they were submitted.
// A failing job fails only its own caller; the next job starts anyway.
//
// A job must never co_await another job of the same queue: the inner job waits for the outer
// one to finish, which waits for the inner one, and neither ever ends. Submitting a job
// without awaiting it from inside a job is fine; it runs after the current one.
//
// Use it on one thread (the one whose event loop resumes the jobs).
class SerialQueue {
public:
    SerialQueue()
        : state_(std::make_shared<State>()) {}
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // job: a callable returning QCoro::Task<T>. The callable is kept alive until its task ends.
    template <typename Job>
    auto run(Job job) -> QCoro::Task<typename std::invoke_result_t<Job&>::value_type> {
        using T = typename std::invoke_result_t<Job&>::value_type;
        // Checked before any local exists, and thrown from a plain function: GCC 12 destroys the
        // locals of a coroutine that throws before its first suspension twice, and a second
        // release of the state frees it twice.
        if (state_->closedError)
            throwClosed(state_->closedError);
        const std::shared_ptr<State> state = state_;
        co_await Turn{state.get()};
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await job();
            } catch (...) {
                failure = std::current_exception();
            }
            state->release();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<T> result;
            try {
                result.emplace(co_await job());
            } catch (...) {
                failure = std::current_exception();
            }
            state->release();
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*result);
        }
    }

    // Later run() calls fail at once with the error the factory makes; jobs already queued
    // still run.
    void close(std::function<std::exception_ptr()> errorFactory) {
        state_->closedError = std::move(errorFactory);
    }

    bool isClosed() const { return bool(state_->closedError); }

private:
    [[noreturn]] static void throwClosed(const std::function<std::exception_ptr()>& errorFactory) {
        std::exception_ptr error = errorFactory();
        if (!error)
            error = std::make_exception_ptr(std::logic_error("serial queue closed"));
        std::rethrow_exception(error);
    }

    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
        std::function<std::exception_ptr()> closedError;
        // Resumptions go through the event loop, so a long line of jobs that finish at once
        // never nests one inside the other on the stack.
        QObject resumer;

        void release() {
            if (waiting.empty()) {
                busy = false;
                return;
            }
            const auto next = waiting.front();
            waiting.pop_front();
            QMetaObject::invokeMethod(
                &resumer, [next] { next.resume(); }, Qt::QueuedConnection);
        }
    };

    struct Turn {
        State* state;
        bool await_ready() {
            if (state->busy)
                return false;
            state->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { state->waiting.push_back(h); }
        void await_resume() {}
    };

    std::shared_ptr<State> state_;
};
