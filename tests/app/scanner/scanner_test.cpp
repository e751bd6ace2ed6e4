/*
 * Paints QR codes into images and checks what the decoder and the camera scanner report for them.
 * Results are gathered through a callback or a signal, and the tests that submit frames run the Qt
 * event loop before they judge what was heard.
 */
#include "kit/await.h"
#include "linking/qr_code_item.h"
#include "scanner/camera_scanner.h"
#include "scanner/frame_source.h"
#include "scanner/qr_decoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

namespace {

const QString kCode = QStringLiteral("varnok-link:1:6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab");

// The QR tile exactly as the computer's link screen paints it.
QImage qrGrab(const QString& text, int side = 320) {
    QrCodeItem item;
    item.setText(text);
    item.setSize(QSizeF(side, side));
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it needs a fill before anything is painted over
    // it.
    image.fill(Qt::white);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// Gives up silently after 5 seconds; the assertion that follows the call is what reports a result
// that never came.
void waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(QrDecoder, ALinkScreenGrabDecodesScaledAndRotatedAndABlankFrameGivesNothing) {
    const QImage grab = qrGrab(kCode);
    QImage rotated = grab.transformed(QTransform().rotate(90));
    QImage tilted(480, 480, QImage::Format_ARGB32);
    tilted.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is copied into the table below.
        QPainter p(&tilted);
        // Moving the origin to the centre of the 480 canvas and drawing from -160 turns the 320
        // tile about its own middle. At 17 degrees it spans about 400 pixels, so no corner is cut
        // off.
        p.translate(240, 240);
        p.rotate(17);
        p.drawImage(QPointF(-160, -160), grab);
    }
    QImage blank(320, 320, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    struct Row {
        const char* name;
        QImage image;
        QStringList texts;
    } rows[] = {
        {"as shown", grab, {kCode}},
        {"at half size",
         grab.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation),
         {kCode}},
        {"turned a quarter", rotated, {kCode}},
        {"tilted", tilted, {kCode}},
        {"blank", blank, {}},
        {"no picture", QImage(), {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(decodeQrCodes(row.image), row.texts) << row.name;
}

TEST(CameraScanner, EveryFrameWithACodeCallsOnCodeInFrameOrderAndNothingWhileStopped) {
    auto source = std::make_unique<ImageFrameSource>();
    // The scanner takes ownership of the source; this plain pointer only drives it and is valid
    // while the scanner lives.
    ImageFrameSource* feed = source.get();
    QStringList heard;
    CameraScanner scanner(
        std::move(source), [&heard](const QString& text) { heard << text; },
        QStringLiteral("No camera"));
    // If this early frame were queued instead of dropped, its text would turn up as an extra entry
    // in the final comparison.
    feed->feed(qrGrab(kCode));
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.isEmpty()) << "not started";
    scanner.start();
    const QString other = QStringLiteral("https://example.org/");
    feed->feed(qrGrab(kCode));
    waitUntil([&] { return heard.size() == 1; });
    feed->feed(qrGrab(other));
    waitUntil([&] { return heard.size() == 2; });
    // The same code a second time must be heard again, so repeats are not filtered out here.
    feed->feed(qrGrab(other));
    waitUntil([&] { return heard.size() == 3; });
    EXPECT_EQ(heard, (QStringList{kCode, other, other})) << "again while in view";
}

TEST(CameraScanner, NoCameraShowsItsTextInsteadOfThePicture) {
    auto source = std::make_unique<ImageFrameSource>();
    ImageFrameSource* feed = source.get();
    int changes = 0;
    CameraScanner scanner(
        std::move(source), [](const QString&) {}, QStringLiteral("No camera"));
    QObject::connect(&scanner, &CameraScanner::changed, [&changes] { ++changes; });
    EXPECT_TRUE(scanner.available());
    feed->setAvailable(false);
    EXPECT_FALSE(scanner.available());
    // Read without running the event loop, so the signal has to be emitted within setAvailable
    // itself.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(scanner.noCameraText(), "No camera");
}

TEST(QrDecoder, FramesWhileOneIsDecodedWaitAndOnlyTheNewestIsKept) {
    QrDecoder decoder;
    QStringList heard;
    QObject::connect(&decoder, &QrDecoder::decoded,
                     [&heard](const QStringList& texts) { heard += texts; });
    const QString a = QStringLiteral("first"), b = QStringLiteral("second"),
                  c = QStringLiteral("third");
    // No events run between the three calls: the first is taken up, the second waits, and the
    // third replaces it.
    decoder.submit(qrGrab(a));
    decoder.submit(qrGrab(b));
    decoder.submit(qrGrab(c));
    waitUntil([&] { return decoder.idle(); });
    EXPECT_EQ(heard, (QStringList{a, c})) << "the unstarted second gave way to the third";
}
