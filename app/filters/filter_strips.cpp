/*
 * Builds the rows of look and face chips for QML and turns a tapped position back into a value. A
 * subclass lists its chips from its current state, chips() adds the colours, and tap() checks the
 * position before chose() reports through the owner's callback. A tap leaves the stored choice
 * alone: the owner answers with setLook() or setEffects(), whose changed signal makes QML read the
 * row again. chipList() and chose() must keep the same order, as the position is all that links
 * them.
 */
#include "filters/filter_strips.h"

#include "filters/face_art.h"
#include "filters/filter_preview.h"
#include "filters/overlay_painter.h"
#include "theme/tokens.h"

#include <QColor>
#include <QQmlEngine>
#include <QVariantMap>

namespace {

// Strength at which a tap switches big eyes or slim face on; a tap on an amount above 0 gives 0
// instead. An owner's 0.3 thus goes to 0, and once that is set back, the next tap gives 0.6, not
// 0.3.
constexpr double kToggleAmount = 0.6;

} // namespace

ChipStrip::ChipStrip(FilterTexts texts, QObject* parent)
    : QObject(parent)
    , texts_(std::move(texts)) {
    // Light chips take their colours from the theme, so without this QML would keep the old ones
    // after a theme change.
    connect(&Tokens::instance(), &Tokens::changed, this, &ChipStrip::changed);
}

QVariantList ChipStrip::chips() const {
    const Tokens& tokens = Tokens::instance();
    QVariantList out;
    for (const Chip& chip : chipList()) {
        QColor fill;
        QColor ink;
        QColor border;
        if (dark_) {
            // The value is ARGB: alpha 0x33 is 51 of 255, or 20 %. fromRgba keeps it, while
            // QColor's QRgb constructor would drop it and give solid white.
            fill = chip.selected ? QColor(Qt::white) : QColor::fromRgba(0x33FFFFFF);
            ink = chip.selected ? QColor(Qt::black) : QColor(Qt::white);
            border = Qt::transparent;
        } else {
            fill = chip.selected ? tokens.accentFill() : tokens.surface();
            ink = chip.selected ? tokens.onAccentFill() : tokens.ink();
            border = chip.selected ? tokens.accentFill() : tokens.line();
        }
        out.append(QVariantMap{{QStringLiteral("key"), chip.key},
                               {QStringLiteral("label"), chip.label},
                               {QStringLiteral("selected"), chip.selected},
                               {QStringLiteral("fill"), fill},
                               {QStringLiteral("ink"), ink},
                               {QStringLiteral("border"), border}});
    }
    return out;
}

void ChipStrip::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    emit changed();
}

void ChipStrip::setTexts(FilterTexts texts) {
    texts_ = std::move(texts);
    emit changed();
}

void ChipStrip::tap(int index) {
    // Calling an empty std::function throws, so the inert check must come before chose(). The
    // upper bound also drops a late tap on a toggle that setAmounts(false) has removed.
    if (inert() || index < 0 || index >= chipList().size())
        return;
    chose(index);
}

LookStrip::LookStrip(FilterTexts texts, QObject* parent)
    : ChipStrip(std::move(texts), parent) {}

void LookStrip::setLook(std::optional<QString> look) {
    look_ = std::move(look);
    emit changed();
}

void LookStrip::setOnChanged(Changed onChanged) {
    onChanged_ = std::move(onChanged);
    emit changed();
}

QList<ChipStrip::Chip> LookStrip::chipList() const {
    // The first chip stands for an unset look alone; a word that FilterNames::looks() lacks leaves
    // the whole row unselected.
    QList<Chip> chips{{QStringLiteral("fx-look-none"), texts_.noLook, !look_}};
    for (const QString& word : FilterNames::looks())
        chips.append({QStringLiteral("fx-look-") + word, texts_.name(word), look_ == word});
    return chips;
}

void LookStrip::chose(int index) {
    // Looks start at position 1, so a tap on position 3 reports looks().at(2).
    onChanged_(index == 0 ? std::nullopt
                          : std::optional<QString>(FilterNames::looks().at(index - 1)));
}

FaceStrip::FaceStrip(FilterTexts texts, QObject* parent)
    : ChipStrip(std::move(texts), parent) {}

void FaceStrip::setEffects(const FaceEffects& effects) {
    effects_ = effects;
    emit changed();
}

void FaceStrip::setAmounts(bool amounts) {
    amounts_ = amounts;
    emit changed();
}

void FaceStrip::setOnChanged(Changed onChanged) {
    onChanged_ = std::move(onChanged);
    emit changed();
}

QList<ChipStrip::Chip> FaceStrip::chipList() const {
    QList<Chip> chips{{QStringLiteral("fx-face-none"), texts_.faceNone, !effects_.sticker}};
    for (const QString& word : FilterNames::faceStickers())
        chips.append(
            {QStringLiteral("fx-face-") + word, texts_.name(word), effects_.sticker == word});
    if (amounts_) {
        chips.append({QStringLiteral("fx-face-eyes"), texts_.bigEyes, effects_.eyes > 0});
        chips.append({QStringLiteral("fx-face-slim"), texts_.slimFace, effects_.slim > 0});
    }
    return chips;
}

void FaceStrip::chose(int index) {
    // With six stickers, position 0 is the no-sticker chip, 1 to 6 pick a sticker, 7 toggles the
    // eyes and 8 the slim face. The last branch takes whatever is left and relies on tap() having
    // refused positions past the row.
    const QStringList& stickers = FilterNames::faceStickers();
    if (index == 0) {
        onChanged_(effects_.copyWith(std::nullopt, true));
    } else if (index <= stickers.size()) {
        onChanged_(effects_.copyWith(stickers.at(index - 1)));
    } else if (index == stickers.size() + 1) {
        onChanged_(effects_.copyWith(std::nullopt, false, effects_.eyes > 0 ? 0.0 : kToggleAmount));
    } else {
        onChanged_(effects_.copyWith(std::nullopt, false, std::nullopt,
                                     effects_.slim > 0 ? 0.0 : kToggleAmount));
    }
}

void registerFiltersQml() {
    // Has to run before any QML that imports Varnok.Filters is loaded.
    qmlRegisterType<FilterPreview>("Varnok.Filters", 1, 0, "FilterPreview");
    qmlRegisterType<FaceWarpView>("Varnok.Filters", 1, 0, "FaceWarpView");
    qmlRegisterUncreatableType<PreviewItem>("Varnok.Filters", 1, 0, "PreviewItem",
                                            QStringLiteral("a base of the previews"));
    qmlRegisterType<FaceStickerPainter>("Varnok.Filters", 1, 0, "FaceStickerPainter");
    qmlRegisterType<OverlayPainter>("Varnok.Filters", 1, 0, "OverlayPainter");
    qmlRegisterType<StickerIcon>("Varnok.Filters", 1, 0, "StickerIcon");
    qmlRegisterUncreatableType<ChipStrip>("Varnok.Filters", 1, 0, "ChipStrip",
                                          QStringLiteral("made by the screen that owns it"));
    qmlRegisterUncreatableType<LiveFaces>("Varnok.Filters", 1, 0, "LiveFaces",
                                          QStringLiteral("made by the reel camera"));
}
