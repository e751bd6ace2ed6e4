/*
 * Takes a picture file from the owner's choice to a stored profile photo. The path is picked and
 * the file read on the calling thread, the picture is squared on a pool thread, and the client
 * uploads the result before any cache is cleared. A cancelled pick or a client that has gone ends
 * quietly with false, whereas an unreadable file, a bad picture or a failed upload is told in a
 * snack.
 */
#include "profiles_public/profile_photo.h"

#include "discover/discover_api.h"
#include "l10n/discover/discover_l10n.h"
#include "media/file_pick_request.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace {

constexpr qint64 kLargestPhotoFile = 64LL * 1024 * 1024;
constexpr int kPhotoSide = 640;

QCoro::Task<std::optional<QString>> pickWithDialog() {
    FilePickRequest* request = FilePickRequest::installed();
    // Without an installed dialog the answer is the same as for a cancelled one.
    if (!request)
        co_return std::nullopt;
    auto asking = request->ask(
        {QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.heic)")}, false);
    const QStringList paths = co_await std::move(asking);
    if (paths.isEmpty() || paths.first().isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

std::optional<QByteArray> readPhotoFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte over the limit tells a file of exactly 67108864 bytes, which passes,
    // from a longer one, without loading the rest of it.
    QByteArray bytes = file.read(kLargestPhotoFile + 1);
    if (bytes.size() > kLargestPhotoFile)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QByteArray> squareProfilePhoto(const QByteArray& file) {
    QBuffer in;
    in.setData(file);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Qt's allocation limit stays as it is: a picture that would decode to gigabytes fails.
    reader.setAutoTransform(true);
    // The read applies the orientation stored in the file, so the sizes below are those of the
    // upright picture.
    const QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    const int side = std::min(picture.width(), picture.height());
    // A 4000x3000 picture gives side 3000, cut from x = 500, y = 0, then scaled to 640. One of
    // 1000x600 is cut at x = 200 and stays 600, since nothing is enlarged.
    QImage square =
        picture.copy((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
    if (side > kPhotoSide)
        square =
            square.scaled(kPhotoSide, kPhotoSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(85);
    // JPEG has no transparency, so the alpha channel is dropped before writing.
    if (!writer.write(square.convertToFormat(QImage::Format_RGB32)))
        return std::nullopt;
    return jpeg;
}

QCoro::Task<bool> changeProfilePhoto(ProfilesEnv env, std::optional<QString> currentPhoto,
                                     PhotoChange change) {
    if (!env.discover)
        co_return false;
    QPointer<DiscoverApi> client(env.discover);
    std::optional<QString> path;
    if (change.pick) {
        auto picking = change.pick();
        path = co_await std::move(picking);
    } else {
        auto picking = pickWithDialog();
        path = co_await std::move(picking);
    }
    if (!path || path->isEmpty())
        co_return false;
    try {
        const std::optional<QByteArray> bytes = readPhotoFile(*path);
        if (!bytes)
            throw std::runtime_error("unreadable file");
        QFuture<std::optional<QByteArray>> work =
            QtConcurrent::run([data = *bytes] { return squareProfilePhoto(data); });
        const std::optional<QByteArray> jpeg = co_await std::move(work);
        if (!jpeg)
            throw std::runtime_error("not a picture");
        // The client may have been destroyed while the file was picked or the picture squared.
        if (!client)
            co_return false;
        auto uploading = client->savePhoto(*jpeg);
        co_await std::move(uploading);
        if (currentPhoto && change.dropCached)
            change.dropCached(*currentPhoto);
        if (change.clearCache)
            change.clearCache();
    } catch (...) {
        env.say(env.texts().photoFailed());
        co_return false;
    }
    env.say(env.texts().photoSaved());
    co_return true;
}
