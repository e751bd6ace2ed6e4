#pragma once

#include "kit/await.h"

#include <chrono>

// Lets queued work and short fake delays run, for a check that something did not happen.
inline void idle(int ms = 20) {
    kit::eventually([] { return false; }, std::chrono::milliseconds(ms));
}
