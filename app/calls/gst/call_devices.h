#pragma once

// The devices a call captures from and plays to: microphones, cameras, the screen and audio
// outputs, found through GStreamer's device monitor. Where a kind has no device and the test
// harness runs (or the stack was made with test sources), generated sources stand in. Safe to
// use from GStreamer's threads too: the devices are looked up once and then only read.
#include <QString>
#include <QStringList>
#include <mutex>

typedef struct _GstElement GstElement;

namespace calls::gst {

class CallDevices {
public:
    enum class Kind { microphone, camera, screen };

    // With testSources the machine's devices are never opened.
    explicit CallDevices(bool testSources);
    ~CallDevices();
    CallDevices(const CallDevices&) = delete;
    CallDevices& operator=(const CallDevices&) = delete;

    bool testSources() const { return testSources_; }
    // A new source element for the kind (floating reference), or null when there is none.
    // Cameras are numbered from the one facing the user.
    GstElement* source(Kind kind, int camera = 0);
    int cameraCount();
    // Whether the screen may be captured: an X11 display is present (always with test sources).
    bool screenAllowed() const;
    // The route ids of the outputs: "bluetooth", "wired-headset", "speaker".
    QStringList outputIds();
    // A new sink for the output id; a counting sink that discards when there is none.
    GstElement* output(const QString& id);

private:
    struct Found;
    Found& found();

    bool testSources_;
    std::mutex mutex_;
    Found* found_ = nullptr;
};

} // namespace calls::gst
