// The Qt Multimedia player behind the reel pages, on a real clip: it opens, frames reach its
// sink, the position moves and loops, and a bad or missing clip fails in time.
#include "kit/await.h"
#include "kit/mjpeg_avi.h"
#include "kit/recording_proxy.h"
#include "kit/temp_dir.h"
#include "media/video_player.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct ClipPlayback : ::testing::Test {
    kit::TempDir dir;
    QString clip;

    ClipPlayback() {
        clip = dir.path(QStringLiteral("clip.avi"));
        // Two seconds at 10 frames per second, plain fills: this binary has no fonts to draw.
        QList<QImage> frames;
        for (int i = 0; i < 20; ++i) {
            QImage frame(160, 120, QImage::Format_RGB32);
            frame.fill(QColor::fromHsv(i * 18, 200, 220));
            frames << frame;
        }
        QFile out(clip);
        if (!out.open(QIODevice::WriteOnly) || out.write(kit::mjpegAvi(frames, 10)) < 0)
            throw std::runtime_error("clip not written");
    }
};

} // namespace

TEST_F(ClipPlayback, AClipOpensDrawsFramesAdvancesAndLoops) {
    QtVideoPlayer player;
    QVideoSink sink;
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged,
                     [&](const QVideoFrame& f) { frames += f.isValid() ? 1 : 0; });
    player.setVideoSink(&sink);
    kit::await(player.initialize(QUrl::fromLocalFile(clip)), 15s);
    EXPECT_TRUE(player.initialized());
    // Asked again for the source it holds, it completes at once.
    kit::await(player.initialize(QUrl::fromLocalFile(clip)), 1s);

    player.setLooping(true);
    player.play();
    ASSERT_TRUE(kit::eventually([&] { return player.position() >= 500; }, 10s));
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(player.playing());
    EXPECT_GT(player.duration(), 1500);

    // Past the clip's end the position comes back into its first fifth: a loop.
    int64_t highest = 0;
    ASSERT_TRUE(kit::eventually(
        [&] {
            highest = std::max(highest, player.position());
            return highest * 5 >= player.duration() * 4 &&
                   player.position() * 5 < player.duration();
        },
        10s));

    player.pause();
    kit::spin();
    EXPECT_FALSE(player.playing());
    player.stop();
    EXPECT_FALSE(player.initialized());
    EXPECT_TRUE(player.source().isEmpty());
}

TEST_F(ClipPlayback, ABadAddressOrAMissingClipFailsWithinItsTime) {
    kit::RecordingProxy missing;
    missing.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{404, "{}", {}});
    dir.write(QStringLiteral("x.mp4"), "not a video");
    const std::vector<std::pair<const char*, QUrl>> cases{
        {"no server", QUrl(QStringLiteral("http://127.0.0.1:1/clip.mp4"))},
        {"404", QUrl(missing.url() + QStringLiteral("/discover/media/x?e=1&t=2"))},
        {"not a video", QUrl::fromLocalFile(dir.path(QStringLiteral("x.mp4")))},
    };
    for (const auto& [name, url] : cases) {
        QtVideoPlayer player;
        bool failed = false;
        try {
            kit::await(player.initialize(url), 16s);
        } catch (const VideoPlayerError&) {
            failed = true;
        }
        EXPECT_TRUE(failed) << name;
        EXPECT_FALSE(player.initialized()) << name;
    }
}

TEST_F(ClipPlayback, APlayerDestroyedWhileOpeningWakesItsWaiterWithAFailure) {
    auto player = std::make_unique<QtVideoPlayer>();
    auto opening = player->initialize(QUrl(QStringLiteral("http://127.0.0.1:1/clip.mp4")));
    player.reset();
    EXPECT_THROW(kit::await(std::move(opening), 2s), VideoPlayerError);
}
