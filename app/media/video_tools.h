#pragma once

#include "filters/video_effects.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class NativeChannels;

// A channel call that ran but left no usable result.
class MediaFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A prepared or composed video: the output's bytes, a JPEG of one frame, its length.
struct PreparedVideo {
    QByteArray bytes;
    QByteArray cover;
    int64_t durationMs = 0;
    QString file;
};

// The stretch of one file that a composed video uses.
struct ClipSpan {
    QString path;
    int64_t startMs = 0;
    int64_t endMs = 0;
};

// The video tools over the "tambrisol/video" channel. Channel failures pass to the caller
// unchanged. Outputs are "reel-<µs>.mp4" in the media scratch folder, which is cleared at start.
class DeviceVideoTools {
public:
    explicit DeviceVideoTools(NativeChannels& channels);
    DeviceVideoTools();

    NativeChannels& channels() const { return channels_; }

    // The file's length from "probe"; 0 when the answer has none.
    QCoro::Task<int64_t> durationMs(QString path);
    // The input made a bounded reel video.
    QCoro::Task<PreparedVideo> prepare(QString input);
    // Renders input with the effects into a new ".mp4" and returns its path. Fails with
    // MediaFormatError "no output" when the call leaves no (or an empty) output; the reserved
    // file is removed on every failure.
    QCoro::Task<QString> filter(QString inputPath, VideoEffects effects, int bitrate,
                                int shortSide);
    // The clips' stretches joined in order, at most 60 s, with the effects burnt in.
    QCoro::Task<PreparedVideo> compose(std::vector<ClipSpan> clips,
                                       std::optional<VideoEffects> effects);
    // JPEG bytes of the frame shown at ms, scaled to shortSide. Fails with MediaFormatError
    // "no frame" when nothing comes back, and with the channel's failure otherwise.
    QCoro::Task<QByteArray> frame(QString path, int64_t ms, int shortSide = 720);

private:
    QCoro::Task<PreparedVideo> probed(QString output, std::optional<QString> source);
    QString out() const;

    NativeChannels& channels_;
};

// Height and width from a JPEG's frame header, without decoding; none when there is none.
std::optional<std::pair<int, int>> jpegSize(const QByteArray& jpeg);
// Width / height of a JPEG picture; 0.5625 when it cannot be read or a side is 0.
double coverAspect(const QByteArray& jpeg);
