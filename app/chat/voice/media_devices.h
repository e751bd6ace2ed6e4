#pragma once

#include "platform/bytes.h"
#include "platform/saved_statics.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

struct Attachment;
class DeviceVideoTools;
class QVideoSink;

// The microphone of one voice recording.
class DeviceVoiceRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceVoiceRecorder() override;

    // Whether the microphone may be used now.
    virtual QCoro::Task<bool> allowed() = 0;
    // Records AAC-LC in MPEG-4 (32 kbit/s, 44.1 kHz, mono) into path.
    virtual QCoro::Task<void> start(QString path) = 0;
    // The recorded file's path, or none when the recorder cannot say.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends any recording and lets the device go.
    virtual QCoro::Task<void> dispose() = 0;

signals:
    // One loudness reading every 100 ms while recording, already mapped to 0..1 by levelOf.
    void levels(double level);
};

// One playback of one voice message; players are never shared.
class DeviceVoicePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceVoicePlayer() override;

    // Plays the file from its start; completes once playing has begun.
    virtual QCoro::Task<void> play(QString path) = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<void> setSpeed(double rate) = 0;
    virtual QCoro::Task<void> dispose() = 0;

signals:
    void position(std::chrono::milliseconds position);
    // Each time playback reaches the end.
    void completed();
};

// The player of one round video note. Before open it plays nothing and reports zeros.
class DeviceNotePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceNotePlayer() override;

    // Fails when the file cannot be played.
    virtual QCoro::Task<void> open(QString path) = 0;
    // Where the picture goes (the sink of the view's VideoOutput); none draws nowhere.
    virtual void setVideoSink(QVideoSink* sink) = 0;
    // Width / height of the video; 1 before open or when unknown.
    virtual double aspect() const = 0;
    virtual bool playing() const = 0;
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::chrono::milliseconds length() const = 0;
    // From the start again when the position has reached the length.
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> dispose() = 0;

    // Counts every change the player reports (position, playing, size, errors).
    int changes() const { return changes_; }

signals:
    void changed();

protected:
    void bump() {
        ++changes_;
        emit changed();
    }

private:
    int changes_ = 0;
};

// The camera of one video-note recording.
class DeviceNoteCamera : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceNoteCamera() override;

    // Opens the camera facing the user, else the first; fails when there is none.
    virtual QCoro::Task<void> open() = 0;
    virtual void setVideoSink(QVideoSink* sink) = 0;
    // Width / height of the preview; 1 before open or when unknown.
    virtual double aspect() const = 0;
    virtual QCoro::Task<void> start() = 0;
    // The recorded file's path.
    virtual QCoro::Task<QString> stop() = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

// A media device or the scratch folder that cannot serve.
class MediaDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every device of the voice and video-note views comes from here, so tests can put fakes in.
struct MediaDevices {
    static std::function<std::unique_ptr<DeviceVoiceRecorder>()> recorder;
    static std::function<std::unique_ptr<DeviceVoicePlayer>()> voicePlayer;
    static std::function<std::unique_ptr<DeviceNotePlayer>()> notePlayer;
    static std::function<std::unique_ptr<DeviceNoteCamera>()> camera;
    static std::function<DeviceVideoTools&()> videoTools;
    // The media scratch folder, checked private; fails with MediaDeviceError when it is not.
    static std::function<QCoro::Task<QString>()> scratch;

    // Keeps the six factories as they were and puts them back when it goes, for tests.
    using Override = SavedStatics<recorder, voicePlayer, notePlayer, camera, videoTools, scratch>;
};

// 0..1 of a loudness in dBFS: -50 and below is 0, 0 and above is 1; NaN is 0.
double levelOf(double dbfs);
// The peak of 16-bit samples in dBFS; minus infinity for silence or no samples.
double peakDbfs(std::span<const int16_t> samples);

// The media scratch folder where it belongs: "media_scratch" in the private temporary folder.
std::optional<QString> defaultMediaScratchFolder();

// The file of that name in the scratch folder (not created).
QCoro::Task<QString> scratchFile(QString name);

// A new file "play-<media id>-<µs>.<ext>" in the scratch folder holding bytes, created
// exclusively with mode 0600 and synced to disk. Fails for a media id that is not a lower-case
// UUID.
QCoro::Task<QString> playbackFile(Attachment attachment, Bytes bytes, QString ext);
// The same, synchronously, into folder, the first candidate name at micros.
std::optional<QString> writePlaybackFile(const QString& folder, const QString& mediaId,
                                         const Bytes& bytes, const QString& ext, int64_t micros);

// Deletes the scratch folder and all in it; a link in its place is removed, never followed.
// Never fails.
QCoro::Task<void> clearMediaScratch();
// The same on a given folder, synchronously.
void clearScratchFolder(const QString& folder);
