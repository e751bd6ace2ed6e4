// The publishing screens in a real window, one state each, for looking at:
//   reel_publishing_shot <state> [dark] [ar]
// Frames come from a stand-in video channel that paints plain pictures.
#include "discover/captions_review.h"
#include "discover/creator_settings_screen.h"
#include "discover/discover_api.h"
#include "discover/drafts_screen.h"
#include "discover/reel_editors.h"
#include "discover/reels_qml.h"
#include "kit/first_frame.h"
#include "kit/recording_proxy.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_tools.h"
#include "platform/clock.h"
#include "platform/native_channels.h"
#include "publish_support.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

const QStringList kPublishStates{"cover",  "overlays",     "captions-waiting", "captions-reviewing",
                                 "drafts", "drafts-empty", "settings-adult",   "settings-minor"};

const QByteArray kShotCues = "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nhello from the camera\n\n"
                             "00:00:02.000 --> 00:00:04.500\nand the second clip\n\n"
                             "00:00:04.500 --> 00:01:15.500\n<b>not bold</b> and a longer line "
                             "that the creator may want to fix\n";

// A sky over a sea, shaded by the position, as a 9:16 JPEG.
QByteArray shotFrame(int64_t ms) {
    QImage image(360, 640, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 640);
    sky.setColorAt(0, QColor::fromHsv(int(200 + ms / 100 % 40), 120, 230));
    sky.setColorAt(0.6, QColor(250, 190, 140));
    sky.setColorAt(0.61, QColor(40, 90, 130));
    sky.setColorAt(1, QColor(20, 40, 70));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(255, 230, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(120 + ms / 50 % 120, 330), 40, 40);
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return out;
}

ReelOverlay shotOverlay(QString text, double x, double y, double size, uint32_t color,
                        int64_t start, int64_t end) {
    ReelOverlay o;
    o.text = std::move(text);
    o.x = x;
    o.y = y;
    o.size = size;
    o.color = color;
    o.startMs = start;
    o.endMs = end;
    return o;
}

struct PublishShotWorld {
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    std::unique_ptr<DiscoverL10n> texts;
    SystemClock clock;
    SystemTimers timers;
    std::shared_ptr<DraftStore> drafts;

    PublishShotWorld() {
        channels.registerHandler(
            "tambrisol/video", [](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const int64_t ms = *args.get<ChannelMap>()->find("ms")->get<int64_t>();
                co_return ChannelValue(shotFrame(ms));
            });
        api = publish_support::discoverOver(proxy.url());
        // The captions stay pending while the waiting state is looked at.
        proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{202, {}, {}});
    }

    std::pair<QString, QObject*> build(const QString& state) {
        const QList<ReelOverlay> overlays{
            shotOverlay("Hello", 0.5, 0.3, 40, 0xFFFFFFFF, 0, 4000),
            shotOverlay("first reel", 0.5, 0.45, 28, 0xFFFF6F61, 0, 4000),
            shotOverlay("see you soon", 0.5, 0.62, 20, 0xFF000000, 0, 4000)};
        if (state == QLatin1String("cover")) {
            auto* s = new CoverPickerScreen(tools, "/shot/reel.mp4", 4500, 1500, 0.5625, overlays,
                                            *texts, {});
            return {QStringLiteral("CoverPickerScreen.qml"), s};
        }
        if (state == QLatin1String("overlays")) {
            auto* s =
                new OverlayEditorScreen(tools, "/shot/reel.mp4", 4500, overlays, 0.5625, *texts);
            s->select(1);
            return {QStringLiteral("OverlayEditorScreen.qml"), s};
        }
        if (state.startsWith(QLatin1String("settings"))) {
            const bool adult = state == QLatin1String("settings-adult");
            proxy.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me"),
                         kit::ProxyAnswer{200,
                                          adult ? R"({"age_band":"adult","comments":"following",
                                                     "allow_download":true,"private":true})"
                                                : R"({"age_band":"16_17","comments":"everyone"})",
                                          {}});
            auto* s = new CreatorSettingsScreen(*api, *texts, {}, {});
            return {QStringLiteral("CreatorSettingsScreen.qml"), s};
        }
        if (state.startsWith(QLatin1String("drafts"))) {
            auto store = std::make_shared<publish_support::MemoryDrafts>();
            if (state == QLatin1String("drafts")) {
                const Time at{
                    QDateTime(QDate(2026, 3, 14), QTime(18, 5)).toMSecsSinceEpoch() * 1000, true};
                store->drafts = {
                    publish_support::storedDraft("d1", "Morning swim #sea", {{0, 4200}}, at),
                    publish_support::storedDraft("d2", "  ", {{500, 3000}, {0, 10000}}, at),
                    publish_support::storedDraft(
                        "d3",
                        "A long caption about the market at night that wraps onto a second "
                        "line and then is cut",
                        {{0, 30000}}, at)};
                store->covers.insert("d1", shotFrame(1000));
            }
            drafts = store;
            auto* s = new DraftsScreen(store, *texts, QStringLiteral("en"), {}, {});
            return {QStringLiteral("DraftsScreen.qml"), s};
        }
        const bool ready = state == QLatin1String("captions-reviewing");
        auto* s = new CaptionsReviewScreen(
            *api, QStringLiteral("r1"), ready ? CaptionsState::ready : CaptionsState::pending,
            ready ? QString::fromUtf8(kShotCues) : QString(), *texts, clock, timers, {});
        return {QStringLiteral("CaptionsReviewScreen.qml"), s};
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool dark = args.removeAll(QStringLiteral("dark")) > 0;
    const bool arabic = args.removeAll(QStringLiteral("ar")) > 0;
    if (args.size() < 2 || !kPublishStates.contains(args[1])) {
        std::fprintf(stderr, "usage: reel_publishing_shot <state> [dark] [ar]; states: %s\n",
                     qPrintable(kPublishStates.join(QLatin1Char(' '))));
        return 2;
    }
    const QString state = args[1];
    useAppFonts(QCoreApplication::applicationDirPath() + "/data/assets");
    registerThemeTypes();
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    registerReelsQml();
    if (arabic)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    PublishShotWorld world;
    world.texts = lookupDiscoverL10n(Locale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    const auto [file, model] = world.build(state);

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setColor(Tokens::instance().page());
    view.setTitle(QStringLiteral("reel publishing ") + state);
    view.setInitialProperties({{QStringLiteral("shown"), QVariant::fromValue(model)}});
    QTemporaryDir scratch;
    QFile root(scratch.filePath(QStringLiteral("Root.qml")));
    if (!root.open(QIODevice::WriteOnly))
        return 1;
    // A phone-wide column in the middle; the app's root mirrors for right-to-left languages.
    root.write("import QtQuick\nimport Varnok\nimport \"qrc:/varnok/discover\"\n"
               "Rectangle {\n  required property QtObject shown\n  color: Tokens.page\n"
               "  LayoutMirroring.enabled: " +
               QByteArray(arabic ? "true" : "false") +
               "\n  LayoutMirroring.childrenInherit: true\n"
               "  Item {\n    width: 440\n    height: parent.height\n"
               "    anchors.horizontalCenter: parent.horizontalCenter\n    clip: true\n    " +
               file.chopped(4).toUtf8() +
               " {\n      model: shown\n      anchors.fill: parent\n    }\n  }\n}\n");
    root.close();
    view.setSource(QUrl::fromLocalFile(root.fileName()));
    if (view.status() != QQuickView::Ready)
        return 1;
    kit::announceFirstFrame(view);
    view.show();
    return app.exec();
}
