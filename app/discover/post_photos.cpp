/*
 * Turns photo files into size-bounded JPEGs and a cover for a post. The coroutine hands at most
 * ten paths to a Qt Concurrent worker, which reads, decodes and encodes them; the outcome comes
 * back as photos or an error message, and the message is thrown again as MediaFormatError in the
 * awaiting coroutine. A file that cannot be opened fails the whole post, while one that opens but
 * does not decode is skipped.
 */
#include "discover/post_photos.h"

#include "media/media_preparation.h"
#include "media/video_tools.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <string>

namespace {

constexpr int64_t kPhotoBudget = 3 * 1024 * 1024;
constexpr int64_t kCoverBudget = 1024 * 1024;

QImage decodeUpright(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Turns the pixels as the stored orientation says, so the long side measured later is the one
    // the viewer sees.
    reader.setAutoTransform(true);
    // A header that asks for more than this is refused before any pixel is allocated.
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    // A failed decode gives a null image, which the caller skips.
    return reader.read();
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QStringList firstPhotos(QStringList paths) {
    // Cut before any file is opened: an unreadable eleventh file cannot fail the post, but neither
    // does it replace an undecodable one among the first ten.
    if (paths.size() > kPostPhotoLimit)
        paths.resize(kPostPhotoLimit);
    return paths;
}

// Exceptions do not cross QtConcurrent as themselves, so the worker hands back the message.
struct PhotoOutcome {
    PreparedPhotos photos;
    // Empty means success; otherwise photos holds nothing.
    std::string error;
};

PhotoOutcome readAndPrepare(const QStringList& paths) {
    try {
        QList<QByteArray> items;
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw MediaFormatError("photo file could not be read");
            items << file.readAll();
        }
        return PhotoOutcome{preparePostPhotoBytes(items), {}};
    } catch (const MediaFormatError& e) {
        return PhotoOutcome{{}, e.what()};
    }
}

} // namespace

QByteArray postJpeg(const QImage& picture, int longSide, int64_t budget) {
    QImage image = picture;
    // With a longSide of 1600, 4000 × 3000 becomes 1600 × 1200, and 1200 × 900 stays as it is.
    if (std::max(image.width(), image.height()) > longSide)
        image = image.height() > image.width()
                    ? image.scaledToHeight(longSide, Qt::SmoothTransformation)
                    : image.scaledToWidth(longSide, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no alpha: transparent parts become white, not black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The temporary painter ends with this statement, so flat is no longer being painted on
        // when it is copied.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QByteArray jpeg;
    // Each try encodes the same image afresh, so losses do not add up; only the quality drops, not
    // the dimensions.
    for (int quality : {85, 75, 65, 50}) {
        jpeg = encodeJpeg(image, quality);
        if (jpeg.size() <= budget)
            break;
    }
    return jpeg;
}

PreparedPhotos preparePostPhotoBytes(const QList<QByteArray>& items) {
    PreparedPhotos out;
    for (const QByteArray& item : items) {
        const QImage image = decodeUpright(item);
        if (image.isNull())
            continue;
        out.jpegs << postJpeg(image, 1600, kPhotoBudget);
        // The size is 1 only right after the first readable photo, so skipped items before it do
        // not cost the cover.
        if (out.jpegs.size() == 1)
            out.cover = postJpeg(image, 720, kCoverBudget);
    }
    if (out.jpegs.isEmpty())
        throw MediaFormatError("no photo could be read");
    return out;
}

QCoro::Task<PreparedPhotos> preparePostPhotos(QStringList paths) {
    // The files are read on the worker too: ten large files would freeze the window.
    QFuture<PhotoOutcome> work = QtConcurrent::run(readAndPrepare, firstPhotos(paths));
    const PhotoOutcome outcome = co_await work;
    if (!outcome.error.empty())
        throw MediaFormatError(outcome.error);
    co_return outcome.photos;
}
