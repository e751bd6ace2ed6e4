/*
 * Pins down how the manual clock and the system timers treat sleeping coroutines. Small coroutines
 * sleep on a clock and append a line to a Log when they wake, so a case moves time with advance()
 * and compares the log with the names and wake times it expects. They hold plain pointers to the
 * clock and log, which must therefore outlive the sleeps. The SystemClock and SystemTimers cases
 * use real time instead, with kit::await running the event loop.
 */
#include "kit/await.h"
#include "kit/manual_clock.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Log {
    QStringList events;
};

// Sleeps, then notes its name and the time it woke at, in seconds after the clock's start.
QCoro::Task<void> sleeper(kit::ManualClock* clock, Log* log, QString name,
                          std::chrono::microseconds d) {
    co_await clock->sleep(d);
    // Dividing by a floating-point number keeps fractions: a wake 1500000 us after the start is
    // logged as 1.5.
    const auto at = (clock->now().micros - kit::ManualClock::kStart.micros) / 1000000.0;
    log->events.append(name + "@" + QString::number(at));
}

// The second sleep is queued only once the first has woken, so its deadline counts from that
// wake-up: 1 s, then 2 s.
QCoro::Task<void> chain(kit::ManualClock* clock, Log* log) {
    co_await clock->sleep(1s);
    log->events.append("first");
    co_await clock->sleep(1s);
    log->events.append("second");
}

// Sleeps unless cancelled, then notes how the sleep ended and when.
QCoro::Task<void> cancellable(kit::ManualClock* clock, Log* log, SleepCancel* cancel,
                              std::chrono::microseconds d) {
    auto sleeping = clock->sleepUnless(d, *cancel);
    // The sleep yields true when its time ran out and false when it was cancelled.
    const bool passed = co_await std::move(sleeping);
    const auto at = (clock->now().micros - kit::ManualClock::kStart.micros) / 1000000.0;
    log->events.append(QString(passed ? "passed@" : "cancelled@") + QString::number(at));
}

class ManualClockTest : public ::testing::Test {
protected:
    kit::ManualClock clock;
    Log log;
};

} // namespace

TEST_F(ManualClockTest, WakesByDeadlineThenInTheOrderTheySlept) {
    // The longest sleep is queued first to show that the deadline decides; the two that share the
    // 2 s deadline keep the order in which they were queued.
    auto a = sleeper(&clock, &log, "five", 5s);
    auto b = sleeper(&clock, &log, "twoA", 2s);
    auto c = sleeper(&clock, &log, "twoB", 2s);
    clock.advance(10s);
    EXPECT_THAT(log.events, ElementsAre("twoA@2", "twoB@2", "five@5"));
}

TEST_F(ManualClockTest, SleeperSeesItsOwnDeadlineNotTheEndOfTheAdvance) {
    auto a = sleeper(&clock, &log, "a", 1500ms);
    clock.advance(4s);
    EXPECT_THAT(log.events, ElementsAre("a@1.5"));
    // The sleeper read 1.5 s while it was being resumed, yet once advance() has returned the clock
    // stands at the full 4 s.
    EXPECT_EQ(clock.now().micros - kit::ManualClock::kStart.micros, 4'000'000);
}

TEST_F(ManualClockTest, ChainedSleepsCompleteOnlyWhenBothDeadlinesFallInside) {
    // Each row gives an advance, the events it must cause and the delays left over. After 1500 ms
    // the first sleep has woken at 1 s and the second is due at 2 s, so 500 ms remain; after 999
    // ms the first is still 1 ms short.
    struct Row {
        std::chrono::microseconds advance;
        QStringList expected;
        std::vector<std::chrono::microseconds> stillWaiting;
    } rows[] = {
        {2s, {"first", "second"}, {}},
        {1500ms, {"first"}, {500ms}},
        {999ms, {}, {1ms}},
    };
    for (const auto& row : rows) {
        // A fresh clock and log for each row keep one row's time and events out of the next; the
        // fixture's own pair stays unused here.
        kit::ManualClock c;
        Log l;
        auto task = chain(&c, &l);
        c.advance(row.advance);
        EXPECT_EQ(l.events, row.expected) << row.advance.count() << " us";
        EXPECT_EQ(c.pendingDelays(), row.stillWaiting) << row.advance.count() << " us";
    }
}

TEST_F(ManualClockTest, SleepQueuedFromAResumedSleeperIsHonouredInTheSameAdvance) {
    // The first sleeper hands work to the event loop instead of sleeping itself; the event loop is
    // spun after each wake-up, so the new sleep starts at 1 s and wakes at 2 s.
    std::vector<QCoro::Task<void>> started;
    // The pointers are parameters because those are copied into the coroutine's frame, while
    // captures would depend on the lambda object staying alive across the sleep.
    auto first = [](kit::ManualClock* clock, Log* log,
                    std::vector<QCoro::Task<void>>* started) -> QCoro::Task<void> {
        co_await clock->sleep(1s);
        QTimer::singleShot(0, [=] { started->push_back(sleeper(clock, log, "queued", 1s)); });
    };
    auto task = first(&clock, &log, &started);
    clock.advance(2s);
    EXPECT_THAT(log.events, ElementsAre("queued@2"));
    EXPECT_THAT(clock.pendingSleeps(), IsEmpty());
}

