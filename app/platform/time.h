#pragma once

#include <cstdint>

// An instant in microseconds since the Unix epoch, and whether it is meant as UTC or local time.
// QDateTime keeps milliseconds only, and records compare microseconds and the UTC flag.
struct Time {
    int64_t micros = 0;
    bool isUtc = true;

    friend bool operator==(const Time&, const Time&) = default;
};
