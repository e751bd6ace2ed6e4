/*
 * Turns a picked photo or video into what is sent: the file as it stands, or a smaller re-encoded
 * copy in a private temporary file. A conversion reserves an empty target, lets a pool thread or
 * the platform's video channel fill it, and keeps the result only when it is non-empty and smaller
 * than the source. Otherwise the target is removed and the source goes out. Video effects are the
 * exception, as their rendering is sent whatever its size.
 */
#include "media/media_preparation.h"

#include "media/private_temp.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace {

// The largest decoded picture a reader may allocate: a 8192 x 8192 RGBA frame.

struct PhotoLimits {
    int longEdge;
    int jpegQuality;
};

// Everything but standard gets the hd limits; preparePhoto returns before asking for original. A
// 4000 x 3000 photo sent as standard becomes 1600 x 1200 at quality 80.
PhotoLimits photoLimits(SendQuality quality) {
    return quality == SendQuality::standard ? PhotoLimits{1600, 80} : PhotoLimits{4096, 90};
}

struct VideoLimits {
    int shortSide;
    int bitrate;
};

// Original quality only reaches here when effects force a rendering, which then runs as hd.
VideoLimits videoLimits(SendQuality quality) {
    return quality == SendQuality::standard ? VideoLimits{720, 2500000}
                                            : VideoLimits{1080, 6000000};
}

// The -1 for a missing file makes the callers' comparisons fail: a missing output is not above 0,
// and no output is smaller than a missing source.
qint64 fileSize(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

// temporary is false, so the caller does not delete the user's own file after sending.
Prepared unchanged(const QString& path, const QString& name, const QString& mime) {
    return Prepared{path, name, mime, false};
}

} // namespace

QString fileExt(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString fileStem(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool isPhotoName(const QString& name) {
    static const QStringList kinds{"jpg", "jpeg", "png", "webp", "bmp"};
    return kinds.contains(fileExt(name));
}

bool isVideoName(const QString& name) {
    static const QStringList kinds{"mp4", "mov", "m4v", "3gp", "mkv", "webm"};
    return kinds.contains(fileExt(name));
}

QString limitLabel(int64_t bytes) {
    constexpr int64_t kMiB = 1048576;
    constexpr int64_t kGiB = 1073741824;
    // Below 1 GiB the label rounds to whole MB. From there whole multiples drop the decimal:
    // 2147483648 gives "2 GB" and 1610612736 gives "1.5 GB".
    if (bytes < kGiB)
        return QString::number(std::llround(double(bytes) / double(kMiB))) + QStringLiteral(" MB");
    if (bytes % kGiB == 0)
        return QString::number(bytes / kGiB) + QStringLiteral(" GB");
    return QString::number(double(bytes) / double(kGiB), 'f', 1) + QStringLiteral(" GB");
}

RgbaPicture shrinkRgba(RgbaPicture picture, int longEdge) {
    const int larger = std::max(picture.width, picture.height);
    if (longEdge >= larger)
        return picture;
    const double scale = double(longEdge) / double(larger);
    // The lower bound of 1 keeps a thin picture from vanishing: 5000 x 1 at longEdge 100 has scale
    // 0.02, so the height rounds to 0 and is raised to 1.
    const int width = std::clamp(int(std::lround(picture.width * scale)), 1, longEdge);
    const int height = std::clamp(int(std::lround(picture.height * scale)), 1, longEdge);
    RgbaPicture out{width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized)};
    const auto* src = reinterpret_cast<const uchar*>(picture.rgba.constData());
    auto* dst = reinterpret_cast<uchar*>(out.rgba.data());
    for (int i = 0; i < height; ++i) {
        // Takes the source row under the centre of the target row: at scale 0.4, row 0 reads
        // floor(0.5 / 0.4) = 1. The min matters where the height was raised to 1: in the 5000 x 1
        // case floor(0.5 / 0.02) = 25 must become 0.
        const int row = std::min(int(std::floor((i + 0.5) / scale)), picture.height - 1);
        for (int j = 0; j < width; ++j) {
            const int col = std::min(int(std::floor((j + 0.5) / scale)), picture.width - 1);
            const uchar* s = src + (qsizetype(row) * picture.width + col) * 4;
            uchar* d = dst + (qsizetype(i) * width + j) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
    return out;
}

bool shrinkPhoto(ShrinkJob job) {
    QImageReader reader(job.source);
    // Has to be set before read, so that the size test below sees the upright width and height.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    if (std::max(image.width(), image.height()) > job.longEdge)
        image = image.height() > image.width()
                    ? image.scaledToHeight(job.longEdge, Qt::SmoothTransformation)
                    : image.scaledToWidth(job.longEdge, Qt::SmoothTransformation);
    // JPEG has no alpha: flatten onto white rather than let transparent pixels turn black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // Premultiplied colours already carry their alpha, so white only has to fill the rest: red
        // 64 at alpha 128 gives 64 + 255 - 128 = 191. A channel does not exceed its alpha in this
        // format, so the sum stays within 255.
        QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(flat.scanLine(y));
            const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const int a = qAlpha(s[x]);
                d[x] = qRgb(qRed(s[x]) + 255 - a, qGreen(s[x]) + 255 - a, qBlue(s[x]) + 255 - a);
            }
        }
        image = flat;
    }
    QImageWriter writer(job.target, "jpeg");
    writer.setQuality(job.quality);
    return writer.write(image);
}

