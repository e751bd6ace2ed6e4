#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <memory>

class QVideoFrame;
class QVideoSink;

// A video drawn inside a circle, scaled to cover it: the round notes and their recorder.
// Qt 6.4's scene graph cannot clip a VideoOutput to a circle without a shader tool, so the
// frames are painted here.
class RoundVideo : public QQuickPaintedItem {
    Q_OBJECT
    // The sink a player or camera draws into.
    Q_PROPERTY(QObject* videoSink READ videoSinkObject CONSTANT)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY fillChanged)

public:
    explicit RoundVideo(QQuickItem* parent = nullptr);
    ~RoundVideo() override;

    QObject* videoSinkObject() const;
    QColor fill() const { return fill_; }
    void setFill(const QColor& fill);
    bool hasPicture() const { return !picture_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void fillChanged();

private:
    void onFrame(const QVideoFrame& frame);

    std::unique_ptr<QVideoSink> sink_;
    QImage picture_;
    QColor fill_ = Qt::black;
};
