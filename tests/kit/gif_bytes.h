#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>

namespace kit {

// A GIF89a of one frame per colour, each frame filled with its colour and looping: Qt reads GIFs
// but writes none. The data is uncompressed LZW (a clear code every two pixels).
QByteArray gifOfFrames(QSize size, const QList<QColor>& frames);

} // namespace kit
