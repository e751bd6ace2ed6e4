#include "bridge_generated/pool.h"

#include <thread>

namespace qm {

WorkerPool::WorkerPool(unsigned threads)
    : threads_(threads) {
    for (unsigned i = 0; i < threads; ++i)
        std::thread([this] { run(); }).detach();
}

void WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        queued_.fetch_add(1);
    }
    ready_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_.fetch_sub(1);
        }
        // Jobs catch everything themselves; nothing may end a pool thread.
        try {
            job();
        } catch (...) {
        }
    }
}

} // namespace qm
