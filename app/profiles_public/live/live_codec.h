#pragma once

// The live room's media on GStreamer: VP8 and Opus out of the host's camera and microphone, and
// back into pictures and sound for a viewer. No GStreamer type appears here; only
// live_codec.cpp includes its headers.
#include "calls/room/room_client.h"

#include <QByteArray>
#include <QVideoFrame>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class QObject;

namespace livecodec {

// A pipeline could not be made or started: GStreamer or one of its elements is missing.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EncodedFrame {
    char kind = 'V'; // 'V' or 'A'
    bool key = false;
    int64_t ptsUs = 0;
    QByteArray payload;
};

// Encodes on GStreamer's threads; every frame reaches `out` on `receiver`'s thread, and none
// does once the receiver is gone.
class Encoder {
public:
    Encoder(CaptureSettings camera, QObject* receiver, std::function<void(EncodedFrame)> out);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void startVideo();
    void startAudio();
    // A camera frame in any of its mapped formats; frames above the rate are skipped.
    void pushVideo(const QVideoFrame& frame);
    // 48 kHz mono signed 16-bit samples.
    void pushAudio(const QByteArray& samples);
    void forceKeyFrame();

private:
    struct Parts;
    std::unique_ptr<Parts> d_;
};

// Decodes a host's frames; every I420 picture reaches `frames` on `receiver`'s thread.
class Decoder {
public:
    // playSound false sends the sound to a silent sink.
    Decoder(bool playSound, QObject* receiver, std::function<void(const QVideoFrame&)> frames);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void pushVideo(const QByteArray& payload, int64_t ptsUs);
    void pushAudio(const QByteArray& payload, int64_t ptsUs);

private:
    struct Parts;
    std::unique_ptr<Parts> d_;
};

// One I420 picture of these planes as a video frame; the bench measures this step.
QVideoFrame i420Frame(int width, int height, const uint8_t* const planes[3], const int strides[3]);

} // namespace livecodec
