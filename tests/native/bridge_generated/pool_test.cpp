#include "bridge_generated/platform.h"
#include "bridge_generated/pool.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(WorkerPool, OneThreadRunsJobsInTheOrderQueued) {
    // Leaked like the library's own pool: its threads never end.
    auto* pool = new qm::WorkerPool(1);
    std::mutex m;
    std::condition_variable done;
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        pool->post([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            done.notify_all();
        });
    std::unique_lock lock(m);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(pool->queued(), 0);
}

TEST(WorkerPool, AThrowingJobDoesNotEndItsThread) {
    auto* pool = new qm::WorkerPool(1);
    std::mutex m;
    std::condition_variable done;
    bool ran = false;
    pool->post([] { throw std::runtime_error("job"); });
    pool->post([&] {
        std::lock_guard lock(m);
        ran = true;
        done.notify_all();
    });
    std::unique_lock lock(m);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
}

TEST(WorkerPool, BurstOfJobsRunsOnAllThreadsAtOnce) {
    // A thread that is busy looking for work must not absorb a burst that others could run:
    // each job here waits until all four run side by side.
    auto* pool = new qm::WorkerPool(4);
    for (int round = 0; round < 5; ++round) {
        std::mutex m;
        std::condition_variable cv;
        int running = 0, together = 0, finished = 0;
        // Let every thread fall asleep, then leave exactly one looking for work: the one that
        // ran a single job just before the burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool single = false;
        pool->post([&] {
            std::lock_guard lock(m);
            single = true;
            cv.notify_all();
        });
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return single; }));
        }
        for (int i = 0; i < 4; ++i)
            pool->post([&] {
                std::unique_lock lock(m);
                ++running;
                cv.notify_all();
                if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return running == 4; }))
                    ++together;
                ++finished;
                cv.notify_all();
            });
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished == 4; }));
        ASSERT_EQ(together, 4) << "round " << round;
    }
}

TEST(Platform, ReportsAtLeastOneProcessor) {
    EXPECT_GE(qm::platform::processorCount(), 1u);
}

} // namespace
