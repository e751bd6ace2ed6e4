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

// What GStreamer's discoverer reads from a file's first sound stream.
struct AudioProbe {
    QString container;   // e.g. "video/quicktime" (MPEG-4)
    QString codec;       // the stream's caps name, e.g. "audio/mpeg"
    int mpegVersion = 0; // 4 for AAC
    QString profile;     // "lc" for AAC-LC
    int rate = 0;
    int channels = 0;
    int64_t bitrate = 0; // bits per second, as the stream says or as its length gives
    int64_t ms = 0;
};
// None when the file has no sound stream or cannot be read.
std::optional<AudioProbe> probeAudio(const QString& path);

} // namespace kit