TEST_F(ManualClockTest, PendingSleepsListDeadlinesInWakeOrder) {
    auto a = sleeper(&clock, &log, "a", 5s);
    auto b = sleeper(&clock, &log, "b", 2s);
    clock.advance(1s);
    auto c = sleeper(&clock, &log, "c", 1s);
    const auto start = kit::ManualClock::kStart.micros;
    // Sleeper b is due 2 s after the start, and c, queued at 1 s for 1 s, is due then too; a
    // follows at 5 s. Seen from the present 1 s mark these are delays of 1, 1 and 4 s.
    std::vector<Time> expected{
        {start + 2'000'000, true}, {start + 2'000'000, true}, {start + 5'000'000, true}};
    EXPECT_EQ(clock.pendingSleeps(), expected);
    EXPECT_THAT(clock.pendingDelays(), ElementsAre(1s, 1s, 4s));
}

TEST_F(ManualClockTest, ZeroOrNegativeSleepCompletesWithoutWaiting) {
    for (std::chrono::microseconds d : {0us, -3000000us}) {
        auto task = sleeper(&clock, &log, "now", d);
        // The task is ready with no advance and no turn of the event loop, so the coroutine ran to
        // its end inside the call. The -3 s sleep also logs 0, so it does not turn the clock back.
        EXPECT_TRUE(task.isReady()) << d.count();
    }
    EXPECT_THAT(log.events, ElementsAre("now@0", "now@0"));
    EXPECT_THAT(clock.pendingSleeps(), IsEmpty());
}

TEST_F(ManualClockTest, ACancelledSleepLeavesTheQueueAndEndsOnTheNextTurn) {
    SleepCancel stop;
    SleepCancel keep;
    auto a = cancellable(&clock, &log, &stop, 5s);
    auto b = cancellable(&clock, &log, &keep, 5s);
    clock.advance(1s);
    stop.cancel();
    // Only b is left, with 4 s of its 5 s to go: the cancelled sleep leaves the queue at once,
    // although its coroutine has not resumed yet.
    EXPECT_THAT(clock.pendingDelays(), ElementsAre(4s));
    // Not inside the canceller, which may be deep in a signal of its own.
    EXPECT_TRUE(log.events.isEmpty());
    kit::spin();
    EXPECT_THAT(log.events, ElementsAre("cancelled@1"));
    stop.cancel(); // a second cancel finds nothing to wake
    clock.advance(4s);
    EXPECT_THAT(log.events, ElementsAre("cancelled@1", "passed@5"));
    // The sleep that ran to its end is no longer hooked to its cancel.
    keep.cancel();
    EXPECT_EQ(log.events.size(), 2);
}

TEST_F(ManualClockTest, ASleepOnACancelMadeBeforeItEndsWithoutWaiting) {
    SleepCancel stop;
    // The cancel is remembered, so a sleep that starts later with the same SleepCancel ends within
    // the call that starts it.
    stop.cancel();
    auto task = cancellable(&clock, &log, &stop, 5s);
    EXPECT_TRUE(task.isReady());
    EXPECT_THAT(log.events, ElementsAre("cancelled@0"));
    EXPECT_THAT(clock.pendingSleeps(), IsEmpty());
}

TEST_F(ManualClockTest, RefusesToMoveBackwards) {
    EXPECT_THROW(clock.advance(-1us), std::invalid_argument);
    // A refused advance must leave the time untouched.
    EXPECT_EQ(clock.now(), kit::ManualClock::kStart);
}

TEST_F(ManualClockTest, NowIsUtc) {
    EXPECT_TRUE(clock.now().isUtc);
    // Starting at 42 us and moving by 8 us gives 50, which shows that the clock counts from the
    // time it was given and not from kStart.
    kit::ManualClock other(Time{42, true});
    other.advance(8us);
    EXPECT_EQ(other.now(), (Time{50, true}));
}

TEST(SystemClock, ReadsTheSystemTimeInMicrosecondsAsUtc) {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    using std::chrono::system_clock;
    // Two direct readings in the same unit bracket the one under test, so the bounds are inclusive
    // and need no tolerance.
    const auto before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const Time t = SystemClock().now();
    const auto after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_TRUE(t.isUtc);
    EXPECT_LE(before, t.micros);
    EXPECT_LE(t.micros, after);
}

TEST(SystemTimers, SleepCompletesThroughTheEventLoop) {
    SystemTimers timers;
    // The durations cover a negative one, zero, one shorter than a millisecond and a whole
    // millisecond. A sleep that never ended would surface as the Failure await throws on its
    // timeout.
    for (std::chrono::microseconds d : {-1000us, 0us, 1us, 1000us})
        EXPECT_NO_THROW(kit::await(timers.sleep(d))) << d.count() << " us";
}

TEST(SystemTimers, ACancelEndsALongSleepAndATimeThatPassedEndsItTrue) {
    SystemTimers timers;
    SleepCancel stop;
    auto sleeping = timers.sleepUnless(std::chrono::hours(1), stop);
    // The zero timer can fire only once await runs the event loop, so the cancel reaches a sleep
    // that has already begun.
    QTimer::singleShot(0, [&stop] { stop.cancel(); });
    EXPECT_FALSE(kit::await(std::move(sleeping)));
    // Cancelled before it begins: at once.
    EXPECT_FALSE(kit::await(timers.sleepUnless(std::chrono::hours(1), stop)));
    SleepCancel unused;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(kit::await(timers.sleepUnless(20ms, unused)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

// Callers compare the clock against a deadline right after waking (typing signals age out at
// exactly six seconds): a sleep that ends early leaves the old state on screen for another round.
TEST(SystemTimers, ASleepNeverEndsBeforeItsDuration) {
    SystemTimers timers;
    for (std::chrono::milliseconds d : {1ms, 21ms, 150ms, 400ms}) {
        // Only a lower bound is checked, as a busy machine may wake the sleeper late; steady_clock
        // is used because changes to the system time do not move it.
        const auto start = std::chrono::steady_clock::now();
        kit::await(timers.sleep(d));
        EXPECT_GE(std::chrono::steady_clock::now() - start, d) << d.count() << " ms";
    }
}
