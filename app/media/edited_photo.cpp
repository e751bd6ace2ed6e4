/*
 * Renders a photo with its filter edits into a new JPEG in the private temp folder.
 * prepareEditedPhoto() runs the steps in order: decode, load the look, find faces, draw the
 * overlay, compute warps, then render. Decoding, shrinking and rendering go to worker threads
 * through QtConcurrent, and the coroutine awaits each before the next. All steps share one tightly
 * packed RGBA picture, which is moved into the render job at the end.
 */
#include "filters/face_detector.h"
#include "filters/face_warps.h"
#include "filters/filter_edits.h"
#include "filters/looks.h"
#include "filters/overlay.h"
#include "media/media_preparation.h"
#include "media/private_temp.h"
#include "media/video_tools.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

constexpr int kFaceLongEdge = 640;

struct EditLimits {
    int longEdge;
    int jpegQuality;
};

// The long edge caps the picture without enlarging it; original is capped too, at 8192 pixels and
// JPEG quality 95.
EditLimits editLimits(SendQuality quality) {
    switch (quality) {
    case SendQuality::standard:
        return {1600, 80};
    case SendQuality::hd:
        return {4096, 90};
    case SendQuality::original:
        break;
    }
    return {8192, 95};
}

// Decoding on a worker; a failure comes back as none so no exception crosses the thread.
std::optional<RgbaPicture> tryDecode(QString path, int longEdge) {
    try {
        return decodeForEdit(std::move(path), longEdge);
    } catch (const MediaFormatError&) {
        return std::nullopt;
    }
}

} // namespace

RgbaPicture decodeForEdit(QString path, int longEdge) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so width and height below are those of the
    // upright picture.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    QImage image = reader.read();
    if (image.isNull())
        throw MediaFormatError("unreadable photo");
    // Only the longer side is set and the other follows: 4000 x 3000 with a limit of 1600 becomes
    // 1600 x 1200.
    if (std::max(image.width(), image.height()) > longEdge)
        image = image.height() > image.width()
                    ? image.scaledToHeight(longEdge, Qt::SmoothTransformation)
                    : image.scaledToWidth(longEdge, Qt::SmoothTransformation);
    // The fourth byte of this format is always 255, so the picture is opaque from here on.
    image = image.convertToFormat(QImage::Format_RGBX8888);
    RgbaPicture out{image.width(), image.height(),
                    QByteArray(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized)};
    const qsizetype row = qsizetype(image.width()) * 4;
    // Copying row by row packs the pixels at width * 4 bytes, whatever stride the image uses.
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(reinterpret_cast<const char*>(image.constScanLine(y)), row,
                    out.rgba.data() + y * row);
    return out;
}

bool renderEditedPhoto(RenderJob job) {
    RgbaPicture& p = job.picture;
    applyFilters(p.rgba, p.width, p.height, job.filters);
    // This image only borrows the bytes of p, so the job's picture must stay alive and unchanged
    // until the write is done.
    const QImage image(reinterpret_cast<const uchar*>(p.rgba.constData()), p.width, p.height,
                       qsizetype(p.width) * 4, QImage::Format_RGBA8888);
    QImageWriter writer(job.target, "jpeg");
    writer.setQuality(job.quality);
    return writer.write(image.convertToFormat(QImage::Format_RGB32));
}

PixelFilters pixelFiltersFor(const FilterEdits& edits, std::optional<Lut> lut,
                             std::optional<QByteArray> overlay,
                             std::optional<std::vector<double>> warps) {
    PixelFilters f;
    // Must agree with the condition under which prepareEditedPhoto() loads the table; a look at
    // strength 0 counts as no look.
    if (edits.look && edits.strength > 0)
        f.lut = std::move(lut);
    f.lutStrength = edits.strength;
    if (!edits.adjust.isNone())
        f.matrix = edits.adjust.matrix();
    f.smooth = edits.smooth;
    f.overlay = std::move(overlay);
    f.warpData = std::move(warps);
    // Scales the edit values down to what the filter takes: eyes 0.5 gives 0.125, and slim 0.5
    // gives 0.15 below.
    f.eyes = edits.face.eyes * 0.25;
    f.slim = edits.face.slim * 0.3;
    return f;
}

// The strings and edits are taken by value because they must live across the awaits; the detector
// is a reference and has to outlast the task.
QCoro::Task<Prepared> prepareEditedPhoto(QString path, QString name, SendQuality quality,
                                         FilterEdits edits, ChannelFaceDetector& detector) {
    const EditLimits limits = editLimits(quality);
    QFuture<std::optional<RgbaPicture>> decoding =
        QtConcurrent::run(tryDecode, path, limits.longEdge);
    std::optional<RgbaPicture> decoded = co_await decoding;
    if (!decoded)
        throw MediaFormatError("unreadable photo");
    RgbaPicture picture = std::move(*decoded);

    std::optional<Lut> lut;
    if (edits.look && edits.strength > 0) {
        QFuture<Lut> loading = Looks::lut(*edits.look);
        lut = co_await loading;
    }

    QList<DetectedFace> faces;
    if (edits.hasFace()) {
        // Detection works on a copy shrunk for a long edge of 640, while the full picture stays as
        // it is for rendering.
        QFuture<RgbaPicture> shrinking = QtConcurrent::run(shrinkRgba, picture, kFaceLongEdge);
        const RgbaPicture small = co_await shrinking;
        try {
            auto finding = detector.detectImage(small.rgba, small.width, small.height);
            faces = co_await std::move(finding);
        } catch (const std::exception&) {
            faces.clear(); // without a detector the edit renders without face effects
        }
    }

    // An empty list is fine here: the overlay is still requested, and the warps are skipped.
    const QList<FacePoints> found = facePointsOf(faces);
    auto drawing = overlayRgba(edits, picture.width, picture.height, found);
    std::optional<QByteArray> overlay = co_await std::move(drawing);

    std::optional<std::vector<double>> warps;
    if (!found.isEmpty() && (edits.face.eyes > 0 || edits.face.slim > 0))
        warps = warpRecords(found, picture.width, picture.height);

    const PixelFilters filters =
        pixelFiltersFor(edits, std::move(lut), std::move(overlay), std::move(warps));

    // The file is reserved only after the steps above have succeeded, so a failure in them leaves
    // no file behind.
    const std::optional<QString> folder = privateTempFolder();
    if (!folder)
        throw MediaFormatError("no private folder");
    const std::optional<QString> target = reserveTempFile(*folder, QStringLiteral("jpg"));
    if (!target)
        throw MediaFormatError("no output");
    // Moving the picture must come after the overlay and the warps, which read its width and
    // height.
    RenderJob job{std::move(picture), filters, *target, limits.jpegQuality};
    QFuture<bool> rendering = QtConcurrent::run(renderEditedPhoto, std::move(job));
    const bool written = co_await rendering;
    // The reserved file exists even when encoding fails, so it is removed before the error goes
    // out.
    if (!written) {
        QFile::remove(*target);
        throw MediaFormatError("no output");
    }
    // The result is JPEG whatever came in, so the extension is replaced to match.
    co_return Prepared{*target, fileStem(name) + QStringLiteral(".jpg"),
                       QStringLiteral("image/jpeg"), true};
}

QCoro::Task<Prepared> prepareEditedPhoto(QString path, QString name, SendQuality quality,
                                         FilterEdits edits) {
    return prepareEditedPhoto(std::move(path), std::move(name), quality, std::move(edits),
                              FaceDevices::detector());
}
