#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace kit {

// A Motion-JPEG AVI made from still frames: a playable video made without an encoder (GStreamer's
// avidemux and jpegdec read it). Every frame must have the first one's size.
QByteArray mjpegAvi(const QList<QImage>& frames, int framesPerSecond, int jpegQuality = 85);

// `count` frames of a moving coloured pattern, so a shot shows whether the video advanced.
QList<QImage> movingPattern(int count, QSize size);

// Writes mjpegAvi(movingPattern(…)) to `path`; false when the file cannot be written.
bool writePatternAvi(const QString& path, int count, QSize size, int framesPerSecond);

} // namespace kit
