/*
 * Implements the recorder, the two players and the note camera on top of Qt Multimedia,
 * VoiceCapture and a CameraBackend. Starting or stopping a recording and loading media wait with a
 * time limit until the underlying object answers, then turn failure or silence into
 * MediaDeviceError. The owner may dispose of or destroy a device during such a wait, so the wait
 * conditions go through a QPointer and the code after it checks that pointer first. Recorded
 * samples pass through readSamples, which both marks the take as begun and produces the level
 * readings. The camera instead awaits the backend's own tasks.
 */
#include "chat/voice/qt_media_devices.h"

#include "media/camera_backend.h"
#include "media/video_pipeline/voice_capture.h"
#include "media/wait_until.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>
#include <chrono>
#include <limits>
#include <span>

using namespace std::chrono_literals;

namespace {

// The level window below counts samples, not time: 44100 / 10 is 4410, which is 100 ms only while
// the capture delivers mono sound at this rate.
constexpr int kSampleRate = 44100;
// One loudness reading per 100 ms of sound.
constexpr qsizetype kWindow = kSampleRate / 10;

QAudioFormat tapFormat() {
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

bool playerFailed(const QMediaPlayer& player) {
    return player.error() != QMediaPlayer::NoError ||
           player.mediaStatus() == QMediaPlayer::InvalidMedia;
}

// Statuses such as NoMedia, LoadingMedia and StalledMedia fall to the default, so a wait goes on
// through them. InvalidMedia does too, and playerFailed catches it.
bool playerLoaded(const QMediaPlayer& player) {
    switch (player.mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        return true;
    default:
        return false;
    }
}

// A player that always has an audio output: without one Qt's GStreamer player fails at once.
void makePlayer(std::unique_ptr<QMediaPlayer>& player, std::unique_ptr<QAudioOutput>& output) {
    // Assigning the player first destroys an earlier player before its output is replaced.
    // setAudioOutput takes no ownership, so the output has to be kept beside the player.
    player = std::make_unique<QMediaPlayer>();
    output = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
    player->setAudioOutput(output.get());
}

void dropPlayer(QObject* listener, std::unique_ptr<QMediaPlayer>& player,
                std::unique_ptr<QAudioOutput>& output) {
    if (player) {
        // Disconnected before stop, so that the state and position changes stop causes do not
        // reach the listener as playback events.
        player->disconnect(listener);
        player->stop();
    }
    // The player goes before the output it points to. Both end up null, so a second call does
    // nothing.
    player.reset();
    output.reset();
}

} // namespace

// --- recorder ---------------------------------------------------------------------------------

QtVoiceRecorder::QtVoiceRecorder() = default;

QtVoiceRecorder::~QtVoiceRecorder() {
    // Done here while every member still exists: capture_ is declared before window_ and would
    // otherwise be destroyed after it, although its callback writes there.
    stopCapture();
}

bool QtVoiceRecorder::inputOpens() {
    if (QMediaDevices::audioInputs().isEmpty())
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return false;
    // A listed input can still refuse to open, so a source is really started in the mono 16-bit
    // format and stopped again whatever the outcome.
    QAudioSource probe(device, tapFormat());
    QIODevice* io = probe.start();
    const bool opened = io && probe.error() != QAudio::OpenError;
    probe.stop();
    return opened;
}

QCoro::Task<bool> QtVoiceRecorder::allowed() {
    // Linux has no microphone permission: a listed input that opens is allowed.
    co_return inputOpens();
}

QCoro::Task<void> QtVoiceRecorder::start(QString path) {
    // A new start drops any running take. heard_ must be cleared too, or sound from the earlier
    // take would satisfy the wait below at once.
    stopCapture();
    window_.clear();
    heard_ = false;
    try {
        // The callback holds a plain this, which is sound because the recorder owns the capture
        // and drops it in its destructor.
        capture_ = std::make_unique<VoiceCapture>(
            path, [this](std::span<const int16_t> samples) { readSamples(samples); });
    } catch (const std::exception&) {
        capture_.reset();
        throw MediaDeviceError("recorder did not start");
    }
    path_ = path;
    drainTicks_ = std::make_unique<QTimer>();
    drainTicks_->setInterval(50ms);
    connect(drainTicks_.get(), &QTimer::timeout, this, [this] {
        if (capture_)
            capture_->drain();
    });
    drainTicks_->start();
    // A live source takes up to a second or so to deliver; the take (and the bar's clock)
    // begins with the first sound, not with the tap that asked for it.
    QPointer<QtVoiceRecorder> self(this);
    // Ends on the first samples, on the recorder's destruction or when dispose has emptied
    // capture_, so a cancelled start does not sit out the 5 seconds.
    auto hearing = waitUntil([self] { return !self || !self->capture_ || self->heard_; }, 5s);
    const bool heard = co_await std::move(hearing);
    // The recorder is gone, so no member may be touched; the task simply completes.
    if (!self)
        co_return;
    if (!heard || !capture_) {
        // A failed start leaves no capture behind, so a later stop returns none and does not wait
        // for an end.
        stopCapture();
        throw MediaDeviceError("recorder did not start");
    }
}

// Chunks need not match the window: after two calls of 3000 samples, one reading has been sent and
// 1590 samples wait for the next call. A remainder shorter than a window when the take ends gives
// no reading.
void QtVoiceRecorder::readSamples(std::span<const int16_t> samples) {
    heard_ = heard_ || !samples.empty();
    for (const int16_t sample : samples) {
        window_.append(sample);
        if (window_.size() == kWindow) {
            const double dbfs =
                peakDbfs(std::span<const int16_t>(window_.constData(), size_t(window_.size())));
            window_.clear();
            emit levels(levelOf(dbfs));
        }
    }
}

void QtVoiceRecorder::stopCapture() {
    // The timer goes first, so no tick can come for a capture that is being taken down. Resetting
    // empty pointers is harmless, which lets every exit path call this.
    drainTicks_.reset();
    capture_.reset();
}

QCoro::Task<std::optional<QString>> QtVoiceRecorder::stop() {
    if (!capture_)
        co_return std::nullopt;
    // The order matters: end the periodic drains, take what is still queued, then ask the capture
    // to finish.
    drainTicks_.reset();
    capture_->drain();
    capture_->finish();
    QPointer<QtVoiceRecorder> self(this);
    // ended() is read in two ways: here any answer, even false, ends the wait, while below only
    // true counts as a complete take.
    auto ended =
        waitUntil([self] { return !self || !self->capture_ || self->capture_->ended(); }, 10s);
    const bool done = co_await std::move(ended);
    if (!self)
        co_return std::nullopt;
    const bool complete = done && capture_ && capture_->ended().value_or(false);
    // Released before the result is judged, so the recorder is free again whether the take
    // succeeded or not. Completeness had to be read first, because this drops capture_.
    stopCapture();
    if (!complete)
        throw MediaDeviceError("recorder did not stop");
    co_return QString(path_);
}

QCoro::Task<void> QtVoiceRecorder::dispose() {
    stopCapture();
    co_return;
}

// --- voice player -----------------------------------------------------------------------------

QtVoicePlayer::QtVoicePlayer() = default;
QtVoicePlayer::~QtVoicePlayer() = default;

QCoro::Task<void> QtVoicePlayer::play(QString path) {
    makePlayer(player_, output_);
    // Applies a speed chosen before play, when there was no player to give it to.
    player_->setPlaybackRate(rate_);
    connect(player_.get(), &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { emit position(std::chrono::milliseconds(ms)); });
    connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    emit completed();
            });
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
    // Follows the player, not this device: dispose during the wait deletes the player and nulls
    // the pointer, which ends the wait and raises the error below. No member is used after the
    // wait.
    QPointer<QMediaPlayer> player = player_.get();
    // Both conditions are needed, because the playing state alone does not show that the file was
    // loaded.
    auto started = waitUntil(
        [player] {
            return !player || playerFailed(*player) ||
                   (player->playbackState() == QMediaPlayer::PlayingState && playerLoaded(*player));
        },
        10s);
    const bool answered = co_await std::move(started);
    if (!answered || !player || playerFailed(*player))
        throw MediaDeviceError("player did not start");
}

