#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// One voice take from the default input, straight through GStreamer: AAC-LC in MPEG-4 at
// 44.1 kHz mono and 32 kbit/s. Qt 6.4's recorder on GStreamer keeps the input's channels and
// encodes at 128 kbit/s whatever it is asked, and starts its file late. The same pipeline hands
// out the raw samples, so the levels need no second reader of the device. No GStreamer type
// appears here.
class VoiceCapture {
public:
    using Samples = std::function<void(std::span<const int16_t>)>;

    // Starts at once; throws std::runtime_error when the pipeline cannot be made or played.
    VoiceCapture(const QString& path, Samples samples);
    // Stops without finishing the file.
    ~VoiceCapture();
    VoiceCapture(const VoiceCapture&) = delete;
    VoiceCapture& operator=(const VoiceCapture&) = delete;

    // Hands the samples that arrived since the last call to the callback, on the caller's thread.
    void drain();
    // Asks the file to be finished; ended() then says how it went.
    void finish();
    // None while running or finishing; true once the file is complete, false after an error.
    std::optional<bool> ended();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
