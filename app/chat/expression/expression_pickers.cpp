/*
 * Turns the user's choice of a file into vetted bytes or a decoded picture. The pickers put their
 * filters to the installed file request and yield a disk file that is not opened yet, or a null
 * pointer when there is no request or no choice. A caller tests that pointer first, because both
 * checks take the file by reference. Each check compares the size with its cap before it reads
 * everything, and decodes under the shared allocation limit.
 */
#include "chat/expression/expression_pickers.h"

#include "chat/expression/expression_item.h"
#include "media/file_pick_request.h"
#include "media/media_preparation.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>

PickedFile::~PickedFile() = default;

namespace {

// Opens on the first read and then stays open for the object's lifetime. Every read seeks back to
// the start, so head() and readAll() can follow each other in either order.
class DiskFile final : public PickedFile {
public:
    explicit DiskFile(const QString& path)
        : file_(path) {}
    Bytes head(qint64 n) override {
        if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly))
            return {};
        file_.seek(0);
        return file_.read(n);
    }
    qint64 size() override { return file_.size(); }
    std::optional<Bytes> readAll() override {
        if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly))
            return std::nullopt;
        file_.seek(0);
        Bytes all = file_.readAll();
        // QFile::readAll() has no failure result of its own and may return a partial file, so only
        // the error state tells a broken read from a complete one.
        if (file_.error() != QFileDevice::NoError)
            return std::nullopt;
        return all;
    }

private:
    QFile file_;
};

QCoro::Task<std::shared_ptr<PickedFile>> askForFile(QStringList filters) {
    FilePickRequest* request = FilePickRequest::installed();
    if (!request)
        co_return std::shared_ptr<PickedFile>();
    auto asking = request->ask(filters, false);
    const QStringList files = co_await std::move(asking);
    if (files.isEmpty())
        co_return std::shared_ptr<PickedFile>();
    co_return PickedFile::atPath(files.front());
}

} // namespace

std::shared_ptr<PickedFile> PickedFile::atPath(const QString& path) {
    return std::make_shared<DiskFile>(path);
}

ExpressionPickers::Pick ExpressionPickers::gif = [] {
    return askForFile({QStringLiteral("*.gif")});
};

ExpressionPickers::Pick ExpressionPickers::photo = [] {
    return askForFile({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                       QStringLiteral("*.webp"), QStringLiteral("*.gif"), QStringLiteral("*.bmp"),
                       QStringLiteral("*.heic")});
};

// `bytes` is written only on acceptance; after any other result it still holds what the caller put
// in.
GifImport ExpressionPickers::checkGif(PickedFile& file, Bytes& bytes) {
    if (!isGifBytes(file.head(7)))
        return GifImport::notAGif;
    if (file.size() > kLargestGif)
        return GifImport::tooBig;
    std::optional<Bytes> all = file.readAll();
    if (!all)
        return GifImport::unreadable;
    // "GIF89a" and garbage would go out and show as "can't show" everywhere.
    QBuffer buffer(&*all);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    const QSize screen = reader.size();
    // The size comes from the header, so an oversized screen is refused before any frame is
    // decoded: 4096 by 4096 passes, 4097 by 10 does not.
    if (!screen.isValid() || screen.width() > kLargestGifSide || screen.height() > kLargestGifSide)
        return GifImport::notAGif;
    // Only the first frame is decoded; damage in later frames does not refuse the file.
    if (reader.read().isNull())
        return GifImport::notAGif;
    bytes = std::move(*all);
    return GifImport::accepted;
}

QImage ExpressionPickers::readPhoto(PickedFile& file) {
    if (file.size() > kLargestPhoto) {
        qDebug().noquote() << QStringLiteral("sticker photo too large");
        return {};
    }
    std::optional<Bytes> bytes = file.readAll();
    if (!bytes)
        return {};
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    // The stored size: the turn that auto-transform applies keeps the short side short.
    const QSize stored = reader.size();
    const int shortSide = std::min(stored.width(), stored.height());
    // A 6000 by 4000 photo has a ratio of 0.512 and is decoded to 3072 by 2048. If the reader
    // cannot tell the size, both sides are -1, no scaling is set and read() decides.
    if (shortSide > kStickerPhotoShortSide) {
        const double ratio = double(kStickerPhotoShortSide) / shortSide;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * ratio))),
                                   std::max(1, int(std::lround(stored.height() * ratio)))));
    }
    QImage photo = reader.read();
    if (photo.isNull())
        qDebug().noquote() << QStringLiteral("sticker photo not decodable");
    return photo;
}