QCoro::Task<void> QtVoicePlayer::pause() {
    if (player_)
        player_->pause();
    co_return;
}

QCoro::Task<void> QtVoicePlayer::resume() {
    if (player_)
        player_->play();
    co_return;
}

QCoro::Task<void> QtVoicePlayer::setSpeed(double rate) {
    // Kept even with no player, so that the next play starts at this rate.
    rate_ = rate;
    if (player_)
        player_->setPlaybackRate(rate);
    co_return;
}

std::optional<double> QtVoicePlayer::playerRate() const {
    if (!player_)
        return std::nullopt;
    return player_->playbackRate();
}

QCoro::Task<void> QtVoicePlayer::dispose() {
    dropPlayer(this, player_, output_);
    co_return;
}

// --- note player ------------------------------------------------------------------------------

QtNotePlayer::QtNotePlayer() = default;
QtNotePlayer::~QtNotePlayer() = default;

QCoro::Task<void> QtNotePlayer::open(QString path) {
    makePlayer(player_, output_);
    // Made once and kept when another file is opened, so its signal is connected only once.
    if (!ownSink_) {
        ownSink_ = std::make_unique<QVideoSink>();
        connect(ownSink_.get(), &QVideoSink::videoSizeChanged, this, [this] { bump(); });
    }
    player_->setVideoSink(currentSink());
    QMediaPlayer* raw = player_.get();
    // All these signals end in the same bump, so listeners read the getters again and need not
    // know what changed. Metadata, tracks and sink size matter because each can supply the aspect
    // late.
    connect(raw, &QMediaPlayer::positionChanged, this, [this] { bump(); });
    connect(raw, &QMediaPlayer::durationChanged, this, [this] { bump(); });
    connect(raw, &QMediaPlayer::playbackStateChanged, this, [this] { bump(); });
    connect(raw, &QMediaPlayer::metaDataChanged, this, [this] { bump(); });
    connect(raw, &QMediaPlayer::tracksChanged, this, [this] { bump(); });
    connect(raw, &QMediaPlayer::errorOccurred, this, [this] { bump(); });
    player_->setSource(QUrl::fromLocalFile(path));
    QPointer<QMediaPlayer> player = raw;
    // Only loading is awaited; nothing plays until play is called.
    auto loaded = waitUntil(
        [player] { return !player || playerFailed(*player) || playerLoaded(*player); }, 10s);
    const bool answered = co_await std::move(loaded);
    if (!answered || !player || playerFailed(*player))
        throw MediaDeviceError("video did not open");
}

