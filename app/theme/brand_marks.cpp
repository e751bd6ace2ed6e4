/*
 * Paints the brand symbol, the logo with its word, and the app icon as vector shapes, so they can
 * be drawn at any size. SymbolPainter holds the shape, and the others place it in boxes of its 100
 * to 102 proportions. Setters that change a size also renew the implicit size, while colour
 * setters only ask for a repaint.
 */
#include "theme/brand_marks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

void SymbolPainter::paint(QPainter& p, const QRectF& box) const {
    const double sx = box.width() / 100.0, sy = box.height() / 102.0;
    auto at = [&](double x, double y) { return QPointF(box.left() + x * sx, box.top() + y * sy); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath v;
    v.moveTo(at(14, 38));
    v.lineTo(at(50, 91));
    v.lineTo(at(86, 38));
    // Half of the 27-unit stroke reaches past the end points, so arms that start at x 14 and 86
    // span 0.5 to 99.5 of the 100 units. The smaller of the two scales keeps the stroke within a
    // box of other proportions.
    QPen pen(colour_, 27 * std::min(sx, sy), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawRoundedRect(QRectF(at(36, 0), at(64, 28)), 7 * sx, 7 * sy);
    p.restore();
}

VarnokSymbol::VarnokSymbol(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setImplicitSize(size_ * 100 / 102, size_);
}

void VarnokSymbol::setSize(double size) {
    if (size == size_)
        return;
    size_ = size;
    setImplicitSize(size_ * 100 / 102, size_);
    update();
    emit changed();
}

void VarnokSymbol::setColour(QColor colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
    emit changed();
}

void VarnokSymbol::paint(QPainter* painter) {
    SymbolPainter(colour_).paint(*painter, QRectF(0, 0, size_ * 100 / 102, size_));
}

namespace {

QFont wordFont(double size) {
    QFont f("Outfit");
    // setPixelSize() needs a value above zero, hence the floor of 1 for tiny or zero sizes.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(QFont::ExtraBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return f;
}

} // namespace

VarnokLogo::VarnokLogo(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    relayout();
}

void VarnokLogo::relayout() {
    // Measured with the same font that paint() sets, so the reserved width fits the drawn word. At
    // a height of 44 the symbol is 55 high and about 53.9 wide, and the gap is 14.08.
    wordWidth_ = QFontMetricsF(wordFont(wordSize())).horizontalAdvance(QStringLiteral("VARNOK"));
    setImplicitSize(symbolSize() * 100 / 102 + gap() + wordWidth_, std::max(symbolSize(), h_));
    update();
}

void VarnokLogo::setH(double h) {
    if (h == h_)
        return;
    h_ = h;
    relayout();
    emit changed();
}

void VarnokLogo::setWordColour(QColor c) {
    if (c == word_)
        return;
    word_ = c;
    update();
    emit changed();
}

void VarnokLogo::setSymbolColour(QColor c) {
    if (c == symbol_)
        return;
    symbol_ = c;
    update();
    emit changed();
}

void VarnokLogo::paint(QPainter* p) {
    const double bottom = implicitHeight();
    const double sw = symbolSize() * 100 / 102;
    // The symbol sits a little above the bottom edge that the word's box rests on.
    SymbolPainter(symbol_).paint(*p,
                                 QRectF(0, bottom - 0.02 * h_ - symbolSize(), sw, symbolSize()));
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setFont(wordFont(wordSize()));
    p->setPen(word_);
    const QFontMetricsF fm(p->font());
    // A line height of 0.7 makes the word's box h high; the capitals fill it from the baseline.
    p->drawText(QPointF(sw + gap(), bottom - (h_ - fm.capHeight()) / 2), QStringLiteral("VARNOK"));
    p->restore();
}

VarnokAppIcon::VarnokAppIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setImplicitSize(s_, s_);
}

void VarnokAppIcon::setS(double s) {
    if (s == s_)
        return;
    s_ = s;
    setImplicitSize(s_, s_);
    update();
    emit changed();
}

void paintAppIcon(QPainter& p, double s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF22113D));
    p.drawRoundedRect(QRectF(0, 0, s, s), 0.225 * s, 0.225 * s);
    p.restore();
    // With s at 30 the symbol is 18.36 high and 18 wide, and centring puts it at x 6, y 5.82.
    const double size = 0.612 * s, w = size * 100 / 102;
    SymbolPainter(QColor::fromRgba(0xFFFF5A3C))
        .paint(p, QRectF((s - w) / 2, (s - size) / 2, w, size));
}

void VarnokAppIcon::paint(QPainter* p) {
    paintAppIcon(*p, s_);
}
