/*
 * Turns the frames of a video sink into a still image and paints the latest one inside an ellipse
 * that fills the item. The item owns the sink; each valid frame replaces the kept image and
 * schedules a repaint. Painting reads just that image and the fill colour, so it can run at any
 * time between frames.
 */
#include "chat/voice/round_video.h"

#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>
#include <QVideoSink>

RoundVideo::RoundVideo(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , sink_(std::make_unique<QVideoSink>()) {
    setAntialiasing(true);
    connect(sink_.get(), &QVideoSink::videoFrameChanged, this, &RoundVideo::onFrame);
}

RoundVideo::~RoundVideo() = default;

QObject* RoundVideo::videoSinkObject() const {
    return sink_.get();
}

void RoundVideo::setFill(const QColor& fill) {
    if (fill == fill_)
        return;
    fill_ = fill;
    emit fillChanged();
    update();
}

void RoundVideo::onFrame(const QVideoFrame& frame) {
    // An invalid frame leaves the last picture standing instead of blanking it.
    if (!frame.isValid())
        return;
    picture_ = frame.toImage();
    update();
}

void RoundVideo::paint(QPainter* painter) {
    const QRectF box = boundingRect();
    QPainterPath circle;
    circle.addEllipse(box);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillPath(circle, fill_);
    if (picture_.isNull() || box.isEmpty())
        return;
    painter->setClipPath(circle);
    // Cover: the shorter side of the picture fills the circle, the rest is cut off evenly.
    const QSizeF size = QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // A 640x480 picture in a 200x200 box scales to about 267x200, so about 33 units hang over on
    // the left and on the right.
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter->drawImage(target, picture_);
}
