#pragma once

#include "filters/filter_edits.h"
#include "filters/pixel_filters.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class ChannelFaceDetector;
class DeviceVideoTools;
class NativeChannels;
struct VideoEffects;

enum class SendQuality { standard, hd, original };

// The most an image reader may allocate for one picture: a hostile header cannot exhaust memory.
constexpr int kImageAllocationLimitMiB = 256;

// What is actually sent after preparation. A temporary path is the caller's to delete after
// sending, successful or not.
struct Prepared {
    QString path;
    QString name;
    QString mime;
    bool temporary = false;
    friend bool operator==(const Prepared&, const Prepared&) = default;
};

// Text after the last "." in lower case (empty without one); text before it (all without one).
QString fileExt(const QString& name);
QString fileStem(const QString& name);
bool isPhotoName(const QString& name);
bool isVideoName(const QString& name);

// "100 MB", "2 GB", "1.5 GB".
QString limitLabel(int64_t bytes);

struct RgbaPicture {
    int width = 0;
    int height = 0;
    QByteArray rgba; // width * height * 4, straight alpha
};

// Nearest-neighbour copy whose longer side is at most longEdge, alpha set opaque.
RgbaPicture shrinkRgba(RgbaPicture picture, int longEdge);

struct ShrinkJob {
    QString source;
    QString target;
    int longEdge = 0;
    int quality = 0;
};

// Decodes (orientation applied), shrinks with averaging when too large and writes a JPEG.
// False when the source cannot be decoded or the target cannot be written.
bool shrinkPhoto(ShrinkJob job);

// Decodes with orientation applied, shrinks with averaging when the longer side exceeds
// longEdge, and gives 8-bit RGBA with opaque alpha. Throws MediaFormatError "unreadable photo".
RgbaPicture decodeForEdit(QString path, int longEdge);

struct RenderJob {
    RgbaPicture picture;
    PixelFilters filters;
    QString target;
    int quality = 0;
};

// Runs the pixel filters in place and writes the result as a JPEG; false when it cannot be
// written.
bool renderEditedPhoto(RenderJob job);

// The pipeline's inputs for these edits: the table only with a look at a strength above 0, the
// colour matrix only for a real adjustment, the eye and slim amounts scaled for the warp.
PixelFilters pixelFiltersFor(const FilterEdits& edits, std::optional<Lut> lut,
                             std::optional<QByteArray> overlay,
                             std::optional<std::vector<double>> warps);

QCoro::Task<Prepared> preparePhoto(QString path, QString name, QString mime, SendQuality quality);
// Always a private temporary JPEG, even when larger than the picked file. Fails with
// MediaFormatError "unreadable photo", or when no private temporary file can be made.
QCoro::Task<Prepared> prepareEditedPhoto(QString path, QString name, SendQuality quality,
                                         FilterEdits edits, ChannelFaceDetector& detector);
QCoro::Task<Prepared> prepareEditedPhoto(QString path, QString name, SendQuality quality,
                                         FilterEdits edits);
QCoro::Task<Prepared> prepareVideo(QString path, QString name, QString mime, SendQuality quality,
                                   std::optional<VideoEffects> effects, DeviceVideoTools& tools);

// Asks the platform to save a copy of file under name; fails with ChannelMissing without a
// handler. None as an answer counts as false.
QCoro::Task<bool> saveCopy(QString file, QString name, NativeChannels& channels);
QCoro::Task<bool> saveCopy(QString file, QString name);
