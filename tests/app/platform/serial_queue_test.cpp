/*
 * Checks a queue that runs coroutine jobs one at a time in the order given, where run() returns a
 * task with that job's own result or exception. Jobs are held open by a Gate or by turns of the
 * event loop so that later ones pile up behind them, and lists written inside the jobs show the
 * real order. A job stuck behind a closed gate may be awaited only after open(), or the wait would
 * not end.
 */
#include "async_support.h"
#include "kit/await.h"
#include "kit/printers.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

using platform_test::drainEvents;
using platform_test::Gate;
using platform_test::yieldOnce;

// A type of its own lets the test tell the closing error from another runtime_error.
struct QueueClosed : std::runtime_error {
    QueueClosed()
        : std::runtime_error("closed") {}
};

TEST(SerialQueue, HundredInterleavedJobsRunOneAfterAnotherInOrder) {
    SerialQueue queue;
    QStringList log;
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 100; ++i) {
        // The job reads its captures after suspending, so this relies on the queue keeping the
        // lambda until the job ends. The index is copied because the loop variable moves on before
        // later jobs start.
        tasks.push_back(queue.run([&log, i]() -> QCoro::Task<int> {
            log << QStringLiteral("start %1").arg(i);
            // Some jobs finish at once, others take several turns of the event loop.
            for (int k = 0; k < i % 4; ++k)
                co_await yieldOnce();
            log << QStringLiteral("end %1").arg(i);
            co_return i * 10;
        }));
    }
    // Awaits the tasks one by one in the order queued, so results[i] belongs to job i.
    const auto all = [](std::vector<QCoro::Task<int>>& ts) -> QCoro::Task<std::vector<int>> {
        std::vector<int> results;
        for (auto& t : ts)
            results.push_back(co_await t);
        co_return results;
    };
    const std::vector<int> results = kit::await(all(tasks));
    QStringList expected;
    for (int i = 0; i < 100; ++i) {
        expected << QStringLiteral("start %1").arg(i) << QStringLiteral("end %1").arg(i);
        EXPECT_EQ(results[i], i * 10);
    }
    EXPECT_EQ(log, expected);
}

TEST(SerialQueue, FailedJobFailsOnlyItsCallerAndTheNextJobsRun) {
    SerialQueue queue;
    Gate gate;
    QStringList ran;
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 1; i <= 5; ++i) {
        tasks.push_back(queue.run([&, i]() -> QCoro::Task<int> {
            // Holding job 1 at the gate makes the others queue up behind it, so the failing job 3
            // has jobs waiting when it throws.
            if (i == 1)
                co_await gate.wait();
            ran << QString::number(i);
            if (i == 3)
                throw std::runtime_error("job 3 failed");
            co_return i;
        }));
    }
    gate.open();
    // tasks[k] belongs to job k + 1, so the exception is expected from tasks[2].
    EXPECT_EQ(kit::await(std::move(tasks[0])), 1);
    EXPECT_EQ(kit::await(std::move(tasks[1])), 2);
    EXPECT_THROW(kit::await(std::move(tasks[2])), std::runtime_error);
    EXPECT_EQ(kit::await(std::move(tasks[3])), 4);
    EXPECT_EQ(kit::await(std::move(tasks[4])), 5);
    EXPECT_EQ(ran, QStringList({"1", "2", "3", "4", "5"}));
}

TEST(SerialQueue, CloseFailsLaterCallsAtOnceButQueuedJobsStillRun) {
    SerialQueue queue;
    Gate gate;
    QStringList ran;
    auto first = queue.run([&]() -> QCoro::Task<void> {
        co_await gate.wait();
        ran << "first";
    });
    auto second = queue.run([&]() -> QCoro::Task<QString> {
        ran << "second";
        co_return QStringLiteral("done");
    });
    // Closed while the first job waits at the gate and the second is queued behind it, so both
    // were accepted earlier and still have to run. The function passed makes the exception with
    // which the late call fails.
    queue.close([] { return std::make_exception_ptr(QueueClosed()); });
    EXPECT_TRUE(queue.isClosed());

    bool lateRan = false;
    auto late = queue.run([&]() -> QCoro::Task<void> {
        lateRan = true;
        co_return;
    });
    EXPECT_TRUE(late.isReady()); // failed at once, without waiting for the queued jobs
    EXPECT_THROW(kit::await(std::move(late)), QueueClosed);

    gate.open();
    kit::await(std::move(first));
    EXPECT_EQ(kit::await(std::move(second)), "done");
    EXPECT_EQ(ran, QStringList({"first", "second"}));
    EXPECT_FALSE(lateRan);
}

TEST(SerialQueue, JobAwaitingAJobOfItsOwnQueueNeverEnds) {
    // Kept for the process's life on purpose: the two coroutines stay suspended for good, held by
    // the queue.
    static SerialQueue* const queue = new SerialQueue;
    // The flags are shared with the jobs because the suspended coroutines outlive this test's
    // stack frame.
    auto innerStarted = std::make_shared<bool>(false);
    auto outerDone = std::make_shared<bool>(false);
    auto outer = queue->run([innerStarted, outerDone]() -> QCoro::Task<void> {
        // The outer job keeps the queue's turn until the inner one ends, and the inner one cannot
        // start until it gets that turn, so neither moves on.
        co_await queue->run([innerStarted]() -> QCoro::Task<void> {
            *innerStarted = true;
            co_return;
        });
        *outerDone = true;
    });
    // Awaiting the outer task would hang the test, so a limited number of event loop turns has to
    // show that nothing progresses.
    drainEvents();
    EXPECT_FALSE(*innerStarted);
    EXPECT_FALSE(*outerDone);
    EXPECT_FALSE(outer.isReady());
}

TEST(SerialQueue, JobMayQueueAnotherWithoutAwaitingIt) {
    SerialQueue queue;
    QStringList log;
    // Keeps the inner task beyond the outer job, so it can be awaited once the outer job has given
    // up its turn.
    std::optional<QCoro::Task<void>> inner;
    auto outer = queue.run([&]() -> QCoro::Task<void> {
        inner = queue.run([&]() -> QCoro::Task<void> {
            log << "inner";
            co_return;
        });
        // Suspending here gives the inner job an opening to run too early; a queue that let it in
        // would log "inner" first.
        co_await yieldOnce();
        log << "outer";
    });
    kit::await(std::move(outer));
    ASSERT_TRUE(inner);
    kit::await(std::move(*inner));
    EXPECT_EQ(log, QStringList({"outer", "inner"}));
}

TEST(SerialQueue, QueueGoesIdleAndTakesNewJobsAfterwards) {
    SerialQueue queue;
    EXPECT_EQ(kit::await(queue.run([]() -> QCoro::Task<int> { co_return 1; })), 1);
    // Each await finishes its job before the next run(), so each call meets a queue with nothing
    // left in it. This job suspends, which covers going idle after a job that ended in a later
    // turn.
    EXPECT_EQ(kit::await(queue.run([]() -> QCoro::Task<int> {
                  co_await yieldOnce();
                  co_return 2;
              })),
              2);
    EXPECT_EQ(kit::await(queue.run([]() -> QCoro::Task<int> { co_return 3; })), 3);
}

} // namespace
