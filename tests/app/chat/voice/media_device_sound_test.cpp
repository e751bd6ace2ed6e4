// The real recorder against a private sound server whose input hears what its null sink plays:
// a tone played through the real player is recorded in the voice format, with real levels.
#include "chat/voice/qt_media_devices.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "kit/test_clip.h"

#include <QAudioDevice>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(QtVoiceRecorderSound, ARecordedToneIsAacLcAt44100HzMonoAbout32KbitsWithLevelsAboveZero) {
    if (QMediaDevices::audioInputs().isEmpty())
        GTEST_SKIP() << "no input: run under tests/kit/with-null-sink";
    kit::TempDir dir;
    kit::ClipSpec tone;
    tone.ms = 6000;
    tone.toneHz = 440;
    kit::writeTestAudio(dir.path(QStringLiteral("tone.m4a")), tone);

    QtVoicePlayer player;
    QtVoiceRecorder recorder;
    ASSERT_TRUE(kit::await(recorder.allowed()));
    QList<double> levels;
    QObject::connect(&recorder, &DeviceVoiceRecorder::levels,
                     [&](double level) { levels.append(level); });
    kit::await(player.play(dir.path(QStringLiteral("tone.m4a"))), 15s);
    kit::await(recorder.start(dir.path(QStringLiteral("voice.m4a"))));
    // Three seconds of the tone, in real time.
    ASSERT_FALSE(kit::eventually([] { return false; }, 3s));
    const std::optional<QString> recorded = kit::await(recorder.stop(), 15s);
    kit::await(recorder.dispose());
    kit::await(player.dispose());

    ASSERT_TRUE(recorded);
    ASSERT_GT(QFileInfo(*recorded).size(), 0);
    const std::optional<kit::AudioProbe> probe = kit::probeAudio(*recorded);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(probe->mpegVersion, 4) << "AAC";
    EXPECT_EQ(probe->profile, QStringLiteral("lc"));
    EXPECT_EQ(probe->container, QStringLiteral("video/quicktime")) << "MPEG-4";
    EXPECT_EQ(probe->rate, 44100);
    EXPECT_EQ(probe->channels, 1);
    EXPECT_NEAR(double(probe->bitrate), 32000.0, 8000.0);
    EXPECT_NEAR(double(probe->ms), 3000.0, 1000.0);
    ASSERT_GE(levels.size(), 20) << "a reading every 100 ms";
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.5) << "the tone is heard";
}

} // namespace