QCoro::Task<Prepared> preparePhoto(QString path, QString name, QString mime, SendQuality quality) {
    if (quality == SendQuality::original)
        co_return unchanged(path, name, mime);
    const std::optional<QString> folder = privateTempFolder();
    if (!folder)
        co_return unchanged(path, name, mime);
    const std::optional<QString> target = reserveTempFile(*folder, QStringLiteral("jpg"));
    if (!target)
        co_return unchanged(path, name, mime);
    const PhotoLimits limits = photoLimits(quality);
    // A named job: GCC 12 mishandles aggregate temporaries inside a co_await expression.
    const ShrinkJob job{path, *target, limits.longEdge, limits.jpegQuality};
    // Decoding and encoding run on the global thread pool with a copy of the job; the coroutine
    // resumes once the result is there.
    QFuture<bool> shrinking = QtConcurrent::run(shrinkPhoto, job);
    const bool ok = co_await shrinking;
    const qint64 written = fileSize(*target);
    // A photo that is already well compressed can grow when encoded again, say from 300 KB to 350
    // KB; the source is then sent instead.
    if (ok && written > 0 && written < fileSize(path))
        co_return Prepared{*target, fileStem(name) + QStringLiteral(".jpg"),
                           QStringLiteral("image/jpeg"), true};
    QFile::remove(*target);
    co_return unchanged(path, name, mime);
}

QCoro::Task<Prepared> prepareVideo(QString path, QString name, QString mime, SendQuality quality,
                                   std::optional<VideoEffects> effects, DeviceVideoTools& tools) {
    const bool withEffects = effects && effects->any();
    // Effects come before the quality test, so original is rendered too. Falling back to the
    // source would drop the edits, so the output's size is not compared, and an exception from
    // filter reaches the caller.
    if (withEffects) {
        const VideoLimits limits = videoLimits(quality);
        const QString output =
            co_await tools.filter(path, *effects, limits.bitrate, limits.shortSide);
        co_return Prepared{output, fileStem(name) + QStringLiteral(".mp4"),
                           QStringLiteral("video/mp4"), true};
    }
    if (quality == SendQuality::original)
        co_return unchanged(path, name, mime);
    const std::optional<QString> folder = privateTempFolder();
    if (!folder)
        co_return unchanged(path, name, mime);
    const std::optional<QString> target = reserveTempFile(*folder, QStringLiteral("mp4"));
    if (!target)
        co_return unchanged(path, name, mime);
    const VideoLimits limits = videoLimits(quality);
    // Built before the call: GCC 12 cannot keep an initializer list alive across a co_await.
    ChannelMap args;
    args.set(QStringLiteral("input"), path);
    args.set(QStringLiteral("output"), *target);
    args.set(QStringLiteral("short"), limits.shortSide);
    args.set(QStringLiteral("maxMs"), 0);
    args.set(QStringLiteral("bitrate"), limits.bitrate);
    bool called = true;
    try {
        co_await tools.channels().invoke(QStringLiteral("tambrisol/video"),
                                         QStringLiteral("prepare"), std::move(args));
    } catch (const ChannelFailure&) {
        // Leads to the same cleanup as an empty or larger output: the reserved file is removed and
        // the source is sent.
        called = false;
    }
    const qint64 written = fileSize(*target);
    // The output was reserved as an empty file, so only a non-empty one counts as output.
    if (called && written > 0 && written < fileSize(path))
        co_return Prepared{*target, fileStem(name) + QStringLiteral(".mp4"),
                           QStringLiteral("video/mp4"), true};
    QFile::remove(*target);
    co_return unchanged(path, name, mime);
}

QCoro::Task<bool> saveCopy(QString file, QString name, NativeChannels& channels) {
    ChannelMap args;
    args.set(QStringLiteral("path"), file);
    args.set(QStringLiteral("name"), name);
    const ChannelValue answer = co_await channels.invoke(
        QStringLiteral("tambrisol/files"), QStringLiteral("saveCopy"), std::move(args));
    const bool* saved = answer.get<bool>();
    co_return saved&&* saved;
}

// Not a coroutine itself: it hands on the task of the overload above, whose by-value parameters
// keep the moved strings alive.
QCoro::Task<bool> saveCopy(QString file, QString name) {
    return saveCopy(std::move(file), std::move(name), NativeChannels::instance());
}
