/*
 * Turns a gallery program's arguments into one QML component on screen. The parsed choice goes
 * first to startGallery, which sets fonts, theme and layout direction for the whole process, and
 * then to showInPhoneColumn, which writes a small root file around the component and loads it.
 * That order matters: the window takes its background from the theme tokens, so the shade has to
 * be set before.
 */
#include "kit/gallery_window.h"

#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QTemporaryDir>
#include <cstdio>

namespace kit {

std::optional<GalleryChoice> galleryChoice(QStringList args, const QStringList& states,
                                           const char* program) {
    GalleryChoice choice;
    // The two flags are taken out wherever they stand, so "prog dark home ar" leaves "prog home"
    // and the state is at index 1.
    choice.dark = args.removeAll(QStringLiteral("dark")) > 0;
    choice.arabic = args.removeAll(QStringLiteral("ar")) > 0;
    if (args.size() < 2 || !states.contains(args[1])) {
        std::fprintf(stderr, "usage: %s <state> [dark] [ar]; states: %s\n", program,
                     qPrintable(states.join(QLatin1Char(' '))));
        return std::nullopt;
    }
    choice.state = args[1];
    return choice;
}

void startGallery(const GalleryChoice& choice) {
    kit::useBuildFonts();
    registerThemeTypes();
    Tokens::instance().setDark(choice.dark);
    AppTheme::instance().apply(choice.dark);
    if (choice.arabic)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
}

bool showInPhoneColumn(QQuickView& view, const QString& folder, const QString& type, QObject* model,
                       const GalleryChoice& choice, const QString& title) {
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setColor(Tokens::instance().page());
    view.setTitle(title);
    // The root declares "shown" as a required property, so its value must be set before setSource
    // creates the root.
    view.setInitialProperties({{QStringLiteral("shown"), QVariant::fromValue(model)}});
    // The root is written out, since the column's type is only known here; it stays for the run.
    static QTemporaryDir scratch;
    QFile root(scratch.filePath(QStringLiteral("Root.qml")));
    if (!root.open(QIODevice::WriteOnly))
        return false;
    root.write("import QtQuick\nimport Varnok\nimport \"" + folder.toUtf8() +
               "\"\nRectangle {\n  required property QtObject shown\n  color: Tokens.page\n"
               "  LayoutMirroring.enabled: " +
               QByteArray(choice.arabic ? "true" : "false") +
               "\n  LayoutMirroring.childrenInherit: true\n"
               "  Item {\n    width: 420\n    height: parent.height\n"
               "    anchors.horizontalCenter: parent.horizontalCenter\n    clip: true\n    " +
               type.toUtf8() +
               " {\n      model: shown\n      anchors.fill: parent\n    }\n  }\n}\n");
    // Closing flushes the text to disk before the view reads the file by its path.
    root.close();
    view.setSource(QUrl::fromLocalFile(root.fileName()));
    if (view.status() != QQuickView::Ready)
        return false;
    announceFirstFrame(view);
    view.show();
    return true;
}

} // namespace kit
