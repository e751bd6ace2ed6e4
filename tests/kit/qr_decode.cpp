/*
 * Hands a picture's pixels to ZXing and returns the text of a QR code found there.
 */
#include "kit/qr_decode.h"

#include <QImage>
#include <ZXing/ReadBarcode.h>

namespace kit {

QString decodeQr(const QImage& grab) {
    // The view below borrows these pixels and expects this byte order, so rgb must outlive the
    // read.
    const QImage rgb = grab.convertToFormat(QImage::Format_RGBX8888);
    const ZXing::ImageView view(rgb.constBits(), rgb.width(), rgb.height(),
                                ZXing::ImageFormat::RGBX, int(rgb.bytesPerLine()));
    const auto result =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

} // namespace kit
