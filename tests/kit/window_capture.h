#pragma once

#include <QImage>

namespace kit {

// What the X window `window` shows, read over a connection of its own to the display in DISPLAY;
// a null image when it cannot be read or its depth is not 24 or 32 bits.
QImage captureWindow(unsigned long window);

// Whether every pixel of `image` has one colour, as a window that has not drawn yet does.
bool oneColour(const QImage& image);

} // namespace kit
