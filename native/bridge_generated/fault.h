#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm {

// An internal check that failed, or a failed random draw: never an expected outcome. It stops
// the operation with a failure text and poisons a device lock it unwinds through. It carries the
// call stack recorded where it was raised, so the stack reaches only the failure text of this
// fault, never a later one of the same thread after this fault was caught and turned into another
// failure.
class Fault : public std::runtime_error {
public:
    explicit Fault(const std::string& message, std::string stack = {});
    // "  at ..." lines, or empty when no hook recorded one.
    const std::string& stack() const { return *stack_; }

private:
    std::shared_ptr<const std::string> stack_; // shared: copying an exception must not throw
};

// Runs the installed fault hooks (which may record this thread's call stack), then throws Fault
// with that stack. Every fault of the library goes through here so the stack is taken where it
// happened.
[[noreturn]] void raiseFault(const std::string& message);

// Environment setting that turns call-stack recording on.
inline constexpr const char* kBacktraceSetting = "QUILLMOOR_MLS_BACKTRACE";

// The start-up operation: defines the setting as "1" when absent and puts one recording hook in
// front of the installed ones.
void initApp();

// Text of a failure-text reply: the message, or a placeholder, then the fault's stack if any.
std::string failureText(std::string_view message, std::string_view stack = {});

// Places where the fault-injecting build can arm a fault. Points 1..30 are inside the device
// lock of that operation.
namespace fault_point {
inline constexpr int32_t kKeyStoreWrite = 100;
inline constexpr int32_t kSealRandom = 200;
} // namespace fault_point

// True once for an armed point (only the fault-injecting build ever arms one).
bool takeArmedFault(int32_t point);

inline void checkFaultPoint(int32_t point) {
    if (takeArmedFault(point))
        raiseFault("injected fault at point " + std::to_string(point));
}

} // namespace qm
