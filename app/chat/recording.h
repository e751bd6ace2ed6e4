#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// A finished voice or video-note recording as the recorders hand it over.
struct Recording {
    Bytes bytes;
    std::chrono::milliseconds duration{0};
    std::optional<Bytes> waveform; // voice only, at most 64 values
};

// What a recorder hands its screen: the take to send (the action says its own failures), the
// screen's close (the owner drops the recorder later, not inside the call) and one snack bar.
struct RecorderActions {
    std::function<QCoro::Task<void>(Recording)> send;
    std::function<void()> close;
    std::function<void(const QString&)> say;
};
