#pragma once

// The GStreamer side of the video pipeline: decoding to RGBA or I420 frames and 48 kHz stereo
// samples, and encoding them to an MP4. No GStreamer type appears here, so only gst_media.cpp
// includes GStreamer headers.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace videopipe {

// A failure with one of the channel's codes; the message names no user path.
class JobError : public std::runtime_error {
public:
    JobError(QString code, const char* what)
        : std::runtime_error(what)
        , code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

using Deadline = std::chrono::steady_clock::time_point;

constexpr int kFps = 30;
constexpr int kRate = 48000;
constexpr int kSamplesPerFrame = kRate / kFps; // stereo frames of audio per video frame

// Set when the app quits: every running job ends at its next wait, removing its part file.
std::atomic<bool>& stopping();

// gst_init_check once; false when GStreamer cannot start.
bool startGst();
// The elements among names that this machine lacks.
QStringList missingElements(const QStringList& names);

struct MediaInfo {
    int64_t durationMs = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    bool turned = false; // the picture's orientation tag asks for a turn or a flip
};

// Throws JobError "unreadable" for a file GStreamer cannot take apart.
MediaInfo discover(const QString& path, Deadline deadline);

// What a job's frames are held as: RGBA for the effects stage and still pictures, else the
// decoder's own I420 buffers, which go to the encoder without a colour round trip.
enum class Pixels { rgba, i420 };

// A decoded picture: the decoder's buffer itself, in the default layout of its format and size,
// so it reaches the encoder without a copy.
struct Frame {
    std::shared_ptr<void> buffer;
    QSize size;
    int64_t ptsUs = 0;
};

// An RGBA frame's pixels as an image over the buffer's own bytes, valid while this lives. The
// image must not be written; a write would detach it into a copy of its own.
class PictureView {
public:
    explicit PictureView(const Frame& frame);
    ~PictureView();
    PictureView(const PictureView&) = delete;
    PictureView& operator=(const PictureView&) = delete;
    const QImage& image() const { return image_; }

private:
    struct Map;
    std::unique_ptr<Map> map_;
    QImage image_;
};

// Write access to an RGBA frame's pixels in place, valid while this lives. A buffer that someone
// else holds too is copied first, so the others never see the change.
class PictureEdit {
public:
    explicit PictureEdit(Frame& frame);
    ~PictureEdit();
    PictureEdit(const PictureEdit&) = delete;
    PictureEdit& operator=(const PictureEdit&) = delete;
    // Over the mapped bytes; painting on it or writing its bits changes the frame.
    QImage& image() { return image_; }

private:
    struct Map;
    std::unique_ptr<Map> map_;
    QImage image_;
};

// A new RGBA frame of that size; its pixels are not set.
Frame newRgbaFrame(QSize size, int64_t ptsUs);

// The I420 frame scaled into `size`, centred on black; the frame itself when it fits already.
Frame fittedI420(const Frame& frame, QSize size);

// How a reader decodes: a still picture needs a handful of frames, a stream all of them.
enum class Reading { stills, stream };

// Upright frames of one file, from an accurate seek on.
class FrameReader {
public:
    FrameReader(const QString& path, const MediaInfo& info, int64_t startMs, Deadline deadline,
                Pixels pixels = Pixels::rgba, Reading reading = Reading::stills);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    using Frame = videopipe::Frame;
    // The next frame, none at the end.
    std::optional<Frame> next();
    // The frame shown at the seek position (the preroll), none when there is none.
    std::optional<Frame> preroll();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Interleaved signed 16-bit stereo samples at 48 kHz of [startMs, endMs), silence where the
// file has none. Exactly frames * 2 values.
QByteArray readAudio(const QString& path, int64_t startMs, int64_t frames, Deadline deadline);

struct EncodeSettings {
    int width = 0;
    int height = 0;
    int bitrate = 2500000;
    QString faststartFile;
    Pixels pixels = Pixels::rgba;
};

// An MP4 writer: H.264 at 30 fps and AAC-LC 128 kbit/s 48 kHz stereo, header first.
class Mp4Writer {
public:
    Mp4Writer(const QString& path, const EncodeSettings& settings, Deadline deadline);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // One frame of the output size in the writer's pixels, and its kSamplesPerFrame stereo
    // samples.
    void push(const Frame& frame, const QByteArray& samples);
    // Ends both streams and waits for the file to be complete.
    void finish();
    int64_t frames() const { return frames_; }

private:
    struct State;
    std::unique_ptr<State> s_;
    int64_t frames_ = 0;
};

} // namespace videopipe
