// kit_window_shot <window id> <file.png>: writes what an X window shows as a PNG. Exits 0 when it
// shows more than one colour, 3 when it is all one colour (the file is still written), 1 when the
// window cannot be read and 2 on a usage error.
// scripts/shot uses it in place of ImageMagick's import and a colour count by convert, two
// program starts that cost a gallery shot a sixth of its processor time.

#include "kit/window_capture.h"

#include <QString>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3 || argv[2][0] == '\0')
        return 2;
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0)
        return 2;
    const QImage image = kit::captureWindow(window);
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        return 1;
    return kit::oneColour(image) ? 3 : 0;
}
