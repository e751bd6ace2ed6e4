#pragma once

#include "kit/failure.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace kit {

namespace detail {

struct AwaitLoop {
    bool done = false;
    class QEventLoop* loop = nullptr;
    void finish();
};

template <typename T> struct AwaitState : AwaitLoop {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct AwaitState<void> : AwaitLoop { std::exception_ptr error; };

// Spins a nested event loop until `state.done` or the timeout; false on timeout.
bool spin(AwaitLoop& state, std::chrono::milliseconds timeout);

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

std::string timeoutMessage(std::chrono::milliseconds timeout);

} // namespace detail

// Runs `task` to completion while the event loop spins, then returns its result or rethrows its
// exception. A task still pending after `timeout` fails the test with kit::Failure; the task is
// left suspended, and its late completion, if any, is ignored.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10),
        std::source_location where = std::source_location::current()) {
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto driver = detail::drive<T>(std::move(task), state);
    if (!detail::spin(*state, timeout))
        throw Failure(detail::timeoutMessage(timeout), where);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Spins the event loop until `predicate` holds or `bound` passes, and says which. The bound only
// keeps a broken run from hanging; it is never what a test checks.
bool eventually(const std::function<bool()>& predicate,
                std::chrono::milliseconds bound = std::chrono::seconds(10));

// Runs a few rounds of posted events: the replies and timers already due, no more.
void spin();

} // namespace kit
