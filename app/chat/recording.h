#pragma once

#include "platform/bytes.h"

#include <chrono>
#include <optional>

// A finished voice or video-note recording as the recorders hand it over.
struct Recording {
    Bytes bytes;
    std::chrono::milliseconds duration{0};
    std::optional<Bytes> waveform; // voice only, at most 64 values
};
