#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QString>
#include <cstdint>
#include <optional>

class DeviceVideoTools;
class NativeChannels;
struct VideoEffects;

enum class SendQuality { standard, hd, original };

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

QCoro::Task<Prepared> preparePhoto(QString path, QString name, QString mime, SendQuality quality);
QCoro::Task<Prepared> prepareVideo(QString path, QString name, QString mime, SendQuality quality,
                                   std::optional<VideoEffects> effects, DeviceVideoTools& tools);

// Asks the platform to save a copy of file under name; fails with ChannelMissing without a
// handler. None as an answer counts as false.
QCoro::Task<bool> saveCopy(QString file, QString name, NativeChannels& channels);
QCoro::Task<bool> saveCopy(QString file, QString name);
