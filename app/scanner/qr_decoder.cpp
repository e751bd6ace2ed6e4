// zxing 1.4 gives UTF-8 texts only when asked.
#define ZX_USE_UTF8 1

#include "scanner/qr_decoder.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <ZXing/ReadBarcode.h>

QStringList decodeQrCodes(const QImage& image) {
    if (image.isNull())
        return {};
    // One byte of brightness per pixel, which is the layout that Lum announces to the reader.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only points at the pixels, so grey must outlive the reading. The row stride is
    // passed because QImage pads rows to four bytes: a picture 10 pixels wide has rows of 12
    // bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryRotate(true);
    hints.setTryHarder(true);
    QStringList texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const std::string text = result.text();
        if (!text.empty())
            texts.append(QString::fromStdString(text));
    }
    return texts;
}

QrDecoder::QrDecoder(QObject* parent)
    : QObject(parent) {}

QrDecoder::~QrDecoder() {
    *alive_ = false;
}

// Overwriting waiting_ drops any frame not yet begun, so a slow decode never builds up a queue. If
// frames 2 and 3 arrive while 1 is decoded, 3 is decoded next and 2 is not decoded at all.
void QrDecoder::submit(const QImage& image) {
    waiting_ = image;
    if (!running_)
        runNext();
}

// Takes the waiting frame, decodes it on the thread pool and calls itself again on completion,
// until no frame waits.
void QrDecoder::runNext() {
    if (!waiting_)
        return;
    const QImage image = std::move(*waiting_);
    waiting_.reset();
    running_ = true;
    auto* watcher = new QFutureWatcher<QStringList>(this);
    // This copy keeps the flag readable after the decoder is gone; the destructor sets it to
    // false.
    const std::shared_ptr<bool> alive = alive_;
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher, alive] {
        watcher->deleteLater();
        running_ = false;
        const QStringList texts = watcher->result();
        if (!texts.isEmpty())
            emit decoded(texts);
        // A listener may have closed the scanner and this decoder with it.
        if (*alive)
            runNext();
    });
    // The future is set after connecting, so that a quick finish is not missed. The worker holds
    // its own QImage and does not touch the decoder.
    watcher->setFuture(QtConcurrent::run([image] { return decodeQrCodes(image); }));
}
