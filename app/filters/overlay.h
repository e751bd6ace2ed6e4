#pragma once

#include "filters/face_points.h"
#include "filters/filter_edits.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QImage;
class QPainterPath;
class QPainter;

// One sticker's shapes in box units (box −0.5..0.5, y down); empty for an unknown name.
QPainterPath stickerOutline(const QString& sticker);

// Draws the sticker centred on the painter's origin in a box of side `side`; the painter is left
// as it was. Unknown names draw nothing.
void paintSticker(QPainter& painter, const QString& sticker, double side);
// Draws the frame over (0, 0)–size; unknown names draw nothing.
void paintFrame(QPainter& painter, const QString& frame, QSizeF size);

// A placed text laid out for a picture width: Figtree 800 at size × W, lines 1.1 × that apart,
// centred, wrapped at 0.92 × W.
struct TextBlock {
    QString text;
    uint32_t color = 0xFFFFFFFF;
    uint32_t shadow = 0x99000000;
    double fontPixels = 0;
    double wrapWidth = 0;
    QSizeF size; // as wide as the widest line, as high as the lines
    struct Line {
        int start = 0;
        int length = 0;
        double width = 0;
    };
    QList<Line> lines;
};
TextBlock textBlock(const PlacedItem& item, double pictureWidth);
// WCAG relative luminance of the colour's RGB over linearised sRGB; alpha is not looked at.
double relativeLuminance(uint32_t argb);
// 0x99000000 on a light text (WCAG luminance ≥ 0.4), 0x99FFFFFF on a dark one.
uint32_t textShadowColor(uint32_t argb);
// Paints the block with its top-left corner at the painter's origin, shadow first.
void paintTextBlock(QPainter& painter, const TextBlock& block);

// The items in order, then the frame; `selected` outlines that item.
void paintOverlay(QPainter& painter, QSizeF size, const FilterEdits& edits,
                  std::optional<int> selected = std::nullopt);

// Face stickers are drawn beneath everything; a test may put its own drawing in their place
// (an empty one puts back the real stickers).
using FaceStickerPaint =
    std::function<void(QPainter&, QSizeF, const QList<FacePoints>&, const QString& sticker)>;
void setFaceStickerPaint(FaceStickerPaint paint);

// The whole overlay as width × height pixels, none when there is nothing to draw (never an empty
// image). Throws std::invalid_argument "size" for a size that cannot be drawn.
QCoro::Task<std::optional<QImage>> renderOverlay(FilterEdits edits, int width, int height,
                                                 QList<FacePoints> faces = {});
// Straight-alpha RGBA bytes of the overlay, or none.
QCoro::Task<std::optional<QByteArray>> overlayRgba(FilterEdits edits, int width, int height,
                                                   QList<FacePoints> faces);
// The overlay without face stickers as PNG bytes, or none.
QCoro::Task<std::optional<QByteArray>> overlayPng(FilterEdits edits, int width, int height);

// Synchronous forms of the above, for callers already on the UI thread.
std::optional<QImage> drawOverlay(const FilterEdits& edits, int width, int height,
                                  const QList<FacePoints>& faces);
std::optional<QByteArray> straightRgba(const QImage& image);
