#pragma once

#include <QString>

class QImage;

namespace kit {

// The text of the QR code in a grabbed picture; empty when no code is read.
QString decodeQr(const QImage& grab);

} // namespace kit
