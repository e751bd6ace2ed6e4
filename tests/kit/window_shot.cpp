// kit_window_shot <window id> <file.png>: writes what an X window shows as a PNG. Exits 0 when it
// shows more than one colour, 3 when it is all one colour (the file is still written), 1 when the
// window cannot be read and 2 on a usage error.
// scripts/shot uses it in place of ImageMagick's import and a colour count by convert, two
// program starts that cost a gallery shot more than a third of its processor time.

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// The pixels of a window of depth 24 or 32 as 32-bit words, which is how an X server of this
// machine's kind hands them out in the Z format; anything else is refused rather than guessed.
QImage readWindow(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return {};
    const uint16_t width = geometry->width;
    const uint16_t height = geometry->height;
    std::free(geometry);
    if (width == 0 || height == 0)
        return {};
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
    if (!reply)
        return {};
    QImage image;
    const int length = xcb_get_image_data_length(reply);
    if ((reply->depth == 24 || reply->depth == 32) &&
        length == static_cast<int>(width) * static_cast<int>(height) * 4) {
        QImage view(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32);
        image = view.copy();
    }
    std::free(reply);
    return image;
}

bool oneColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0) | 0xff000000u;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xff000000u) != first)
                return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[2][0] == '\0')
        return 2;
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0 || window > UINT32_MAX)
        return 2;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return 1;
    }
    const QImage image = readWindow(c, static_cast<xcb_window_t>(window));
    xcb_disconnect(c);
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        return 1;
    return oneColour(image) ? 3 : 0;
}
