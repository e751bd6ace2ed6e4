// Shows the look and face choosers over a filtered picture in a real window and saves a picture
// of it, for looking at under Xvfb:
//   filter_strips_shot OUT.png [dark] [ar]
#include "filters/face_art.h"
#include "filters/filter_preview.h"
#include "filters/filter_strips.h"
#include "filters/filter_texts.h"
#include "kit/face_fixture.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_locale.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace filter_strips_shot {

QImage stripsPicture() {
    // The factors keep the channels in range: red ends at 254, green runs from 120 to 179 and blue
    // falls from 255 to 1.
    QImage image(480, 360, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 255 / 480, 120 + y / 6, 255 - y * 255 / 360, 255));
    return image;
}

// Builds four strips, loads a QML scene that shows them, fills in the preview and the face, and
// saves the window after a delay. Returns 2 for a missing output path, 1 when the scene cannot be
// created, and otherwise the event loop's result.
int run(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: filter_strips_shot OUT.png [dark] [ar]\n");
        return 2;
    }
    // Both words are looked up anywhere in the list, so their order does not matter.
    const bool dark = args.contains(QStringLiteral("dark"));
    const QString language =
        args.contains(QStringLiteral("ar")) ? QStringLiteral("ar") : QStringLiteral("en");
    kit::useBuildFonts();
    // The types must be registered before the engine loads the scene, since its imports and
    // Tokens.page depend on them.
    registerThemeTypes();
    Tokens::instance().setDark(dark);
    AppTheme::instance().apply(dark);
    registerFiltersQml();
    if (language == QLatin1String("ar"))
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    const FilterTexts texts = FilterTexts::chat(*lookupChatL10n(Locale(language)));
    LookStrip looks(texts);
    looks.setLook(QStringLiteral("cinema"));
    // Feeds a reported look straight back so that a tap shows in the strip. The camera strips get
    // no such callback and stay inert.
    looks.setOnChanged([&looks](std::optional<QString> look) { looks.setLook(look); });
    FaceStrip faces(texts);
    FaceEffects effects;
    effects.sticker = QStringLiteral("glasses");
    effects.eyes = 0.6;
    faces.setEffects(effects);
    // Amounts add the eyes and slim toggles; cameraFaces goes without them, so both forms are in
    // the picture.
    faces.setAmounts(true);
    faces.setOnChanged([&faces](FaceEffects e) { faces.setEffects(e); });
    LookStrip cameraLooks(texts);
    cameraLooks.setDark(true);
    cameraLooks.setLook(QStringLiteral("warm"));
    FaceStrip cameraFaces(texts);
    cameraFaces.setDark(true);
    cameraFaces.setEffects(effects);

    // Declared after the strips so that the scene, which holds plain pointers to them, is
    // destroyed first.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Varnok
import Varnok.Filters
Rectangle {
    id: shotRoot
    width: 480; height: 720
    color: Tokens.page
    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true
    required property QtObject looks
    required property QtObject faces
    required property QtObject cameraLooks
    required property QtObject cameraFaces
    Column {
        anchors.fill: parent
        spacing: 12
        Loader { width: parent.width; Component.onCompleted: setSource("qrc:/varnok/filters/FilterChipStrip.qml", { chooser: shotRoot.looks }) }
        Loader { width: parent.width; Component.onCompleted: setSource("qrc:/varnok/filters/FilterChipStrip.qml", { chooser: shotRoot.faces }) }
        Item {
            width: parent.width; height: 360
            FilterPreview { objectName: "strips-preview"; anchors.fill: parent }
            FaceStickerPainter { objectName: "strips-face"; anchors.fill: parent; sticker: "glasses" }
            Column {
                anchors.bottom: parent.bottom; anchors.bottomMargin: 12; width: parent.width
                spacing: 8
                Loader { width: parent.width; Component.onCompleted: setSource("qrc:/varnok/filters/FilterChipStrip.qml", { chooser: shotRoot.cameraLooks }) }
                Loader { width: parent.width; Component.onCompleted: setSource("qrc:/varnok/filters/FilterChipStrip.qml", { chooser: shotRoot.cameraFaces }) }
            }
        }
    }
}
)",
                      QUrl(QStringLiteral("qrc:/strips-shot.qml")));
    // The root's properties are marked required, so they have to be given at creation. On an error
    // the result is null and the component carries the message.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{"looks", QVariant::fromValue<QObject*>(&looks)},
         {"faces", QVariant::fromValue<QObject*>(&faces)},
         {"cameraLooks", QVariant::fromValue<QObject*>(&cameraLooks)},
         {"cameraFaces", QVariant::fromValue<QObject*>(&cameraFaces)}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(480, 720);
    auto* item = qobject_cast<QQuickItem*>(root.get());
    // setParentItem only places the item in the window; root keeps ownership. The window is
    // declared later and so is destroyed before the item.
    item->setParentItem(window.contentItem());
    // Found by objectName, so the names used here and in the QML text must change together.
    auto* preview = item->findChild<FilterPreview*>(QStringLiteral("strips-preview"));
    preview->setPicture(stripsPicture());
    FilterEdits edits;
    edits.look = QStringLiteral("warm");
    edits.adjust.contrast = 0.3;
    preview->setEdits(edits);
    // One upright face in the middle of the picture, for the glasses.
    const std::vector<double> flat = kit::uprightFacePoints();
    item->findChild<FaceStickerPainter*>(QStringLiteral("strips-face"))
        ->setFaces({*FacePoints::fromFlat(flat, 0, false)});
    window.show();
    // The grab has to come after the loaders, the look and the first frames are done, and the
    // fixed delay leaves time for them. The captured references stay valid because run() is still
    // inside exec() when the timer fires.
    QTimer::singleShot(1500, [&] {
        window.grabWindow().save(args[1]);
        app.quit();
    });
    return app.exec();
}

// A namespace-scope object, constructed at program start, which is how the name and run() reach
// kit::Gallery.
const kit::Gallery entry("filter_strips_shot", run);

} // namespace filter_strips_shot
