#pragma once

#include "platform/saved_statics.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

class QVideoFrame;
class QVideoSink;

// Which way a camera's lens looks.
enum class LensFacing { unknown, front, back };

struct CameraInfo {
    QString id;
    QString name;
    LensFacing facing = LensFacing::unknown;
    // The sensor's turn against the device in degrees; 0 when the platform tells none.
    int rotation = 0;
    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

// How large the camera's pictures are: medium is near 640 x 480, high is up to 1920 x 1080,
// both at 24 frames a second or more.
enum class CameraPreset { medium, high };

// A camera that cannot serve: none listed, refused, or failing while recording.
// `code` is the platform's own name for the failure ("CameraAccessDenied", ...) when it gave one.
class CameraError : public std::runtime_error {
public:
    explicit CameraError(const std::string& what, std::string code = {})
        : std::runtime_error(what)
        , code_(std::move(code)) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

// One camera with its microphone: a preview into a video sink and MPEG-4 recordings to a given
// file. The video notes, reel capture and the code scanner all take their camera from here.
class CameraBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraBackend() override;

    virtual QList<CameraInfo> cameras() const = 0;
    // Opens the camera of that id; sound is recorded with the picture when asked.
    virtual QCoro::Task<void> open(QString cameraId, CameraPreset preset, bool sound) = 0;
    // Where the preview goes; none keeps the frames inside, so their size is still known.
    virtual void setVideoSink(QVideoSink* sink) = 0;
    // The preview frames' size, upright; empty until the first frame.
    virtual QSize frameSize() const = 0;
    // Starts recording into path; completes once the recording runs.
    virtual QCoro::Task<void> record(QString path) = 0;

    // Every preview frame also goes to the tap, on the thread that shows it. The default camera
    // has no frame stream and refuses with CameraError.
    using FrameTap = std::function<void(const QVideoFrame&)>;
    virtual void startFrameTap(FrameTap tap);
    virtual void stopFrameTap() {}
    // Records as `record` does while the preview frames go on reaching the tap; CameraError
    // where the camera cannot do both at once.
    virtual QCoro::Task<void> recordWithFrames(QString path, FrameTap tap);
    // Ends the recording and gives the file it wrote.
    virtual QCoro::Task<QString> stop() = 0;
    // Ends any recording (its partial file deleted) and lets the camera go.
    virtual QCoro::Task<void> dispose() = 0;

signals:
    void frameSizeChanged();
};

// The first camera facing the user, else the first; none when the list is empty.
std::optional<CameraInfo> frontOrFirst(const QList<CameraInfo>& cameras);

struct CameraBackends {
    // Makes the camera of the machine; tests put a generated one here.
    static std::function<std::unique_ptr<CameraBackend>()> make;

    // Keeps the factory as it was and puts it back when it goes, for tests.
    using Override = SavedStatics<make>;
};
