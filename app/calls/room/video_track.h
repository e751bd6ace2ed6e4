#pragma once

#include <QObject>
#include <QVideoFrame>

// One video track a call screen can show: a camera of the room or of this device. Whoever
// decodes the track pushes its frames; renderers listen.
class VideoTrack : public QObject {
    Q_OBJECT
public:
    explicit VideoTrack(QString id, QObject* parent = nullptr);
    const QString& id() const { return id_; }
    void push(const QVideoFrame& frame);
    // Frames pushed so far.
    quint64 frames() const { return frames_; }

signals:
    void frameArrived(const QVideoFrame& frame);

private:
    QString id_;
    quint64 frames_ = 0;
};
