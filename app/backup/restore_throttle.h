#pragma once

#include "platform/time.h"

#include <chrono>
#include <optional>
#include <stdexcept>

// Wrong keys on restore: the first four cost nothing; from the fifth on, each attempt waits 60 s
// after the previous wrong one. Kept in memory only.
class RestoreThrottle {
public:
    static constexpr int kFree = 5;
    static constexpr std::chrono::seconds kWait{60};

    void failed(Time now);
    void reset();
    std::chrono::microseconds waitLeft(Time now) const;
    int failures() const { return failures_; }

private:
    int failures_ = 0;
    std::optional<Time> last_;
};

// A restore tried before the throttle's wait was over.
class RestoreWait : public std::runtime_error {
public:
    explicit RestoreWait(std::chrono::microseconds left)
        : std::runtime_error("RestoreWait")
        , left_(left) {}
    std::chrono::microseconds left() const { return left_; }

private:
    std::chrono::microseconds left_;
};

// A backup of another account (or of none) that this engine will not import.
class OtherAccountBackup : public std::runtime_error {
public:
    OtherAccountBackup()
        : std::runtime_error("OtherAccountBackup") {}
};

struct RestoreResult {
    int messages = 0;
};
