/*
 * Turns picture bytes into a small square JPEG: decode, crop, shrink, strip the metadata, then
 * lower the quality until the result fits.
 */
#include "profile/photo.h"

#include "profile/profile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

std::optional<Bytes> preparePhoto(Bytes bytes) {
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Turns the picture upright by its orientation tag now, because the tag is lost with the
    // metadata.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // An 800 x 600 picture gives side 600 and a cut starting at (100, 0); a side below 256 is not
    // enlarged.
    const int side = std::min(image.width(), image.height());
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side > 256)
        image = image.scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGB32);
    // A picture made from the bare pixels carries no text keys, so the writer has no comment to
    // write, and it adds no EXIF of its own.
    image = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                   image.format())
                .copy();
    // The first quality that fits wins: with 40,000 bytes at 85 and 33,000 at 75, the second is
    // returned.
    for (const int quality : {85, 75, 65, 50, 35}) {
        Bytes out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(image))
            return std::nullopt;
        if (out.size() <= Profile::kMaxPhotoBytes)
            return out;
    }
    return std::nullopt;
}

QFuture<std::optional<Bytes>> preparePhotoInBackground(Bytes bytes) {
    return QtConcurrent::run([bytes = std::move(bytes)]() { return preparePhoto(bytes); });
}
