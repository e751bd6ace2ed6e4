// Shows one reels screen in a real window, for screenshots under Xvfb:
//   reels_screens_shot video | paused | photos | veiled | mine [dark] [ar]
#include "discover/discover_api.h"
#include "discover/reels_qml.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_viewer.h"
#include "kit/fake_video_player.h"
#include "kit/first_frame.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

Reel shotReel(const QString& state) {
    Reel r;
    r.id = QStringLiteral("shot");
    r.author.handle = QStringLiteral("bob");
    r.author.displayName = QStringLiteral("Bob");
    r.caption = QStringLiteral("Morning light over the harbour, and the first coffee of the day");
    r.category = QStringLiteral("travel");
    r.videoUrl = QStringLiteral("http://127.0.0.1:9/v/shot.mp4");
    r.likes = 1250;
    r.comments = 14;
    r.reposts = 3;
    if (state == QLatin1String("photos")) {
        r.videoUrl.clear();
        for (int i = 0; i < 5; ++i)
            r.photoUrls << QStringLiteral("http://127.0.0.1:9/p/%1.jpg").arg(i);
    }
    if (state == QLatin1String("veiled"))
        r.sensitive = true;
    if (state == QLatin1String("mine")) {
        r.mine = true;
        r.likesOff = true;
        r.audience = QStringLiteral("contacts");
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool dark = args.removeAll(QStringLiteral("dark")) > 0;
    const bool arabic = args.removeAll(QStringLiteral("ar")) > 0;
    const QStringList states{"video", "paused", "photos", "veiled", "mine"};
    if (args.size() < 2 || !states.contains(args[1])) {
        std::fprintf(stderr,
                     "usage: reels_screens_shot video|paused|photos|veiled|mine [dark] [ar]\n");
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

    SystemClock clock;
    SystemTimers timers;
    DiscoverApi api(QStringLiteral("http://127.0.0.1:9/discover"),
                    []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    const auto texts =
        lookupDiscoverL10n(Locale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    ViewReports reports(clock);
    kit::FakePlayerFactory players;
    ReelList list;
    list.reset(QList<Reel>{shotReel(state)});
    ReelPageContext context(api, *texts, clock, timers, reports, QStringLiteral("foryou"));
    ReelsViewer viewer(context, &list, 0, 0.0, {}, players.factory());
    ReelPage* page = viewer.pageAt(0);
    if (state == QLatin1String("paused"))
        page->pauseFor();
    if (state == QLatin1String("photos"))
        page->setPhotoIndex(1);

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 760);
    view.setColor(Tokens::instance().page());
    view.setTitle(QStringLiteral("reels ") + state);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&viewer)}});
    // The app's root mirrors the layout for right-to-left languages; this stands in for it.
    QTemporaryDir scratch;
    QFile root(scratch.filePath(QStringLiteral("Root.qml")));
    if (!root.open(QIODevice::WriteOnly))
        return 1;
    root.write(
        QByteArrayLiteral("import QtQuick\nimport \"qrc:/varnok/discover\"\n"
                          "Item {\n  required property QtObject model\n"
                          "  LayoutMirroring.enabled: ") +
        (arabic ? "true" : "false") +
        QByteArrayLiteral("\n  LayoutMirroring.childrenInherit: true\n"
                          "  ReelsViewer { anchors.fill: parent; model: parent.model }\n}\n"));
    root.close();
    view.setSource(QUrl::fromLocalFile(root.fileName()));
    if (view.status() != QQuickView::Ready)
        return 1;
    kit::announceFirstFrame(view);
    view.show();
    return app.exec();
}
