#pragma once

#include <QString>
#include <cstdint>
#include <optional>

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
};

// Writes the clip to path; fails the test (kit::Failure) when GStreamer cannot.
void writeTestClip(const QString& path, const ClipSpec& spec);

} // namespace kit
