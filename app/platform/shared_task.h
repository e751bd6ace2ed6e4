#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// One pending result awaited by any number of callers: the task runs once, from the moment the
// SharedTask is made, and every `result()` gives its value (a copy) or rethrows its failure.
// Use it on one thread.
template <typename T> class SharedTask {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task)
        : state_(std::make_shared<State>()) {
        drive(state_, std::move(task));
    }

    bool valid() const { return bool(state_); }
    bool done() const { return state_ && state_->done; }

    QCoro::Task<T> result() const {
        const std::shared_ptr<State> state = state_;
        if (!state->done) {
            Awaiter awaiter{state.get()};
            co_await awaiter;
        }
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            T copy = *state->value;
            co_return copy;
        }
    }

private:
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        State* state;
        bool await_ready() const { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const {}
    };

    // The returned task is dropped; QCoro frees the frame when it ends.
    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace(true);
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        std::vector<std::coroutine_handle<>> waiters = std::move(state->waiters);
        for (const auto h : waiters)
            h.resume();
    }

    std::shared_ptr<State> state_;
};