void QtNotePlayer::setVideoSink(QVideoSink* sink) {
    // The old sink belongs to the view and may live on, so without this its size changes would
    // still be reported here.
    if (sink_)
        disconnect(sink_, nullptr, this, nullptr);
    sink_ = sink;
    if (sink_)
        connect(sink_, &QVideoSink::videoSizeChanged, this, [this] { bump(); });
    if (player_)
        player_->setVideoSink(currentSink());
}

QVideoSink* QtNotePlayer::currentSink() const {
    // sink_ is a QPointer, so a sink destroyed by its view reads as null and the player's own sink
    // is chosen the next time this is asked.
    return sink_ ? sink_.data() : ownSink_.get();
}

double QtNotePlayer::aspect() const {
    if (!player_)
        return 1;
    // The size is looked for in the file's metadata, then in the first video track, then in the
    // frames that reached the sink. A missing value converts to an empty size, which leads on to
    // the next source; 640 by 480 gives about 1.33.
    QSize size = player_->metaData().value(QMediaMetaData::Resolution).toSize();
    const QList<QMediaMetaData> tracks = player_->videoTracks();
    if (size.isEmpty() && !tracks.isEmpty())
        size = tracks.front().value(QMediaMetaData::Resolution).toSize();
    if (size.isEmpty() && currentSink())
        size = currentSink()->videoSize();
    if (size.width() <= 0 || size.height() <= 0)
        return 1;
    return double(size.width()) / size.height();
}

