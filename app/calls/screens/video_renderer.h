#pragma once

#include <QObject>
#include <QPointer>
#include <QVideoSink>

class QVideoFrame;
class VideoTrack;

// Shows one call video track in a QML VideoOutput: every frame the track carries goes to the
// output's sink. The track may change or go at any time; then nothing is shown.
class VideoRenderer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
    Q_PROPERTY(QObject* track READ trackObject WRITE setTrackObject NOTIFY changed)
    // Frames shown so far.
    Q_PROPERTY(int frames READ frames NOTIFY framesChanged)

public:
    explicit VideoRenderer(QObject* parent = nullptr);
    ~VideoRenderer() override;

    QVideoSink* videoSink() const { return sink_; }
    void setVideoSink(QVideoSink* sink);
    VideoTrack* track() const;
    void setTrack(VideoTrack* track);
    QObject* trackObject() const;
    void setTrackObject(QObject* track);
    int frames() const { return frames_; }
    // Lets go of the track and the sink.
    void dispose();

signals:
    void changed();
    void framesChanged();

private:
    void show(const QVideoFrame& frame);

    QPointer<QVideoSink> sink_;
    QPointer<VideoTrack> track_;
    QMetaObject::Connection link_;
    int frames_ = 0;
};

// Makes the call screens' QML types known under "Varnok.Calls" 1.0.
void registerCallsQml();
