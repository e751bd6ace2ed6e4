/*
 * Interposes malloc, realloc and calloc on glibc and keeps the largest size requested while a flag
 * is set, so a test arms it, runs the code in question and gets the peak on disarming. Flag and
 * maximum are process-wide atomics, so requests from other threads count too. With a sanitizer or
 * another libc nothing is interposed and the result is zero.
 */
#include "backup_alloc_probe.h"

#include <atomic>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define BACKUP_PROBE_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BACKUP_PROBE_OFF 1
#endif

namespace {
std::atomic<bool> probeArmed{false};
std::atomic<std::size_t> probeLargest{0};

void noteRequest(std::size_t n) {
    if (!probeArmed.load(std::memory_order_relaxed))
        return;
    std::size_t seen = probeLargest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once a size at least as large is stored.
    while (n > seen && !probeLargest.compare_exchange_weak(seen, n)) {
    }
}
} // namespace

#if defined(__GLIBC__) && !defined(BACKUP_PROBE_OFF)
// Both QByteArray (malloc) and the standard containers (operator new, over malloc) pass here.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_calloc(std::size_t, std::size_t);

void* malloc(std::size_t n) {
    noteRequest(n);
    return __libc_malloc(n);
}
void* realloc(void* p, std::size_t n) {
    noteRequest(n);
    return __libc_realloc(p, n);
}
void* calloc(std::size_t count, std::size_t n) {
    noteRequest(count * n);
    return __libc_calloc(count, n);
}
}
#define BACKUP_PROBE_ON 1
#endif

namespace backuptest {

bool allocProbeAvailable() {
#ifdef BACKUP_PROBE_ON
    return true;
#else
    return false;
#endif
}

void armAllocProbe() {
    probeLargest = 0;
    probeArmed = true;
}

std::size_t disarmAllocProbe() {
    probeArmed = false;
    return probeLargest.load();
}

} // namespace backuptest
