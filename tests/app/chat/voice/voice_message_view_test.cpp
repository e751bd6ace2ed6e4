/*
 * Checks a voice message from its idle look through loading, playing and pausing to its clean-up.
 * A loader the tests control supplies the bytes, the model writes them to a private file, and a
 * fake player is moved by hand to a position or to the end. toggle() only starts the work, so
 * tests poll or process events after it, while toggleNow() can be awaited. The end of playback, a
 * release and the model's destruction all give up both file and player, and the next play loads
 * again, but a first play that fails is final.
 */
#include "chat/voice/voice_message_view.h"
#include "kit/await.h"
#include "kit/fake_media_devices.h"
#include "kit/temp_dir.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using kit::FakeDevices;

namespace {

constexpr auto kVoiceId = "5d0c3a2b-1e4f-4a6b-9c8d-7e6f5a4b3c2d";

// The size of 3 is given because the first byte is zero and would otherwise end the string. The
// bytes are 0, 255 and 128: lowest, highest and about half.
Attachment voice(std::optional<std::chrono::milliseconds> duration = 3000ms,
                 std::optional<Bytes> waveform = Bytes("\x00\xff\x80", 3)) {
    Attachment a;
    a.mediaId = kVoiceId;
    a.mime = QStringLiteral("audio/mp4");
    a.kind = AttachmentKind::voice;
    a.duration = duration;
    a.waveform = waveform;
    return a;
}

// The loader of the test: counts its calls, can fail, and can wait for a release.
class Loader : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    bool fails = false;
    bool hold = false;

    VoiceMessageModel::Loader function() {
        // The function keeps a pointer to this object, so the Loader must outlive the model that
        // holds it.
        return [this](Attachment) { return load(); };
    }
    void release() { emit released(); }

signals:
    void released();

private:
    // The call is counted before the wait, so a held load already shows in calls. Whether it fails
    // is decided only after the release.
    QCoro::Task<Bytes> load() {
        ++calls;
        // Waits for the next released() signal. Nothing remembers an earlier one, so a release()
        // sent before the load has got here is lost and the load would wait on.
        if (hold)
            co_await qCoro(this, &Loader::released);
        if (fails)
            throw std::runtime_error("download");
        co_return Bytes("sound-bytes");
    }
};

struct PlayerFixture {
    kit::TempDir scratch;
    FakeDevices devices{scratch.path()};
    Loader loader;

    std::unique_ptr<VoiceMessageModel> make(Attachment a = voice()) {
        return std::make_unique<VoiceMessageModel>(loader.function(), std::move(a));
    }
    // Also ends when the message turns unavailable, so that tests of failure can use it. A test
    // that needs playback must check playing() itself.
    void playToStart(VoiceMessageModel& m) {
        m.toggle();
        ASSERT_TRUE(kit::eventually([&] { return m.playing() || m.unavailable(); }));
    }
};

TEST(VoiceMessage, IdleShowsTheDurationAndLoadsNothing) {
    PlayerFixture f;
    auto m = f.make();
    EXPECT_EQ(m->timeText(), "0:03");
    EXPECT_EQ(m->playTooltip(), "Play voice message, 0:03");
    EXPECT_EQ(m->speedText(), QStringLiteral("1\u00d7"));
    EXPECT_EQ(m->progress(), 0.0);
    // Each waveform byte divided by 255: 0 gives 0.0, 255 gives 1.0 and 128 about 0.502.
    EXPECT_EQ(m->levels(), (QList<qreal>{0.0, 1.0, 128 / 255.0}));
    EXPECT_EQ(f.loader.calls, 0);
    EXPECT_EQ(f.devices.playerLog->made, 0);
}

