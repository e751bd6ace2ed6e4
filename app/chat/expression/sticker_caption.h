#pragma once

#include <QRectF>
#include <QString>

class QPainter;

// White extra-bold text with a thick black edge: an outline copy (stroke of a sixth of the size,
// round joins) under a filled copy. Lines wrap at `box`'s width and centre in it; the block
// sits at vertical alignment 0.85 of the box (from -1 at the top to 1 at the bottom).
namespace StickerCaption {
void paint(QPainter& painter, const QString& text, double fontSize, const QRectF& box);
} // namespace StickerCaption
