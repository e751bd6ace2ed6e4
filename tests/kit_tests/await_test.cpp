/*
 * Checks that kit::await runs a coroutine to its end from plain test code: it hands back the
 * result, lets the task's own exception through and turns a task that stays pending into a
 * kit::Failure. The small tasks differ in whether they suspend and in what they return.
 */
#include "kit/await.h"
#include "kit/manual_clock.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// With no default constructor, this result rules out an await that needs an empty value to fill in
// later.
struct NoDefault {
    explicit NoDefault(int v)
        : value(v) {}
    int value;
};

QCoro::Task<NoDefault> afterEventLoop(int v) {
    co_await QCoro::sleepFor(1ms);
    co_return NoDefault(v);
}

QCoro::Task<int> throwsAfterEventLoop() {
    co_await QCoro::sleepFor(1ms);
    throw std::out_of_range("late");
}

QCoro::Task<void> immediate(int* out) {
    *out = 7;
    co_return;
}

// A unique_ptr cannot be copied, so the result has to be moved all the way out to the caller.
QCoro::Task<std::unique_ptr<int>> moveOnly() {
    co_return std::make_unique<int>(5);
}

} // namespace

TEST(Await, ReturnsTheResultOfATaskThatNeedsTheEventLoop) {
    EXPECT_EQ(kit::await(afterEventLoop(3)).value, 3);
    EXPECT_EQ(*kit::await(moveOnly()), 5);
    int out = 0;
    kit::await(immediate(&out));
    EXPECT_EQ(out, 7);
}

TEST(Await, RethrowsTheTasksOwnException) {
    EXPECT_THROW(kit::await(throwsAfterEventLoop()), std::out_of_range);
}

TEST(Await, PendingTaskFailsNamingTheTimeoutAndTheCaller) {
    kit::ManualClock clock; // never advanced: the sleep stays pending
    try {
        kit::await(clock.sleep(1s), 30ms);
        ADD_FAILURE() << "await returned although the task was pending";
    } catch (const kit::Failure& e) {
        EXPECT_THAT(e.what(), HasSubstr("await timed out after 30 ms"));
        EXPECT_THAT(e.what(), HasSubstr("await_test.cpp:"));
    }
}
