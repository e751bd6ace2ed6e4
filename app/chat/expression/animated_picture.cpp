/*
 * Decodes pictures held in memory and paints them as a Qt Quick item. Setting a source puts a
 * buffer over the item's own bytes and a movie over that buffer; each frame change asks for a
 * repaint, which draws the movie's current frame centred in the item.
 */
#include "chat/expression/animated_picture.h"

#include "media/media_preparation.h"

#include <QBuffer>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>

bool decodablePicture(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A picture that would need more memory than this fails to read and so counts as undecodable.
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    return !reader.read().isNull();
}

AnimatedPicture::AnimatedPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

AnimatedPicture::~AnimatedPicture() {
    if (movie_)
        movie_->stop();
}

void AnimatedPicture::setSource(const QByteArray& source) {
    if (source == source_)
        return;
    source_ = source;
    // The movie reads from the buffer, so it must go first.
    movie_.reset();
    buffer_.reset();
    if (!source_.isEmpty()) {
        // The buffer points at source_ itself, so those bytes must stay in place while the movie
        // plays.
        buffer_ = std::make_unique<QBuffer>(&source_);
        buffer_->open(QIODevice::ReadOnly);
        movie_ = std::make_unique<QMovie>(buffer_.get());
        movie_->setCacheMode(QMovie::CacheNone);
        connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
        if (movie_->isValid())
            movie_->start();
    }
    emit sourceChanged();
    update();
}

void AnimatedPicture::setRadius(double radius) {
    if (qFuzzyCompare(radius, radius_))
        return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

bool AnimatedPicture::valid() const {
    return movie_ && movie_->isValid();
}

void AnimatedPicture::paint(QPainter* painter) {
    if (!movie_)
        return;
    const QImage frame = movie_->currentImage();
    if (frame.isNull())
        return;
    // A 200 x 100 frame in a 100 x 100 item becomes 100 x 50, with 25 left above and below.
    const QSizeF fitted = QSizeF(frame.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                        fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (radius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(target, radius_, radius_);
        painter->setClipPath(clip);
    }
    painter->drawImage(target, frame);
}
