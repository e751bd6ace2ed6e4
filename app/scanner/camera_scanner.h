#pragma once

#include <QObject>
// Complete for the meta-object: QML hands its preview sink to an invokable.
#include <QString>
#include <QVideoSink>
#include <functional>
#include <memory>

class FrameSource;
class QrDecoder;

// The camera view's model: decodes what its source shows and calls on-code once for each
// decoded text, in frame order, on every frame while the code is in view. Without a camera it
// shows its no-camera text instead.
class CameraScanner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString noCameraText READ noCameraText CONSTANT)

public:
    using OnCode = std::function<void(const QString& text)>;

    CameraScanner(std::unique_ptr<FrameSource> source, OnCode onCode, QString noCameraText,
                  QObject* parent = nullptr);
    ~CameraScanner() override;

    bool available() const;
    QString noCameraText() const { return noCameraText_; }
    FrameSource& source() const { return *source_; }

    // The preview's sink, for a camera source to draw into.
    Q_INVOKABLE void useVideoSink(QVideoSink* sink);
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

signals:
    void changed();

private:
    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<QrDecoder> decoder_;
    OnCode onCode_;
    QString noCameraText_;
};
