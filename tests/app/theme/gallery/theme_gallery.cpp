// Every styled control, and one of its popups open, in a real 1280 x 720 window, for screenshots:
// theme_gallery controls|dialog|menu|sheet|combo [light|dark]. Runs until the window is closed.

#include "kit/first_frame.h"
#include "shell/app_mount.h"
#include "theme/icons.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

const kit::Gallery entry("theme_gallery", [](QGuiApplication& app, const QStringList& arguments) {
    const QStringList args = arguments;
    const QString shown = args.value(1);
    const QString theme = args.value(2, QStringLiteral("light"));
    const QStringList states = {"controls", "dialog", "menu", "sheet", "combo"};
    if (!states.contains(shown) || (theme != u"light" && theme != u"dark")) {
        std::fprintf(stderr,
                     "usage: theme_gallery controls|dialog|menu|sheet|combo [light|dark]\n");
        return 2;
    }
    loadBundledFonts(QCoreApplication::applicationDirPath() + "/../../bin/data/assets");
    useBodyFont();
    registerThemeTypes();
    const bool dark = theme == u"dark";
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);

    QQmlEngine engine;
    QQuickWindow window;
    window.setTitle(QStringLiteral("Theme gallery"));
    window.resize(1280, 720);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/varnok/theme_gallery/ThemeGallery.qml")));
    // The gallery opens its popup when completed; a popup finds its window through its parent
    // items, so the root joins the window's content before its creation completes.
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    auto* root = qobject_cast<QQuickItem*>(made.get());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    component.setInitialProperties(
        root, {{QStringLiteral("shown"), shown}, {QStringLiteral("icons"), iconNames()}});
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    component.completeCreate();
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    kit::announceFirstFrame(window);
    window.show();
    return app.exec();
});
