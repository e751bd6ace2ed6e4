/*
 * Reads the pixels of one X window into a QImage and tells whether an image is a single colour.
 * captureWindow opens a fresh connection, readWindow asks for the window's size and then for that
 * whole area, and a failure on the way comes back as a null image. oneColour answers true for a
 * null image, so a caller that must tell the two apart checks for null first.
 */
#include "kit/window_capture.h"

#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace kit {
namespace {

// An X server of this machine's kind hands out a window of depth 24 or 32 in the Z format as
// 32-bit words; anything else is refused rather than guessed.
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
        // The view only borrows the reply's bytes, so copy() has to take the pixels before the
        // reply is freed.
        const QImage view(xcb_get_image_data(reply), width, height, width * 4,
                          QImage::Format_RGB32);
        image = view.copy();
    }
    std::free(reply);
    return image;
}

} // namespace

QImage captureWindow(unsigned long window) {
    if (window == 0 || window > UINT32_MAX)
        return {};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QImage image;
    if (!xcb_connection_has_error(c))
        image = readWindow(c, static_cast<xcb_window_t>(window));
    // xcb_connect returns an object even when connecting fails, so it is released on both paths.
    xcb_disconnect(c);
    return image;
}

bool oneColour(const QImage& image) {
    if (image.isNull())
        return true;
    // The unused top byte of a pixel may hold anything, so both sides of the comparison set it.
    const QRgb first = image.pixel(0, 0) | 0xff000000u;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xff000000u) != first)
                return false;
    }
    return true;
}

} // namespace kit
