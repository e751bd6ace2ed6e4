#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kit {

// A generated MP4 (H.264 and AAC, as the app's pipeline writes them) of a test pattern.
struct ClipSpec {
    int64_t ms = 1000;
    int width = 360;
    int height = 640;
    int fps = 30;
    QString pattern = QStringLiteral("red"); // a videotestsrc pattern name
    // A sine tone of that many Hz; 0 writes a silent track, none writes no sound track at all.
    std::optional<int> toneHz = 0;
    // The tone's loudness grows evenly from a whisper to near full scale (sound-only files).
    bool rising = false;
};

// Writes the clip to path; fails the test (kit::Failure) when GStreamer cannot.
void writeTestClip(const QString& path, const ClipSpec& spec);

// The sound of a clip alone, as a voice recording is made: AAC-LC in MPEG-4, 44.1 kHz mono at
// 32 kbit/s (the size, rate and pattern are not used; no tone is silence). Gives the 16-bit
// samples it encoded, so a fake microphone's levels can come from the same sound.
std::vector<int16_t> writeTestAudio(const QString& path, const ClipSpec& spec);

} // namespace kit
