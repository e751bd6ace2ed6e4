// The protected player in a real window playing a real file: a Motion-JPEG AVI made here, which
// the GStreamer backend plays with its stock plugins. With VARNOK_SHOTS_DIR set, the playing
// screen is saved there as a picture to look at.
#include "kit/kit.h"
#include "kit/mjpeg_avi.h"
#include "kit/qml_harness.h"
#include "media/media_qml.h"
#include "media/protected_video_model.h"
#include "media/secure_screen.h"
#include "platform/native_channels.h"
#include "theme/theme_types.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

constexpr int kFrames = 40;
constexpr int kFps = 10;

void shot(const kit::QmlHarness& ui, const QString& name) {
    const QString dir = qEnvironmentVariable("VARNOK_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    ui.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

TEST(ProtectedVideoPlayer, PlaysADecryptedCopyInPlaceAndItsPositionAdvances) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    registerThemeTypes();
    registerMediaQml();
    // A channel with no "tambrisol/secure" handler, as on this desktop build.
    NativeChannels channels;
    SecureScreen::useChannels(&channels);

    kit::TempDir dir;
    // Named like a decrypted copy: no extension, so the backend finds the format from the bytes.
    QDir().mkpath(dir.path("opened"));
    const QString file = dir.path("opened/0b8f3c2e-6a1d-4c7e-9f00-3d2b1a0c9e88");
    ASSERT_TRUE(kit::writePatternAvi(file, kFrames, QSize(320, 240), kFps));
    {
        ProtectedVideoModel model(file, "holiday.avi");
        kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/media/ProtectedVideoScreen.qml"),
                           {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(480, 720));
        auto* player = ui.root()->findChild<QMediaPlayer*>();
        ASSERT_TRUE(player);
        QQuickItem* output = ui.find("protected-video-output");
        ui.waitUntil(
            [&] {
                return model.playing() && player->playbackState() == QMediaPlayer::PlayingState &&
                       player->position() > 0;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(output->isVisible());
        EXPECT_FALSE(ui.find("protected-video-spinner")->isVisible());
        EXPECT_FALSE(ui.find("protected-video-unavailable")->isVisible());
        EXPECT_EQ(player->duration(), kFrames * 1000 / kFps);
        const qint64 first = player->position();
        ui.waitUntil([&] { return player->position() >= first + 500; }, std::chrono::seconds(10));

        // A frame has reached the output: its centre shows the pattern, not the black backdrop.
        ui.waitUntil([&] {
            const QColor c = ui.pixel(output, output->width() / 2, output->height() / 2);
            return c.red() + c.green() + c.blue() > 60;
        });
        shot(ui, "protected-video-playing");

        // A tap pauses: the position stays put.
        ui.click(output);
        ui.waitUntil([&] { return player->playbackState() == QMediaPlayer::PausedState; });
        EXPECT_FALSE(model.playing());
        const qint64 paused = player->position();
        QElapsedTimer waited;
        waited.start();
        ui.waitUntil([&] { return waited.elapsed() >= 400; });
        EXPECT_EQ(player->position(), paused);
        shot(ui, "protected-video-paused");
    }
    SecureScreen::useChannels(nullptr);
}
