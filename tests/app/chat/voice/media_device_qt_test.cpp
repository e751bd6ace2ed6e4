/*
 * Runs the Qt players and the recorder on the machine's real media support, with clips made on the
 * spot. Each clip is written to a temporary folder, opened through the awaited calls, and followed
 * by its signals or by polling until it plays or ends. A machine that cannot play sound or open
 * video skips the test instead of failing it.
 */
#include "chat/voice/qt_media_devices.h"
#include "kit/await.h"
#include "kit/mjpeg_avi.h"
#include "kit/temp_dir.h"
#include "kit/test_clip.h"

#include <QAudioDevice>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

using namespace std::chrono_literals;

namespace {

// A PCM WAV of a 440 Hz tone: playable without any encoder on the machine.
QByteArray toneWav(std::chrono::milliseconds length) {
    constexpr int rate = 44100;
    // The product is computed in the wide type of count(). For 2000 ms it gives 88200 samples, or
    // 176400 bytes at two bytes each.
    const int samples = int(rate * length.count() / 1000);
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double v = 0.4 * std::sin(2 * std::numbers::pi * 440 * i / rate);
        qToLittleEndian<int16_t>(int16_t(v * 32767), pcm.data() + 2 * i);
    }
    QByteArray out;
    // WAV fields are little-endian, so numbers are converted explicitly and do not depend on the
    // machine's own byte order.
    const auto u32 = [&out](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    // This size leaves out the 8 bytes up to and including itself: 4 for "WAVE", 24 for the format
    // chunk and 8 for the data header make 36, plus the samples.
    u32(uint32_t(36 + pcm.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Bytes per second: one channel of two-byte samples. The next two fields say the same as 2
    // bytes a frame and 16 bits a sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(uint32_t(pcm.size()));
    out.append(pcm);
    return out;
}

// The app's own recording format, and plain PCM that needs no decoder at all.
struct SoundFile {
    const char* name;
    std::function<void(const QString& path)> write;
};

TEST(QtVoicePlayer, PlaysAFileToItsEndWithGrowingPositionsAtTheRateAsked) {
    const SoundFile files[] = {
        {"tone.m4a",
         [](const QString& path) {
             kit::ClipSpec spec;
             spec.ms = 2000;
             spec.toneHz = 440;
             kit::writeTestAudio(path, spec);
         }},
        {"tone.wav",
         [](const QString& path) {
             QFile f(path);
             // ASSERT leaves only this lambda, which must return void for it; the test itself goes
             // on.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(toneWav(2000ms));
         }},
    };
    for (const SoundFile& file : files) {
        SCOPED_TRACE(file.name);
        kit::TempDir dir;
        const QString path = dir.path(QString::fromLatin1(file.name));
        file.write(path);
        QtVoicePlayer player;
        QList<std::chrono::milliseconds> positions;
        int completions = 0;
        // Connected before play, so that no early position is missed.
        QObject::connect(&player, &DeviceVoicePlayer::position,
                         [&](auto at) { positions.append(at); });
        QObject::connect(&player, &DeviceVoicePlayer::completed, [&] { ++completions; });
        // Set before anything is loaded: the speed has to be kept and applied once the file plays.
        kit::await(player.setSpeed(1.5));
        try {
            kit::await(player.play(path));
        } catch (const MediaDeviceError&) {
            // Leaves the whole test, not just this round of the loop.
            GTEST_SKIP() << "no audio output can play here";
        }
        EXPECT_DOUBLE_EQ(player.playerRate().value_or(0), 1.5);
        // Two seconds at 1.5 times the speed last about 1.3 s; the rest of the 15 s is room for a
        // slow machine.
        ASSERT_TRUE(kit::eventually([&] { return completions > 0; }, 15s));
        EXPECT_EQ(completions, 1);
        ASSERT_GE(positions.size(), 2);
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        EXPECT_GT(positions.back(), positions.front());
        kit::await(player.setSpeed(2));
        EXPECT_DOUBLE_EQ(player.playerRate().value_or(0), 2.0);
        kit::await(player.dispose());
        EXPECT_FALSE(player.playerRate());
    }
}

TEST(QtVoicePlayer, AFileThatIsNoSoundFailsToPlay) {
    kit::TempDir dir;
    dir.write(QStringLiteral("junk.m4a"), QByteArray(4096, 'x'));
    QtVoicePlayer player;
    EXPECT_THROW(kit::await(player.play(dir.path(QStringLiteral("junk.m4a"))), 15s),
                 MediaDeviceError);
}

// A note as the camera records it (H.264 and AAC in MP4), and a Motion-JPEG clip.
struct ClipFile {
    const char* name;
    // How far the reported length may be from two seconds: one frame, about 42 ms at 24 per second
    // and 83 ms at 12.
    double frameMs;
    std::function<void(const QString& path)> write;
};

TEST(QtNotePlayer, OpensAClipAndReportsItsLengthAndShape) {
    const ClipFile clips[] = {
        {"note.mp4", 1000.0 / 24,
         [](const QString& path) {
             kit::ClipSpec spec;
             spec.ms = 2000;
             spec.width = 320;
             spec.height = 240;
             spec.fps = 24;
             spec.toneHz = 440;
             kit::writeTestClip(path, spec);
         }},
        // 24 frames at 12 per second: two seconds of 320 × 240.
        {"clip.avi", 1000.0 / 12,
         [](const QString& path) {
             ASSERT_TRUE(kit::writePatternAvi(path, 24, QSize(320, 240), 12));
         }},
    };
    for (const ClipFile& clip : clips) {
        SCOPED_TRACE(clip.name);
        kit::TempDir dir;
        const QString path = dir.path(QString::fromLatin1(clip.name));
        clip.write(path);
        QtNotePlayer player;
        try {
            kit::await(player.open(path), 15s);
        } catch (const MediaDeviceError&) {
            GTEST_SKIP() << "no video player can open clips here";
        }
        ASSERT_TRUE(kit::eventually([&] { return player.length() > 0ms; }));
        EXPECT_NEAR(double(player.length().count()), 2000.0, clip.frameMs);
        // The shape is known once frames flow.
        kit::await(player.play());
        EXPECT_TRUE(player.playing());
        // The shape reads 1.0 until it is known, so leaving that value is the sign to wait for.
        // This works because the clips are not square: 320 / 240 is about 1.33.
        ASSERT_TRUE(kit::eventually([&] { return player.aspect() != 1.0; }));
        kit::await(player.pause());
        EXPECT_FALSE(player.playing());
        EXPECT_NEAR(player.aspect(), 320.0 / 240.0, 1e-6);
        EXPECT_GT(player.changes(), 0);
        kit::await(player.dispose());
        EXPECT_FALSE(player.playing());
        EXPECT_EQ(player.length(), 0ms);
    }
}

TEST(QtVoiceRecorder, IsNotAllowedWhereTheComputerHasNoMicrophone) {
    if (!QMediaDevices::audioInputs().isEmpty())
        GTEST_SKIP() << "this machine has an audio input";
    QtVoiceRecorder recorder;
    EXPECT_FALSE(kit::await(recorder.allowed()));
}

} // namespace
