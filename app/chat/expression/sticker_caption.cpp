/*
 * Draws a caption as outlined text: the words are wrapped into lines, the lines become one glyph
 * path, and that path is stroked and then filled.
 */
#include "chat/expression/sticker_caption.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace {

constexpr double kLineHeight = 1.1;
constexpr double kAlignY = 0.85;

// Greedy wrapping at spaces. A word wider than `width` is not broken; it gets a line of its own
// and sticks out on both sides once centred.
QStringList wrapped(const QString& text, const QFontMetricsF& metrics, double width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString tried = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(tried) > width) {
            lines << line;
            line = word;
        } else {
            line = tried;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

void StickerCaption::paint(QPainter& painter, const QString& text, double fontSize,
                           const QRectF& box) {
    if (text.trimmed().isEmpty() || fontSize <= 0)
        return;
    QFont font;
    // QFont needs a pixel size above zero, so a size such as 0.3 is raised to 1.
    font.setPixelSize(qMax(1, qRound(fontSize)));
    font.setWeight(QFont::ExtraBold);
    const QFontMetricsF metrics(font);
    const QStringList lines = wrapped(text.trimmed(), metrics, box.width());
    const double lineHeight = fontSize * kLineHeight;
    const double blockHeight = lineHeight * double(lines.size());
    // The factor is 0.925 of the free height. One 44-pixel line in a box 360 high leaves 316, so
    // the block starts 292.3 below the top.
    const double top = box.top() + (box.height() - blockHeight) * (1 + kAlignY) / 2;
    // The glyphs sit centred in each line box, as a line height spreads its extra space.
    const double baselineInLine = (lineHeight - metrics.height()) / 2 + metrics.ascent();

    QPainterPath path;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double width = metrics.horizontalAdvance(lines[i]);
        const double x = box.left() + (box.width() - width) / 2;
        path.addText(QPointF(x, top + lineHeight * double(i) + baselineInLine), font, lines[i]);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the glyph outline and the fill drawn afterwards hides its inner
    // half, so a size of 48 shows an edge of about 4 pixels. Filling first would thin the letters.
    QPen edge(Qt::black, fontSize / 6);
    edge.setJoinStyle(Qt::RoundJoin);
    edge.setCapStyle(Qt::RoundCap);
    painter.strokePath(path, edge);
    painter.fillPath(path, Qt::white);
    painter.restore();
}
