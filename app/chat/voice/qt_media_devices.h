#pragma once

#include "chat/voice/media_devices.h"

#include <QPointer>
#include <QVector>
#include <memory>
#include <span>

class CameraBackend;
class QAudioOutput;
class QMediaPlayer;
class QTimer;
class VoiceCapture;

// The default microphone. Qt Multimedia lists it and checks that it opens; the take itself goes
// through GStreamer (VoiceCapture), because Qt 6.4's recorder there keeps the input's channels,
// encodes at 128 kbit/s whatever it is asked and starts its file late. No automatic gain, echo
// cancellation or noise suppression is applied (Qt 6.4 has none either): the recording is what
// the microphone heard. The levels come from the take's own samples.
class QtVoiceRecorder final : public DeviceVoiceRecorder {
    Q_OBJECT
public:
    QtVoiceRecorder();
    ~QtVoiceRecorder() override;

    QCoro::Task<bool> allowed() override;
    QCoro::Task<void> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<void> dispose() override;

    // Whether an input is listed and the default one opens.
    static bool inputOpens();

private:
    void readSamples(std::span<const int16_t> samples);
    void stopCapture();

    std::unique_ptr<VoiceCapture> capture_;
    std::unique_ptr<QTimer> drainTicks_;
    QString path_;
    QVector<int16_t> window_;
    bool heard_ = false;
};

// One voice playback through Qt Multimedia. The player always has an audio output: without
// one Qt's GStreamer player fails at once.
class QtVoicePlayer final : public DeviceVoicePlayer {
    Q_OBJECT
public:
    QtVoicePlayer();
    ~QtVoicePlayer() override;

    QCoro::Task<void> play(QString path) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<void> setSpeed(double rate) override;
    QCoro::Task<void> dispose() override;

    // The rate the player was given (none before play).
    std::optional<double> playerRate() const;

private:
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
    double rate_ = 1;
};

// The player of a video note through Qt Multimedia, drawing into the view's sink.
class QtNotePlayer final : public DeviceNotePlayer {
    Q_OBJECT
public:
    QtNotePlayer();
    ~QtNotePlayer() override;

    QCoro::Task<void> open(QString path) override;
    void setVideoSink(QVideoSink* sink) override;
    double aspect() const override;
    bool playing() const override;
    std::chrono::milliseconds position() const override;
    std::chrono::milliseconds length() const override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> dispose() override;

private:
    QVideoSink* currentSink() const;

    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
    QPointer<QVideoSink> sink_;
    // Until a view hands over its sink, frames go here, so the video's size is known anyway.
    std::unique_ptr<QVideoSink> ownSink_;
};

// Where no camera can serve: opening fails, so the recorder shows its camera failure.
class UnavailableNoteCamera final : public DeviceNoteCamera {
    Q_OBJECT
public:
    QCoro::Task<void> open() override;
    void setVideoSink(QVideoSink*) override {}
    double aspect() const override { return 1; }
    QCoro::Task<void> start() override;
    QCoro::Task<QString> stop() override;
    QCoro::Task<void> dispose() override;
};

// The note camera over the shared camera backend: the camera facing the user (else the first)
// at the medium preset with sound. Takes go to "camera-<µs>.mp4" in the scratch folder.
class QtNoteCamera final : public DeviceNoteCamera {
    Q_OBJECT
public:
    explicit QtNoteCamera(std::unique_ptr<CameraBackend> backend);
    ~QtNoteCamera() override;

    QCoro::Task<void> open() override;
    void setVideoSink(QVideoSink* sink) override;
    // The preview frame's own width / height: desktop cameras hand their frames upright.
    double aspect() const override;
    QCoro::Task<void> start() override;
    QCoro::Task<QString> stop() override;
    QCoro::Task<void> dispose() override;

private:
    std::unique_ptr<CameraBackend> backend_;
    bool open_ = false;
};
