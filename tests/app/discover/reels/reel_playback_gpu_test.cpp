// A demo clip of the local server played by Qt's player in a real window on the hardware scene
// graph: the card draws the clip's picture, a tap pauses it, it holds its place while paused and
// goes on after the next tap.
#include "discover/discover_api.h"
#include "discover/reels_qml.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/view_reports.h"
#include "discover/viewer/reel_page.h"
#include "discover/viewer/reels_viewer.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/kit.h"
#include "kit/qml_harness.h"
#include "media/video_player.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "profiles_public/profiles_qml.h"
#include "reels_support.h"
#include "theme/theme_types.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <algorithm>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using reels_support::descendant;

namespace {

constexpr auto kPlayBound = 30s;

struct FrameBrightness {
    int mean = 0;
    int spread = 0;
};

// Luma-like brightness over a grid of the picture the video output draws, in the window's image.
FrameBrightness brightnessOf(const QImage& window, QQuickItem* video) {
    const QRectF content = video->property("contentRect").toRectF();
    const QRectF box = video->mapRectToScene(content.isEmpty() ? video->boundingRect() : content);
    const qreal scale = window.devicePixelRatio();
    int lo = 255, hi = 0;
    int64_t sum = 0, n = 0;
    for (int y = int(box.top() + 4); y < int(box.bottom() - 4); y += 7)
        for (int x = int(box.left() + 4); x < int(box.right() - 4); x += 7) {
            const QColor c = window.pixelColor(int(x * scale), int(y * scale));
            const int v = (c.red() * 3 + c.green() * 6 + c.blue()) / 10;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            ++n;
        }
    return {n ? int(sum / n) : 0, hi - lo};
}

} // namespace

TEST(ReelPlaybackWindow, ADemoClipDrawsPausesOnATapAndHoldsItsPlaceWhilePaused) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    kit::DevServerProcess server(true);
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    registerThemeTypes();
    registerReelsQml();
    registerProfilesQml();
    // The seed's lines may reach the log a little after the server listens.
    const QRegularExpression line(QStringLiteral("demo account bob: \\S+ (\\S+)"));
    QRegularExpressionMatch m;
    ASSERT_TRUE(kit::eventually([&] { return (m = line.match(server.log())).hasMatch(); }, 20s));
    const QString token =
        QString::fromStdString(server.phoneSession(m.captured(1)).value("access_token", ""));
    DiscoverApi bob(server.url() + QStringLiteral("/discover"),
                    [token]() -> QCoro::Task<std::optional<QString>> {
                        co_return std::optional<QString>(token);
                    });

    SystemClock clock;
    SystemTimers timers;
    ViewReports reports(clock);
    ReelPageContext context(bob, reels_support::english(), clock, timers, reports,
                            QStringLiteral("foryou"));
    ReelsTab tab(context, QStringLiteral("en"));
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelsTab.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&tab)}},
                       QSize(420, 760));
    ASSERT_TRUE(
        QSGRendererInterface::isApiRhiBased(ui.window()->rendererInterface()->graphicsApi()))
        << "video is drawn by the hardware scene graph only";
    tab.start();
    ui.waitUntil([&] { return tab.state() == QLatin1String("viewer"); }, 20s);
    ReelsViewer& viewer = *tab.viewer();
    int first = -1;
    for (int i = 0; i < viewer.count() && first < 0; ++i) {
        const Reel& r = viewer.shown()[static_cast<size_t>(i)]->reel();
        if (!r.sponsored && !r.isPhotos() && !r.sensitive && !r.videoUrl.isEmpty())
            first = i;
    }
    ASSERT_GE(first, 0);
    QQuickItem* slot = reels_support::swipeTo(ui, viewer, first);
    ReelPage* page = viewer.pageAt(first);
    QQuickItem* video = descendant(slot, QStringLiteral("reel-video"));
    QQuickItem* card = descendant(slot, QStringLiteral("reel-card"));
    ASSERT_NE(video, nullptr);

    // Playing: the picture is drawn, and it is not black.
    ui.waitUntil([&] { return page->showVideo() && page->positionMs() >= 500; }, kPlayBound);
    FrameBrightness drawn;
    ui.waitUntil(
        [&] {
            drawn = brightnessOf(ui.grab(), video);
            return drawn.mean > 24;
        },
        10s);
    EXPECT_TRUE(video->isVisible());

    // A tap pauses once the double-tap wait has passed; the position then stands still.
    ui.click(card);
    ui.waitUntil([&] { return page->paused() && !page->player()->playing(); }, 5s);
    EXPECT_TRUE(descendant(slot, QStringLiteral("reel-play"))->isVisible());
    const qint64 held = page->positionMs();
    QElapsedTimer still;
    still.start();
    // Time has to pass for a position to stand still; the window keeps drawing meanwhile.
    ui.waitUntil([&] { return still.elapsed() >= 1200; }, 5s);
    EXPECT_LE(std::abs(page->positionMs() - held), 40) << held << " " << page->positionMs();
    EXPECT_LE(std::abs(page->player()->position() - held), 40);
    EXPECT_GT(brightnessOf(ui.grab(), video).mean, 24) << "the paused frame stays drawn";

    // The next tap plays on from there.
    ui.click(card);
    ui.waitUntil([&] { return !page->paused() && page->player()->playing(); }, 5s);
    // Either on from the held place or, past the end, round again from the start.
    ui.waitUntil([&] { return std::abs(page->positionMs() - held) >= 300; }, kPlayBound);
    EXPECT_FALSE(descendant(slot, QStringLiteral("reel-play"))->isVisible());

    const QString shots = qEnvironmentVariable("VARNOK_SHOTS_DIR");
    if (!shots.isEmpty())
        ui.grab().save(shots + QStringLiteral("/reel-playback-window.png"));
}
