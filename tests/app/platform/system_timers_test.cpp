#include "kit/await.h"
#include "platform/clock.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Callers compare the clock against a deadline right after waking (typing signals age out at
// exactly six seconds): a sleep that ends early leaves the old state on screen for another round.
TEST(SystemTimers, ASleepNeverEndsBeforeItsDuration) {
    SystemTimers timers;
    for (const auto d : {1ms, 21ms, 150ms, 400ms}) {
        const auto start = std::chrono::steady_clock::now();
        kit::await(timers.sleep(d));
        EXPECT_GE(std::chrono::steady_clock::now() - start, d) << d.count() << " ms";
    }
}

} // namespace