bool QtNotePlayer::playing() const {
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

std::chrono::milliseconds QtNotePlayer::position() const {
    return std::chrono::milliseconds(player_ ? player_->position() : 0);
}

std::chrono::milliseconds QtNotePlayer::length() const {
    return std::chrono::milliseconds(player_ ? player_->duration() : 0);
}

QCoro::Task<void> QtNotePlayer::play() {
    if (!player_)
        co_return;
    // A duration of 0 means the length is not known, and without the first test position 0 would
    // count as the end. At 5000 of 5000 ms playback goes back to 0; at 3000 it continues.
    if (player_->duration() > 0 && player_->position() >= player_->duration())
        player_->setPosition(0);
    player_->play();
}

QCoro::Task<void> QtNotePlayer::pause() {
    if (player_)
        player_->pause();
    co_return;
}

QCoro::Task<void> QtNotePlayer::dispose() {
    dropPlayer(this, player_, output_);
    co_return;
}

// --- no camera --------------------------------------------------------------------------------

QCoro::Task<void> UnavailableNoteCamera::open() {
    throw MediaDeviceError("no camera");
    // Never reached, but the keyword makes this function a coroutine, so the error arrives when
    // the task is awaited, as with a real camera.
    co_return;
}

QCoro::Task<void> UnavailableNoteCamera::start() {
    throw MediaDeviceError("no camera");
    co_return;
}

QCoro::Task<QString> UnavailableNoteCamera::stop() {
    throw MediaDeviceError("no camera");
    co_return QString();
}

// Succeeds where the other operations fail, so an owner can dispose of this camera like any other.
QCoro::Task<void> UnavailableNoteCamera::dispose() {
    co_return;
}

QtNoteCamera::QtNoteCamera(std::unique_ptr<CameraBackend> backend)
    : backend_(std::move(backend)) {}

QtNoteCamera::~QtNoteCamera() = default;

QCoro::Task<void> QtNoteCamera::open() {
    if (!backend_)
        throw MediaDeviceError("no camera");
    const std::optional<CameraInfo> chosen = frontOrFirst(backend_->cameras());
    if (!chosen)
        throw MediaDeviceError("no camera");
    auto opening = backend_->open(chosen->id, CameraPreset::medium, true);
    co_await std::move(opening);
    // Set only once the backend has opened: if that throws, start and stop keep refusing and
    // aspect stays 1.
    open_ = true;
}

void QtNoteCamera::setVideoSink(QVideoSink* sink) {
    if (backend_)
        backend_->setVideoSink(sink);
}

double QtNoteCamera::aspect() const {
    // Frame sizes are asked for only while the camera is open. An empty size also gives 1, which
    // avoids dividing by zero.
    if (!open_ || !backend_)
        return 1;
    const QSize size = backend_->frameSize();
    if (size.width() <= 0 || size.height() <= 0)
        return 1;
    return double(size.width()) / size.height();
}

QCoro::Task<void> QtNoteCamera::start() {
    if (!open_)
        throw MediaDeviceError("camera not open");
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The wall clock in microseconds keeps takes apart. A scratch folder that fails its check
    // raises its error here, before the backend begins to record.
    auto naming = scratchFile(QStringLiteral("camera-%1.mp4").arg(micros));
    const QString path = co_await std::move(naming);
    auto recording = backend_->record(path);
    co_await std::move(recording);
}

QCoro::Task<QString> QtNoteCamera::stop() {
    if (!open_)
        throw MediaDeviceError("camera not open");
    // The path comes from the backend, since start does not keep the one it chose.
    auto stopping = backend_->stop();
    const QString path = co_await std::move(stopping);
    co_return path;
}

QCoro::Task<void> QtNoteCamera::dispose() {
    // Cleared before the wait, so start and stop are refused while the backend is still shutting
    // down.
    open_ = false;
    if (!backend_)
        co_return;
    auto disposing = backend_->dispose();
    co_await std::move(disposing);
}
