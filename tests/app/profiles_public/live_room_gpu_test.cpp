// A viewer's live room in a real window on the hardware scene graph, over the local server's
// relay from a generated host: the window keeps drawing while decoded frames arrive, the card
// shows the host's picture, a tapped heart rises and the host's gift bursts.
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/generated_camera.h"
#include "kit/kit.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/tone_microphone.h"
#include "platform/json.h"
#include "profiles_public/live/live_room_screen.h"
#include "profiles_public/live/relay_live_room.h"
#include "shell/app_navigator.h"
#include "shell/shell_types.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

RelayLiveRoom::Options small() {
    RelayLiveRoom::Options o;
    o.settings.camera = {640, 360, 15, 500'000};
    o.playSound = false;
    return o;
}

std::unique_ptr<DiscoverApi> client(kit::DevServerProcess& server, const char* phone,
                                    const char* handle) {
    const QString account = server.fixtureAccount(QString::fromLatin1(phone));
    const QString token =
        QString::fromStdString(server.phoneSession(account).value("access_token", ""));
    auto made = std::make_unique<DiscoverApi>(
        server.url() + "/discover",
        [token]() -> QCoro::Task<std::optional<QString>> { co_return std::optional(token); });
    kit::await(made->saveProfile({"", QString::fromLatin1(handle), QString::fromLatin1(handle)}));
    return made;
}

// The spread of luma-like brightness over a grid of the item's pixels in the window's picture.
int spread(const QImage& window, QQuickItem* item) {
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal scale = window.devicePixelRatio();
    int lo = 255, hi = 0;
    for (int y = int(box.top() + 8); y < int(box.bottom() - 8); y += 9)
        for (int x = int(box.left() + 8); x < int(box.right() - 8); x += 9) {
            const QColor c = window.pixelColor(int(x * scale), int(y * scale));
            const int v = (c.red() * 3 + c.green() * 6 + c.blue()) / 10;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return hi - lo;
}

} // namespace

TEST(LiveRoomWindow, AViewerSeesTheHostsPictureHeartsRiseAndAGiftBursts) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    registerShellTypes();
    kit::DevServerProcess server;
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    kit::ManualClock clock;
    kit::GeneratedCameras cameras{clock};
    cameras.script->pixelFormat = QVideoFrameFormat::Format_YUV420P;
    cameras.script->frameSize = QSize(640, 360);
    cameras.script->framesPerSecond = 15;
    kit::ToneMicrophones tones;
    auto alice = client(server, "+15557800001", "alice_window");
    auto bob = client(server, "+15557800002", "bob_window");
    const nlohmann::ordered_json approve = {{"handle", "alice_window"}, {"decision", "approved"}};
    server.dev("POST", "/dev/discover/live/applications", &approve);

    const LiveStream live = kit::await(alice->startLive(QStringLiteral("Window")));
    RelayLiveRoom host(small());
    kit::await(host.connect(*live.url, *live.token));
    kit::await(host.setMicrophoneEnabled(true));
    ASSERT_NE(kit::await(host.setCameraEnabled(true)), nullptr);
    cameras.last->stream();

    AppNavigator navigator;
    ProfilesEnv env;
    env.discover = bob.get();
    env.navigator = &navigator;
    LiveStream shown = live;
    shown.url.reset();
    shown.token.reset();
    LiveRoomScreen screen(env, shown, false, [] {
        return std::unique_ptr<LiveRoom>(std::make_unique<RelayLiveRoom>(small()));
    });
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/profiles_public/LiveRoomScreen.qml"),
                       {{"model", QVariant::fromValue<QObject*>(&screen)}}, QSize(480, 860));
    ASSERT_TRUE(
        QSGRendererInterface::isApiRhiBased(ui.window()->rendererInterface()->graphicsApi()))
        << "video is drawn by the hardware scene graph only";
    int drawn = 0;
    QObject::connect(ui.window(), &QQuickWindow::frameSwapped, ui.window(), [&drawn] { ++drawn; });
    kit::await(screen.start(), 20s);

    // Frames come in and the window keeps drawing them.
    ui.waitUntil([&] { return screen.video() && screen.video()->frames() >= 5; }, 30s);
    const quint64 framesThen = screen.video()->frames();
    const int drawnThen = drawn;
    ui.waitUntil(
        [&] { return screen.video()->frames() >= framesThen + 10 && drawn >= drawnThen + 10; },
        30s);
    QQuickItem* card = ui.find(QStringLiteral("live-card"));
    ui.waitUntil([&] { return spread(ui.grab(), card) > 30; }, 20s);

    // A tapped heart floats up from the corner. Each step of the hearts remakes their items, so
    // the heart is looked up by its name every time.
    const auto heartY = [&]() -> std::optional<qreal> {
        for (QQuickItem* item : ui.findAll(QStringLiteral("heart-0")))
            if (item->objectName() == QLatin1String("heart-0") && item->isVisible())
                return item->mapToScene(QPointF()).y();
        return std::nullopt;
    };
    ui.click(ui.find(QStringLiteral("live-heart")));
    ui.waitUntil([&] { return heartY().has_value(); }, 5s);
    const qreal startY = *heartY();
    ui.waitUntil([&] { return heartY().value_or(startY) < startY - 40; }, 10s);

    // The host's gift bursts in the middle of the card.
    kit::await(host.publishData(QByteArrayLiteral("g:rose"), true));
    ui.waitUntil([&] { return screen.shownGift() == QLatin1String("rose"); }, 10s);
    QQuickItem* burst = ui.find(QStringLiteral("gift-burst-rose"));
    EXPECT_TRUE(burst->isVisible());
    // Grown in from a third of its size while it shows.
    ui.waitUntil([&] { return std::abs(burst->scale() - 1.0) < 0.02; }, 2s);
    const QPointF centre = burst->mapToScene(QPointF(burst->width() / 2, burst->height() / 2));
    const QPointF cardCentre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    EXPECT_LT(std::abs(centre.x() - cardCentre.x()), 2);
    EXPECT_LT(std::abs(centre.y() - cardCentre.y()), 2);

    const QString shots = qEnvironmentVariable("VARNOK_SHOTS_DIR");
    if (!shots.isEmpty())
        ui.grab().save(shots + QStringLiteral("/live-room-window.png"));
}
