/*
 * Plays the message signal and the ringtone on a real audio output and watches the QSoundEffect
 * behind each. The fixture skips the cases when there is no output device and otherwise points the
 * player at the assets in the source tree. Playback state arrives through Qt's event loop, so the
 * cases wait by spinning that loop with a time limit instead of sleeping.
 */
#include "sounds/app_sounds.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QSoundEffect>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Spins the event loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true in the last round of events
    // still counts even if the time is up.
    return done();
}

void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

class DeviceSounds : public ::testing::Test {
protected:
    void SetUp() override {
        if (QMediaDevices::defaultAudioOutput().isNull())
            GTEST_SKIP() << "no audio output (run under tests/kit/with-null-sink)";
        DeviceSoundPlayer::setAssetsDir(QStringLiteral(VARNOK_SOURCE_DIR "/data/assets"));
    }
    DeviceSoundPlayer player;
};

} // namespace

TEST_F(DeviceSounds, TheMessageSignalPlaysOnceThenStops) {
    player.messageSignal();
    QSoundEffect* effect = player.messageEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->objectName(), "quillmoor-message");
    EXPECT_TRUE(spinUntil([&] { return effect->isPlaying(); }, 5000));
    EXPECT_TRUE(spinUntil([&] { return !effect->isPlaying(); }, 5000)) << "one play, no loop";
    EXPECT_EQ(effect->status(), QSoundEffect::Ready) << "the file was read and played";
}

TEST_F(DeviceSounds, TheRingtoneLoopsUntilStoppedAndASecondStopIsHarmless) {
    // Starts are not counted: after two in a row, the single stop below must silence the sound.
    player.startRingtone();
    player.startRingtone();
    QSoundEffect* effect = player.ringtoneEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->objectName(), "quillmoor-ringtone");
    EXPECT_EQ(effect->loopCount(), int(QSoundEffect::Infinite));
    ASSERT_TRUE(spinUntil([&] { return effect->isPlaying(); }, 5000));
    // Past two loops of 2.4 s it still plays.
    spinFor(5500);
    EXPECT_TRUE(effect->isPlaying());
    EXPECT_TRUE(player.ringing());
    player.stopRingtone();
    EXPECT_TRUE(spinUntil([&] { return !effect->isPlaying(); }, 3000));
    player.stopRingtone();
    EXPECT_FALSE(player.ringing());
    player.dispose();
    EXPECT_EQ(player.ringtoneEffect(), nullptr);
}
