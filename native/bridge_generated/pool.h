#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace qm {

// First in, first out, unbounded. Threads are detached and the pool is never destroyed, so
// process exit never waits for a running job.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);
    int64_t queued() const { return queued_.load(); }
    unsigned threads() const { return threads_; }

private:
    void run();
    bool take(std::function<void()>& job);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<int64_t> queued_{0};
    std::atomic<int32_t> sleepers_{0};
    std::atomic<int32_t> spinning_{0};
    unsigned threads_;
};

} // namespace qm
