#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class NativeChannels;
struct FilterEdits;

// What video preparation tests to decide whether any effect is present.
struct VideoEffects {
    std::optional<QByteArray> lut;
    std::optional<std::vector<double>> matrix;
    double smooth = 0;
    std::optional<QByteArray> overlay;
    std::optional<std::vector<double>> face;

    bool any() const { return lut || matrix || smooth > 0 || overlay || face; }
};

// The effects a video gets for these edits at that aspect; none when nothing would change.
std::optional<VideoEffects> videoEffectsFor(const FilterEdits& edits, double aspect);

// A channel call that ran but left no usable result.
class MediaFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The video tools over the "tambrisol/video" channel.
class DeviceVideoTools {
public:
    explicit DeviceVideoTools(NativeChannels& channels);
    DeviceVideoTools();

    NativeChannels& channels() const { return channels_; }

    // Renders input with the effects into a new private temporary ".mp4" and returns its path.
    // Fails with the channel's failure, or MediaFormatError "no output" when the call leaves no
    // (or an empty) output; the reserved file is removed on every failure.
    QCoro::Task<QString> filter(QString inputPath, VideoEffects effects, int bitrate,
                                int shortSide);

    // JPEG bytes of the frame shown at ms, scaled to shortSide. Fails with MediaFormatError
    // "no frame" when nothing comes back, and with the channel's failure otherwise.
    QCoro::Task<QByteArray> frame(QString path, int64_t ms, int shortSide = 720);

private:
    NativeChannels& channels_;
};

// Width / height of a JPEG picture; 0.5625 when it cannot be read.
double coverAspect(const QByteArray& jpeg);
