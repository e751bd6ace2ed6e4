/*
 * Checks that a pool with one thread keeps the order of its jobs and outlives a job that throws,
 * and that the platform reports a processor. Results pass from the jobs to the test under a mutex,
 * and each wait ends after 30 seconds so that a stuck pool fails instead of hanging.
 */
#include "bridge_generated/platform.h"
#include "bridge_generated/pool.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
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
    // A timeout must stop the test here, as the loop below indexes all 100 entries.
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
    // With a single thread, this job can run only if that thread survived the exception before it.
    pool->post([&] {
        std::lock_guard lock(m);
        ran = true;
        done.notify_all();
    });
    std::unique_lock lock(m);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
}

TEST(Platform, ReportsAtLeastOneProcessor) {
    EXPECT_GE(qm::platform::processorCount(), 1u);
}

} // namespace
