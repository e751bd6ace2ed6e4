// Shows one media screen in a real window, for screenshots under Xvfb:
//   media_screens_shot quality-photo | quality-video | player FILE, each [dark]
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "media/media_qml.h"
#include "media/protected_video_model.h"
#include "media/quality_sheet_model.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QGuiApplication>
#include <QQuickView>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace media_screens_shot {

int run(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    // A last "dark" shows the dark theme.
    const bool dark = args.size() > 2 && args.last() == u"dark";
    if (dark)
        args.removeLast();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: media_screens_shot quality-photo|quality-video|player FILE [dark]\n");
        return 2;
    }
    kit::useBuildFonts();
    registerThemeTypes();
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    registerMediaQml();
    // Made before the view, so it goes after it: a screen whose model went first would read
    // null in every binding on its way out.
    std::unique_ptr<QObject> model;
    QString qml;
    if (args[1].startsWith(QLatin1String("quality-"))) {
        model = std::make_unique<QualitySheetModel>(args[1] == QLatin1String("quality-video"));
        qml = QStringLiteral("qrc:/varnok/media/QualitySheet.qml");
    } else if (args[1] == QLatin1String("player") && args.size() > 2) {
        model = std::make_unique<ProtectedVideoModel>(args[2], QStringLiteral("holiday.mp4"));
        qml = QStringLiteral("qrc:/varnok/media/ProtectedVideoScreen.qml");
    } else {
        return 2;
    }
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 720);
    view.setColor(Tokens::instance().page());
    view.setTitle(QStringLiteral("media ") + args[1]);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}});
    view.setSource(QUrl(qml));
    if (view.status() != QQuickView::Ready)
        return 1;
    kit::announceFirstFrame(view);
    view.show();
    return app.exec();
}

const kit::Gallery entry("media_screens_shot", run);

} // namespace media_screens_shot
