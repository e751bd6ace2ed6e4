/*
 * Replaces the recorder, the voice player and the note player with fakes that touch no audio or
 * video hardware. FakeDevices installs a factory for each; the app makes and owns the devices,
 * while the test reaches them through guarded pointers. Every fake shares a log with the test: its
 * flags steer the fake, and its lists and counters tell afterwards what was asked. Events that
 * real hardware would raise come from the test through level, at and end.
 */
#pragma once

#include "chat/voice/media_devices.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace kit {

// What a fake recorder did, kept beyond the recorder's life.
struct RecorderLog {
    // Read when a permission request finishes, so it may still be changed while the request is
    // held.
    bool allow = true;
    bool holdAllowed = false; // allowed() waits for release()
    bool startFails = false;
    bool stopFails = false;
    bool reportPath = true; // stop() names the file
    bool writeTake = true;  // stop() writes take into the file
    Bytes take = Bytes("take-bytes");
    QStringList started;
    int stops = 0;
    int disposes = 0;
};

class FakeRecorder final : public DeviceVoiceRecorder {
    Q_OBJECT
public:
    explicit FakeRecorder(std::shared_ptr<RecorderLog> log)
        : log_(std::move(log)) {}

    QCoro::Task<bool> allowed() override {
        // The signal is not remembered: release() has an effect only once this coroutine is
        // waiting, and calling it earlier leaves the request held.
        if (log_->holdAllowed)
            co_await qCoro(this, &FakeRecorder::released);
        co_return log_->allow;
    }
    QCoro::Task<void> start(QString path) override {
        // A failed start is not logged and leaves the path of an earlier take in place.
        if (log_->startFails)
            throw MediaDeviceError("fake start");
        log_->started.append(path);
        path_ = path;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override {
        // Counts failed stops too; a failing stop throws before the file is written.
        ++log_->stops;
        if (log_->stopFails)
            throw MediaDeviceError("fake stop");
        // The file appears only now, not at start, and an open that fails is passed over in
        // silence. Without a started path there is nothing to write to.
        if (log_->writeTake && !path_.isEmpty()) {
            QFile file(path_);
            if (file.open(QIODevice::WriteOnly))
                file.write(log_->take);
        }
        // Comes after the writing, so a take can be on disk although its path is not reported.
        if (!log_->reportPath)
            co_return std::nullopt;
        co_return QString(path_); // a copy: the member itself would be moved out
    }
    QCoro::Task<void> dispose() override {
        // Only counted; the fake keeps working, so a test can spot a second dispose.
        ++log_->disposes;
        co_return;
    }

    void release() { emit released(); }
    void level(double value) { emit levels(value); }

signals:
    void released();

private:
    std::shared_ptr<RecorderLog> log_;
    QString path_;
};

// Shared by every voice player the factory makes, so the counts run on from one player to the
// next.
struct PlayerLog {
    bool playFails = false;
    QStringList played;
    QList<double> speeds; // every setSpeed, in order
    int pauses = 0;
    int resumes = 0;
    int disposes = 0;
    int made = 0;
};

class FakePlayer final : public DeviceVoicePlayer {
    Q_OBJECT
public:
    explicit FakePlayer(std::shared_ptr<PlayerLog> log)
        : log_(std::move(log)) {}

    QCoro::Task<void> play(QString path) override {
        // A failed play leaves `played` untouched.
        if (log_->playFails)
            throw MediaDeviceError("fake play");
        log_->played.append(path);
        co_return;
    }
    QCoro::Task<void> pause() override {
        ++log_->pauses;
        co_return;
    }
    QCoro::Task<void> resume() override {
        ++log_->resumes;
        co_return;
    }
    QCoro::Task<void> setSpeed(double rate) override {
        log_->speeds.append(rate);
        co_return;
    }
    QCoro::Task<void> dispose() override {
        ++log_->disposes;
        co_return;
    }

