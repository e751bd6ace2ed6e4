#pragma once

#include <atomic>

// Whether the app's text direction is right to left, written by the app root on every build
// (LocaleScope::applyToApplication). The chat engine reads it when it isolates names.
// False until the first build.
extern std::atomic<bool> appTextRtl;
