#include "bridge_generated/pool.h"

#include <thread>

namespace qm {

namespace {

// How long an idle thread keeps looking before it sleeps: a call that follows shortly after
// another is picked up without a wake-up of a sleeping thread.
constexpr int kSpinRounds = 4000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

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
    // Each thread still looking takes one queued job without a wake-up; only jobs beyond them
    // wake a sleeper. A thread that stops looking checks the queue under the lock before it
    // sleeps, and a sleeper counted itself under the lock, so no job is left waiting.
    if (sleepers_.load() > 0 && queued_.load() > spinning_.load())
        ready_.notify_one();
}

bool WorkerPool::take(std::function<void()>& job) {
    std::lock_guard lock(mutex_);
    if (jobs_.empty())
        return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    queued_.fetch_sub(1);
    // Stop counting as a looking thread under the same lock: a post that follows must not
    // count on this thread for its job while it runs this one, or that job waits unserved.
    spinning_.fetch_sub(1);
    return true;
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        bool got = false;
        spinning_.fetch_add(1);
        for (int i = 0; i < kSpinRounds && !got; ++i) {
            if (queued_.load(std::memory_order_relaxed) > 0)
                got = take(job);
            else
                relax();
        }
        if (!got) {
            spinning_.fetch_sub(1);
            std::unique_lock lock(mutex_);
            sleepers_.fetch_add(1);
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            sleepers_.fetch_sub(1);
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
