#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QImage;

namespace kit {

// How many colours every eighth pixel across and down shows: a blank window gives one or two.
int sampledColours(const QImage& image);

// Shoots each state of a gallery program (its arguments) in a real 1280 x 720 window and expects a
// clean end, no word from QML and something drawn. The program shows the states that share a look
// and language one after another in one process (kit::galleryMain's --shots), a few such runs side
// by side, each on a screen of its own.
void expectGalleryStatesShow(const QString& program, const QList<QStringList>& states);

// A gallery program refuses a state it does not know with exit code 2.
void expectUnknownGalleryStateRefused(const QString& program);

} // namespace kit