TEST(VoiceMessage, PlayingWritesAPrivatePlaybackFileAndFollowsThePosition) {
    PlayerFixture f;
    auto m = f.make();
    f.playToStart(*m);
    ASSERT_TRUE(m->playing());
    ASSERT_TRUE(m->playbackPath());
    const QString path = *m->playbackPath();
    EXPECT_EQ(f.devices.playerLog->played, QStringList{path});
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("play-%1-").arg(kVoiceId)));
    EXPECT_TRUE(path.endsWith(".m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Bytes("sound-bytes"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps only the permission bits. 0600 lets the owner read and write and gives nobody
    // else access to the decrypted sound.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(m->playTooltip(), "Pause voice message");
    EXPECT_EQ(m->timeText(), "0:00");
    // 1500 ms of 3000 ms is a progress of 0.5. The text shows the position, no longer the
    // duration, in whole seconds rounded down: 0:01.
    f.devices.player->at(1500ms);
    EXPECT_DOUBLE_EQ(m->progress(), 0.5);
    EXPECT_EQ(m->timeText(), "0:01");
}

TEST(VoiceMessage, PauseAndResumeFlipPlaying) {
    PlayerFixture f;
    auto m = f.make();
    f.playToStart(*m);
    kit::await(m->toggleNow());
    EXPECT_FALSE(m->playing());
    EXPECT_EQ(f.devices.playerLog->pauses, 1);
    kit::await(m->toggleNow());
    EXPECT_TRUE(m->playing());
    EXPECT_EQ(f.devices.playerLog->resumes, 1);
    // Still one load: resuming goes on with the player and file it has.
    EXPECT_EQ(f.loader.calls, 1);
}

TEST(VoiceMessage, CompletionDeletesTheFileAndTheNextPlayLoadsAgain) {
    PlayerFixture f;
    auto m = f.make();
    f.playToStart(*m);
    const QString path = *m->playbackPath();
    // Moves away from the start first, so that the return of position and progress to zero is
    // something the test can see.
    f.devices.player->at(2900ms);
    f.devices.player->end();
    EXPECT_FALSE(m->playing());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(m->playbackPath());
    EXPECT_EQ(m->position().count(), 0);
    EXPECT_EQ(m->progress(), 0.0);
    EXPECT_EQ(m->timeText(), "0:03");
    ASSERT_TRUE(kit::eventually([&] { return f.devices.playerLog->disposes == 1; }));

    f.playToStart(*m);
    EXPECT_EQ(f.loader.calls, 2);
    EXPECT_EQ(f.devices.playerLog->made, 2);
}

TEST(VoiceMessage, ReleaseDeletesTheFileAndLetsThePlayerGo) {
    PlayerFixture f;
    auto m = f.make();
    f.playToStart(*m);
    const QString path = *m->playbackPath();
    // The file is deleted before release() returns; the player is let go asynchronously, hence the
    // polling below.
    m->release();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(m->playing());
    ASSERT_TRUE(kit::eventually([&] { return f.devices.playerLog->disposes == 1; }));

    // The view going away does the same.
    f.playToStart(*m);
    const QString second = *m->playbackPath();
    m.reset();
    EXPECT_FALSE(QFileInfo::exists(second));
    ASSERT_TRUE(kit::eventually([&] { return f.devices.playerLog->disposes == 2; }));
}

TEST(VoiceMessage, AFirstPlayThatFailsLeavesItUnavailableForGood) {
    struct Case {
        const char* name;
        bool loadFails;
        bool playFails;
        // Becomes part of the playback file's name. An id such as "../x" would lead out of the
        // scratch folder, so the model must refuse it.
        QString mediaId;
    };
    const std::vector<Case> cases{{"download", true, false, kVoiceId},
                                  {"player", false, true, kVoiceId},
                                  {"peer's id unfit for a file name", false, false, "../x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        f.loader.fails = c.loadFails;
        f.devices.playerLog->playFails = c.playFails;
        Attachment a = voice();
        a.mediaId = c.mediaId;
        auto m = f.make(a);
        f.playToStart(*m);
        EXPECT_TRUE(m->unavailable());
        EXPECT_FALSE(m->loading());
        EXPECT_FALSE(m->playing());
        EXPECT_EQ(m->unavailableText(), "Voice message no longer available");
        EXPECT_TRUE(QDir(f.scratch.path()).isEmpty());
        kit::await(m->toggleNow());
        // The further tap does not try again. The count is 1 for the unfit id too, so its bytes
        // are loaded before the name is turned down.
        EXPECT_EQ(f.loader.calls, 1);
        EXPECT_TRUE(m->unavailable());
    }
}

TEST(VoiceMessage, TwoQuickTapsStartOnePlayback) {
    PlayerFixture f;
    // Keeps the first tap in its loading phase, so that the second one arrives in the middle of
    // it. The events are processed before the release so that the load is already waiting for the
    // signal.
    f.loader.hold = true;
    auto m = f.make();
    m->toggle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m->loading());
    m->toggle();
    f.loader.release();
    ASSERT_TRUE(kit::eventually([&] { return m->playing(); }));
    EXPECT_EQ(f.loader.calls, 1);
    EXPECT_EQ(f.devices.playerLog->made, 1);
    EXPECT_EQ(f.devices.playerLog->played.size(), 1);
}

TEST(VoiceMessage, SpeedCyclesThroughThreeRatesAndReachesARunningPlayerAtOnce) {
    PlayerFixture f;
    auto m = f.make();
    const std::vector<std::pair<QString, QString>> labels{
        {QStringLiteral("1.5\u00d7"), "Speed 1.5 times"},
        {QStringLiteral("2.0\u00d7"), "Speed 2.0 times"},
        {QStringLiteral("1\u00d7"), "Speed 1 times"}};
    for (const auto& [text, label] : labels) {
        m->cycleSpeed();
        EXPECT_EQ(m->speedText(), text);
        EXPECT_EQ(m->speedLabel(), label);
    }
    // Chosen while stopped: applies from the next play.
    m->cycleSpeed();
    // The fourth step goes from 1 back to 1.5, but there is no player yet to receive it. The rate
    // is remembered and handed over when playing starts.
    EXPECT_TRUE(f.devices.playerLog->speeds.isEmpty());
    f.playToStart(*m);
    EXPECT_EQ(f.devices.playerLog->speeds, QList<double>{1.5});
    m->cycleSpeed();
    // The change reaches the player asynchronously, so pending events must run before the log is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.devices.playerLog->speeds, (QList<double>{1.5, 2.0}));
}

TEST(VoiceMessage, WithoutADurationTheBarStaysEmptyAndTheTimeCounts) {
    PlayerFixture f;
    auto m = f.make(voice(std::nullopt));
    EXPECT_EQ(m->timeText(), "0:00");
    f.playToStart(*m);
    f.devices.player->at(2000ms);
    // Without a total there is nothing to divide the position by, so the bar stays at 0 while the
    // time goes on counting.
    EXPECT_EQ(m->progress(), 0.0);
    EXPECT_EQ(m->timeText(), "0:02");
}

TEST(VoiceMessage, WithoutAWaveformThirtyTwoLowBarsAreDrawn) {
    PlayerFixture f;
    // A missing waveform and one that is present but empty must look the same.
    for (const std::optional<Bytes>& waveform : {std::optional<Bytes>(), std::optional(Bytes())}) {
        auto m = f.make(voice(3000ms, waveform));
        EXPECT_EQ(m->levels(), QList<qreal>(32, 0.3));
    }
}

} // namespace

#include "voice_message_view_test.moc"
