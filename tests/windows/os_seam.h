#pragma once

#include "os_calls.h"

// Puts the real system calls back when a test that swapped some of them ends.
class OsSeam {
public:
    OsSeam()
        : saved_(osCalls()) {}
    ~OsSeam() { osCalls() = saved_; }
    OsSeam(const OsSeam&) = delete;
    OsSeam& operator=(const OsSeam&) = delete;

private:
    OsCalls saved_;
};

// Handles every message waiting for this thread; false when WM_QUIT was among them, with its code.
bool drainMessages(WPARAM* quitCode = nullptr);
