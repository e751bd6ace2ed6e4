#pragma once

// The smallest media the local server takes for a reel: it checks an MP4's box types and a
// JPEG's markers, nothing more.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace kit {

// ftyp, moov and mdat boxes.
inline QByteArray reelMp4() {
    const auto box = [](const char* type, const QByteArray& payload) {
        QByteArray b;
        const quint32 size = 8 + payload.size();
        b.append(char(size >> 24))
            .append(char(size >> 16))
            .append(char(size >> 8))
            .append(char(size));
        return b + type + payload;
    };
    return box("ftyp", QByteArray("isom\0\0\2\0isomiso2avc1mp41", 24)) +
           box("moov", QByteArray(64, '\1')) + box("mdat", QByteArray(256, '\2'));
}

inline QByteArray reelJpeg() {
    return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + QByteArray(64, '\3') +
           QByteArray("\xFF\xD9", 2);
}

// A cover that a screen showing it can decode too, as the markers alone are not a picture.
inline QByteArray drawableJpeg() {
    QImage picture(32, 40, QImage::Format_RGB32);
    picture.fill(QColor(0x3B, 0x2A, 0x5E));
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "JPEG");
    return jpeg;
}

} // namespace kit
