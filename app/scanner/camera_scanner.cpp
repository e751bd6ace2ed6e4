/*
 * Joins a frame source to a QR decoder and hands each decoded text to one callback. Frames go from
 * the source straight into the decoder, whose results come back as a signal carrying the texts of
 * one picture. Starting, stopping and availability are passed through to the source.
 */
#include "scanner/camera_scanner.h"

#include "scanner/frame_source.h"
#include "scanner/qr_decoder.h"

#include <QPointer>

CameraScanner::CameraScanner(std::unique_ptr<FrameSource> source, OnCode onCode,
                             QString noCameraText, QObject* parent)
    : QObject(parent)
    , source_(std::move(source))
    , decoder_(std::make_unique<QrDecoder>())
    , onCode_(std::move(onCode))
    , noCameraText_(std::move(noCameraText)) {
    connect(source_.get(), &FrameSource::frame, decoder_.get(), &QrDecoder::submit);
    connect(source_.get(), &FrameSource::availableChanged, this, &CameraScanner::changed);
    connect(decoder_.get(), &QrDecoder::decoded, this, [this](const QStringList& texts) {
        // The guard turns null if a callback deletes this scanner, so the loop can stop before it
        // touches a member again.
        QPointer<CameraScanner> self(this);
        for (const QString& text : texts) {
            // The callback may close the screen and this scanner with it.
            if (!self || !onCode_)
                return;
            onCode_(text);
        }
    });
}

CameraScanner::~CameraScanner() {
    source_->stop();
}

bool CameraScanner::available() const {
    return source_->available();
}

// Other kinds of source have no preview, so the cast gives null and the sink is ignored.
void CameraScanner::useVideoSink(QVideoSink* sink) {
    if (auto* camera = qobject_cast<CameraFrameSource*>(source_.get()))
        camera->setVideoSink(sink);
}

void CameraScanner::start() {
    source_->start();
}

void CameraScanner::stop() {
    source_->stop();
}
