#pragma once

#include <QByteArray>
#include <QQuickPaintedItem>
#include <memory>

class QBuffer;
class QMovie;

// Whether the bytes decode as a picture (a first frame), under the allocation limit: they come
// from peers.
bool decodablePicture(const QByteArray& bytes);

// A picture from memory, never from disk: still or animated (GIF, animated WebP), fitted inside
// with its aspect kept and clipped to the corner radius.
class AnimatedPicture : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QByteArray source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY sourceChanged)

public:
    explicit AnimatedPicture(QQuickItem* parent = nullptr);
    ~AnimatedPicture() override;

    QByteArray source() const { return source_; }
    void setSource(const QByteArray& source);
    double radius() const { return radius_; }
    void setRadius(double radius);
    bool valid() const;

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void radiusChanged();

private:
    QByteArray source_;
    double radius_ = 0;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QMovie> movie_;
};
