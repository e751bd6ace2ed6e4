#pragma once

#include <cstddef>

// The largest single heap request made while armed, for tests that a hostile length never turns
// into an allocation. Works where malloc can be interposed (glibc without a sanitizer).
namespace backuptest {

bool allocProbeAvailable();
void armAllocProbe();
// Disarms and returns the largest request seen since arming.
std::size_t disarmAllocProbe();

} // namespace backuptest
