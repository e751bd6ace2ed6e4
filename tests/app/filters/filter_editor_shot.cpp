// The filter editor in a real window, one state each, for looking at:
//   filter_editor_shot <state> [dark] [ar]
// The picture is drawn here; the face tab's face is the kit's upright test face, answered through
// the real face channel.
#include "filters/filter_editor.h"
#include "filters/filter_strips.h"
#include "filters/filter_texts.h"
#include "kit/face_fixture.h"
#include "kit/fake_face_detector.h"
#include "kit/first_frame.h"
#include "kit/gallery_window.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickView>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace filter_editor_shot {

const QStringList kEditorStates{"looks", "adjust",      "face", "stickers", "frames",
                                "text",  "text-dialog", "clip", "overlays"};

// A portrait with a sky, a hill and a sun, so looks and frames read at a glance.
QByteArray editorPicture() {
    QImage image(900, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(240, 200, 150));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 120));
    p.drawEllipse(QPointF(650, 300), 110, 110);
    p.setBrush(QColor(60, 140, 80));
    p.drawEllipse(QPointF(300, 1250), 800, 500);
    p.setBrush(QColor(230, 190, 160));
    p.drawEllipse(QPointF(450, 560), 180, 230); // where the test face sits
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

const kit::Gallery entry("filter_editor_shot", [](QGuiApplication& app,
                                                  const QStringList& arguments) {
    const std::optional<kit::GalleryChoice> choice =
        kit::galleryChoice(arguments, kEditorStates, "filter_editor_shot");
    if (!choice)
        return 2;
    const QString state = choice->state;
    const bool arabic = choice->arabic;
    kit::startGallery(*choice);
    registerFiltersQml();
    const Locale locale(arabic ? QStringLiteral("ar") : QStringLiteral("en"));

    // The face tab exists only under the harness, where the test detector answers.
    qputenv("VARNOK_TEST_HARNESS", "1");
    kit::FakeFaceDetector detector(NativeChannels::instance());
    detector.imageFaces = {kit::uprightFacePoints()};

    FilterEditorInputs in;
    in.picture = editorPicture();
    in.ageBand = QStringLiteral("adult");
    if (state == QLatin1String("clip")) {
        in.texts = FilterTexts::discover(*lookupDiscoverL10n(locale));
        in.allowText = false;
        in.aspect = 0.5625;
        FilterEdits start;
        start.look = QStringLiteral("cinema");
        in.initial = start;
    } else {
        in.texts = FilterTexts::chat(*lookupChatL10n(locale));
    }
    FilterEditorScreen screen(std::move(in));
    if (state == QLatin1String("looks")) {
        screen.lookStrip().tap(1 + int(FilterNames::looks().indexOf("golden")));
        screen.setSlider(QStringLiteral("fx-strength"), 0.7);
    } else if (state == QLatin1String("adjust")) {
        screen.chooseTab(FilterEditorScreen::Tab::adjust);
        screen.setSlider(QStringLiteral("fx-light"), 0.25);
        screen.setSlider(QStringLiteral("fx-warmth"), 0.6);
        screen.setSlider(QStringLiteral("fx-smooth"), 0.4);
    } else if (state == QLatin1String("face")) {
        screen.chooseTab(FilterEditorScreen::Tab::face);
        screen.faceStrip().tap(1 + int(FilterNames::faceStickers().indexOf("party_hat")));
        screen.setSlider(QStringLiteral("fx-eyes"), 1);
    } else if (state == QLatin1String("stickers")) {
        screen.chooseTab(FilterEditorScreen::Tab::stickers);
        screen.addSticker(QStringLiteral("heart"));
        screen.addSticker(QStringLiteral("crown"));
    } else if (state == QLatin1String("overlays")) {
        // Every sticker through the page's own overlay layer, with a frame and a text.
        screen.chooseTab(FilterEditorScreen::Tab::stickers);
        for (const QString& sticker : FilterNames::stickers())
            screen.addSticker(sticker);
        // Spread over a grid by dragging each from an empty corner, as a finger would.
        screen.setBox(1000, 1000);
        for (int i = 0; i < int(screen.edits().items.size()); ++i) {
            const PlacedItem& item = screen.edits().items[size_t(i)];
            const QPointF to(1000 * (0.2 + 0.3 * (i % 3)), 1000 * (0.12 + 0.2 * (i / 3)));
            const QPointF from(1000 * item.x, 1000 * item.y);
            screen.gestures().select(i);
            screen.scaleStart(2, 998);
            screen.scaleUpdate(2 + to.x() - from.x(), 998 + to.y() - from.y(), 0.8, 0);
        }
        screen.chooseFrame(1 + int(FilterNames::frames().indexOf("confetti")));
    } else if (state == QLatin1String("frames")) {
        screen.chooseTab(FilterEditorScreen::Tab::frames);
        screen.chooseFrame(1 + int(FilterNames::frames().indexOf("film")));
    } else if (state == QLatin1String("text") || state == QLatin1String("text-dialog")) {
        screen.chooseTab(FilterEditorScreen::Tab::text);
        screen.openTextDialog();
        screen.chooseTextColor(4);
        screen.finishText(arabic ? QStringLiteral("يوم جميل") : QStringLiteral("Sunny day"));
        if (state == QLatin1String("text-dialog")) {
            screen.openTextDialog();
            screen.chooseTextColor(2);
        }
    }

    QQuickView view;
    if (!kit::showInPhoneColumn(view, QStringLiteral("qrc:/varnok/filters"),
                                QStringLiteral("FilterEditorScreen"), &screen, *choice,
                                QStringLiteral("filter editor ") + state))
        return 1;
    return app.exec();
});

} // namespace filter_editor_shot
