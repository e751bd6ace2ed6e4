#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QImage;

namespace kit {

// How many colours every eighth pixel across and down shows: a blank window gives one or two.
int sampledColours(const QImage& image);

// Shoots each state of a gallery program (its arguments) in a real 1280 x 720 window through the
// screenshot script, a few side by side, each on a screen of its own, and expects a clean exit, no
// word from QML and something drawn.
void expectGalleryStatesShow(const QString& program, const QList<QStringList>& states);

// A gallery program refuses a state it does not know with exit code 2.
void expectUnknownGalleryStateRefused(const QString& program);

} // namespace kit
