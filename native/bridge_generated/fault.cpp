#include "bridge_generated/fault.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <memory>
#include <mutex>

namespace qm {

namespace {

constexpr int kMaxFrames = 64;
constexpr const char* kPlaceholder = "unexpected fault";

thread_local std::string recordedStack;

// One installed hook; hooks are never removed, so the chain is never freed.
struct Hook {
    const Hook* previous;
};

std::atomic<const Hook*> newestHook{nullptr};

// The setting as the latest start-up read it. A fault never reads the environment itself: a
// worker's getenv would race any setenv of the program.
std::atomic<bool> recording{false};

void recordStack() {
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    char** symbols = backtrace_symbols(frames, n);
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (!out.empty())
            out += '\n';
        out += "  at ";
        out += symbols ? symbols[i] : "?";
    }
    std::free(symbols);
    recordedStack = std::move(out);
}

void defaultReport(const std::string& message) {
    std::string line = "quillmoor_mls: fault: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void runHooks(const Hook* hook, const std::string& message) {
    for (; hook != nullptr; hook = hook->previous)
        if (recording.load(std::memory_order_relaxed))
            recordStack();
    defaultReport(message);
}

} // namespace

void raiseFault(const std::string& message) {
    runHooks(newestHook.load(std::memory_order_acquire), message);
    throw Fault(message);
}

void initApp() {
    static std::mutex installing;
    std::lock_guard lock(installing);
    setenv(kBacktraceSetting, "1", 0);
    const char* v = std::getenv(kBacktraceSetting);
    recording.store(v != nullptr && std::strcmp(v, "0") != 0, std::memory_order_relaxed);
    // Leaked on purpose: a hook may run on any thread until the process ends.
    auto* hook = new Hook{newestHook.load(std::memory_order_relaxed)};
    newestHook.store(hook, std::memory_order_release);
}

std::string takeRecordedStack() {
    std::string out = std::move(recordedStack);
    recordedStack.clear();
    return out;
}

std::string failureText(std::string_view message) {
    std::string text = message.empty() ? std::string(kPlaceholder) : std::string(message);
    const std::string stack = takeRecordedStack();
    if (!stack.empty()) {
        text += '\n';
        text += stack;
    }
    return text;
}

} // namespace qm
