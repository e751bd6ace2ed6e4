#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

class NativeChannels;

// What video preparation tests to decide whether any effect is present.
struct VideoEffects {
    std::optional<QByteArray> lut;
    std::optional<std::vector<double>> matrix;
    double smooth = 0;
    std::optional<QByteArray> overlay;
    std::optional<std::vector<double>> face;

    bool any() const { return lut || matrix || smooth > 0 || overlay || face; }
};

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

private:
    NativeChannels& channels_;
};
