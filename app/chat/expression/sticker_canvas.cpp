/*
 * Shows the sticker being edited and repaints whenever the editor model reports a change.
 */
#include "chat/expression/sticker_canvas.h"

#include "chat/expression/sticker_editor.h"

#include <QPainter>

StickerCanvas::StickerCanvas(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QObject* StickerCanvas::editor() const {
    return editor_.data();
}

void StickerCanvas::setEditor(QObject* editor) {
    auto* model = qobject_cast<StickerEditorModel*>(editor);
    if (model == editor_)
        return;
    // Without this the previous editor would go on triggering repaints.
    if (editor_)
        disconnect(editor_, nullptr, this, nullptr);
    editor_ = model;
    if (editor_)
        connect(editor_, &StickerEditorModel::changed, this, [this] { update(); });
    emit editorChanged();
    update();
}

void StickerCanvas::paint(QPainter* painter) {
    if (!editor_)
        return;
    // The model's offsets are in the square's pixels at its side; draw at that side.
    const double side = editor_->side() > 0 ? editor_->side() : width();
    painter->save();
    if (side > 0 && width() > 0)
        painter->scale(width() / side, width() / side);
    paintSticker(*painter, editor_->photo(), editor_->transform(), editor_->caption(), side);
    painter->restore();
}
