/*
 * Two Qt Quick items that show an overlay and a single sticker. Their setters store a value and
 * ask for a repaint with update(); the paint methods later hand the stored state to the shared
 * drawing routines in filters/overlay.h, so no drawing happens inside a setter.
 */
#include "filters/overlay_painter.h"

#include "filters/overlay.h"

#include <QPainter>

OverlayPainter::OverlayPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void OverlayPainter::paint(QPainter* painter) {
    paintOverlay(*painter, size(), edits_,
                 selected_ >= 0 ? std::optional<int>(selected_) : std::nullopt);
}

// Repaints on every call, since unlike the setters below it does not compare with the old value
// first.
void OverlayPainter::setEdits(const FilterEdits& edits) {
    edits_ = edits;
    update();
}

void OverlayPainter::setSelected(int index) {
    if (index == selected_)
        return;
    selected_ = index;
    emit selectedChanged();
    update();
}

void OverlayPainter::setRevision(int revision) {
    if (revision == revision_)
        return;
    revision_ = revision;
    emit revisionChanged();
    update();
}

StickerIcon::StickerIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void StickerIcon::paint(QPainter* painter) {
    painter->save();
    painter->translate(width() / 2, height() / 2);
    paintSticker(*painter, sticker_, width());
    painter->restore();
}

void StickerIcon::setSticker(const QString& sticker) {
    if (sticker == sticker_)
        return;
    sticker_ = sticker;
    emit stickerChanged();
    update();
}
