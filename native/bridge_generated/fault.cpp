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

// One installed hook; hooks are never removed, so the chain is never freed.
struct Hook {
    const Hook* previous;
};

std::atomic<const Hook*> newestHook{nullptr};

// The setting as the latest start-up read it. A fault never reads the environment itself: a
// worker's getenv would race any setenv of the program.
std::atomic<bool> recording{false};

std::string recordStack() {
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
    return out;
}

void defaultReport(const std::string& message) {
    std::string line = "quillmoor_mls: fault: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The stack the installed hooks record (each the same one), empty when none is installed or the
// setting is off.
std::string runHooks(const Hook* hook, const std::string& message) {
    std::string stack;
    if (hook != nullptr && recording.load(std::memory_order_relaxed))
        stack = recordStack();
    defaultReport(message);
    return stack;
}

} // namespace

Fault::Fault(const std::string& message, std::string stack)
    : std::runtime_error(message)
    , stack_(std::make_shared<const std::string>(std::move(stack))) {}

void raiseFault(const std::string& message) {
    throw Fault(message, runHooks(newestHook.load(std::memory_order_acquire), message));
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

std::string failureText(std::string_view message, std::string_view stack) {
    std::string text = message.empty() ? std::string(kPlaceholder) : std::string(message);
    if (!stack.empty()) {
        text += '\n';
        text += stack;
    }
    return text;
}

} // namespace qm
