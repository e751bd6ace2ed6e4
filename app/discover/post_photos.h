#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QStringList>
#include <cstdint>

class QImage;

// A photo post ready to publish: one bounded JPEG per readable photo (at most ten) and a
// smaller cover of the first readable one.
struct PreparedPhotos {
    QList<QByteArray> jpegs;
    QByteArray cover;
};

constexpr int kPostPhotoLimit = 10;

// Reads the first ten files and prepares them on a worker. Fails with MediaFormatError when a
// file cannot be read, and as preparePostPhotoBytes does.
QCoro::Task<PreparedPhotos> preparePostPhotos(QStringList paths);

// Decodes each item upright (undecodable ones and decompression bombs are skipped) and encodes
// it at 1600 px within 3 MiB; the first readable one also at 720 px within 1 MiB as the cover.
// Throws MediaFormatError "no photo could be read" when none could.
PreparedPhotos preparePostPhotoBytes(const QList<QByteArray>& items);

// The picture scaled down (never up) so that its long side is at most longSide, as the first of
// the JPEG qualities 85, 75, 65 and 50 that fits the budget, else the quality-50 one.
QByteArray postJpeg(const QImage& picture, int longSide, int64_t budget);
