#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>

// A chosen file, read only as far as a check needs: a picked file may be gigabytes.
class PickedFile {
public:
    virtual ~PickedFile();
    // At most the first n bytes.
    virtual Bytes head(qint64 n) = 0;
    virtual qint64 size() = 0;
    // The whole file; nothing when it cannot be read.
    virtual std::optional<Bytes> readAll() = 0;

    // A local file.
    static std::shared_ptr<PickedFile> atPath(const QString& path);
};

// How a GIF import ended.
enum class GifImport { accepted, notAGif, tooBig, unreadable };

// The file pickers of the emoji, GIF and sticker panel, replaceable for tests. Each asks the app
// root's open-file question; none gives nothing.
struct ExpressionPickers {
    using Pick = std::function<QCoro::Task<std::shared_ptr<PickedFile>>()>;
    // Files with the "gif" extension.
    static Pick gif;
    // Image files.
    static Pick photo;

    static constexpr qint64 kLargestGif = 15 * 1024 * 1024;
    // Far more than a 512-pixel sticker needs.
    static constexpr qint64 kLargestPhoto = 64 * 1024 * 1024;
    // A sticker's 512 pixels show a quarter of the photo's short side at the largest zoom, so a
    // short side of 2048 is all it can ever draw; larger photos are decoded down to it.
    static constexpr int kStickerPhotoShortSide = 2048;
    // The largest logical screen a GIF may declare.
    static constexpr int kLargestGifSide = 4096;

    // The signature, then the size, then the bytes, then a first frame: a refused file is never
    // read past its first bytes.
    static GifImport checkGif(PickedFile& file, Bytes& bytes);
    // The photo decoded once, upright; a null image when too large or no picture.
    static QImage readPhoto(PickedFile& file);
};