    // The test moves playback along by hand; the fake has no clock of its own.
    void at(std::chrono::milliseconds ms) { emit position(ms); }
    void end() { emit completed(); }

private:
    std::shared_ptr<PlayerLog> log_;
};

// `length` and `aspect` are what an opened note reports; they are read at each query, so a test
// can change them midway.
struct NotePlayerLog {
    bool openFails = false;
    std::chrono::milliseconds length{2000};
    double aspect = 1;
    QStringList opened;
    int plays = 0;
    int pauses = 0;
    int disposes = 0;
    int made = 0;
};

// Unlike the voice player, this fake keeps a state the app can query. Each change is stored before
// bump(), so whoever looks during the notice reads the new values.
class FakeNotePlayer final : public DeviceNotePlayer {
    Q_OBJECT
public:
    explicit FakeNotePlayer(std::shared_ptr<NotePlayerLog> log)
        : log_(std::move(log)) {}

    QCoro::Task<void> open(QString path) override {
        if (log_->openFails)
            throw MediaDeviceError("fake note open");
        log_->opened.append(path);
        open_ = true;
        bump();
        co_return;
    }
    void setVideoSink(QVideoSink*) override {}
    double aspect() const override { return open_ ? log_->aspect : 1; }
    bool playing() const override { return playing_; }
    std::chrono::milliseconds position() const override { return position_; }
    std::chrono::milliseconds length() const override {
        // Nothing has a length before a file is open, whatever the log says.
        return open_ ? log_->length : std::chrono::milliseconds(0);
    }
    QCoro::Task<void> play() override {
        ++log_->plays;
        // Playing from the end starts over: with a length of 2000 ms, a note standing at 2000 goes
        // back to 0, while one paused at 1500 goes on from there.
        if (position_ >= length())
            position_ = std::chrono::milliseconds(0);
        playing_ = true;
        bump();
        co_return;
    }
    QCoro::Task<void> pause() override {
        ++log_->pauses;
        playing_ = false;
        bump();
        co_return;
    }
    QCoro::Task<void> dispose() override {
        ++log_->disposes;
        co_return;
    }

    void at(std::chrono::milliseconds ms) {
        // Reaching the end stops playback but keeps the position as given: at(2000) on a 2000 ms
        // note leaves it at 2000, not playing, ready for play() to rewind.
        position_ = ms;
        if (position_ >= length())
            playing_ = false;
        bump();
    }

private:
    std::shared_ptr<NotePlayerLog> log_;
    bool open_ = false;
    bool playing_ = false;
    std::chrono::milliseconds position_{0};
};

// A named function with a by-value parameter, because the coroutine then owns its copy of the
// folder. A lambda that was itself the coroutine would read its capture from the closure, which
// may be gone by then.
inline QCoro::Task<QString> folderTask(QString folder) {
    co_return folder;
}

// Puts fakes into MediaDevices for one test and takes them out after. The header is listed in
// the sources of each test that uses it, so that its fakes get their meta-objects there.
struct FakeDevices {
    // Being the first member, it is built before the constructor body swaps the factories and
    // destroyed after the logs and pointers below.
    MediaDevices::Override keep;
    std::shared_ptr<RecorderLog> recorderLog = std::make_shared<RecorderLog>();
    std::shared_ptr<PlayerLog> playerLog = std::make_shared<PlayerLog>();
    std::shared_ptr<NotePlayerLog> noteLog = std::make_shared<NotePlayerLog>();
    // Each points at the newest device of its kind and turns null when the app destroys it.
    QPointer<FakeRecorder> recorder;
    QPointer<FakePlayer> player;
    QPointer<FakeNotePlayer> notePlayer;

    // The factories capture `this`, so the object must not be copied or moved while they are
    // installed.
    explicit FakeDevices(QString scratchFolder) {
        MediaDevices::recorder = [this] {
            auto made = std::make_unique<FakeRecorder>(recorderLog);
            recorder = made.get();
            // Converted to the base type here so that the lambda's return type is the interface
            // pointer.
            return std::unique_ptr<DeviceVoiceRecorder>(std::move(made));
        };
        MediaDevices::voicePlayer = [this] {
            auto made = std::make_unique<FakePlayer>(playerLog);
            player = made.get();
            ++playerLog->made;
            return std::unique_ptr<DeviceVoicePlayer>(std::move(made));
        };
        MediaDevices::notePlayer = [this] {
            auto made = std::make_unique<FakeNotePlayer>(noteLog);
            notePlayer = made.get();
            ++noteLog->made;
            return std::unique_ptr<DeviceNotePlayer>(std::move(made));
        };
        MediaDevices::scratch = [scratchFolder] { return folderTask(scratchFolder); };
    }
};

} // namespace kit
