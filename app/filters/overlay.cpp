/*
 * Draws stickers, text blocks and picture frames with QPainter, and turns a whole set of edits
 * into a transparent image, raw RGBA bytes or a PNG. The coroutines at the end all go through
 * drawOverlay, which paints face stickers first, then the placed items in list order, then the
 * frame on top. Item positions are fractions of the picture and item sizes are fractions of its
 * width, so the same edits fit any resolution. Sticker shapes live in a unit square around the
 * origin and are scaled when painted.
 */
#include "filters/overlay.h"

#include "filters/face_art.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kOrange = 0xFFFF8A3D;
constexpr uint32_t kYellow = 0xFFFFC83D;
// Texts are laid out at this font size and scaled, so fractional pixel sizes stay exact.
constexpr double kTextReference = 100;
// Overlays larger than this are refused rather than allocated.
constexpr int64_t kOverlayMaxPixels = int64_t(1) << 27;

QColor argbColor(uint32_t argb) {
    return QColor::fromRgba(argb);
}

QPen outlinePen(uint32_t argb) {
    // The width is in sticker units and grows with the sticker: at a side of 200 it is 7 pixels.
    QPen pen(argbColor(argb), 0.035);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void fillPath(QPainter& p, const QPainterPath& path, uint32_t argb) {
    p.fillPath(path, argbColor(argb));
}

void fillOutlined(QPainter& p, const QPainterPath& path, uint32_t fill, uint32_t pen) {
    // Filled first, because the pen straddles the edge and the fill would otherwise cover its
    // inner half.
    fillPath(p, path, fill);
    p.strokePath(path, outlinePen(pen));
}

QPainterPath disc(QPointF c, double r) {
    QPainterPath path;
    path.addEllipse(c, r, r);
    return path;
}

// Point i at radius outer (even) or inner (odd), angle i·π/n − π/2: point 0 straight up.
QPainterPath starPath(QPointF c, int points, double outer, double inner) {
    // Five points make ten corners, 36° apart, alternating between the two radii.
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double a = i * kPi / points - kPi / 2;
        const double r = i % 2 == 0 ? outer : inner;
        const QPointF at = c + QPointF(std::cos(a) * r, std::sin(a) * r);
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

QPainterPath polygonPath(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

QPointF polar(double r, double a) {
    return {std::cos(a) * r, std::sin(a) * r};
}

// Angles here run clockwise on screen with y down; Qt's arcs run the other way, in degrees.
void arcPath(QPainterPath& path, const QRectF& box, double start, double sweep) {
    // A start and sweep of π become −180° and −180°: from the left end over the top to the right
    // end, the upper half of the box.
    const double startDeg = -start * 180 / kPi;
    const double sweepDeg = -sweep * 180 / kPi;
    // Moves to the start of the arc first; arcTo alone would draw a line there from the current
    // position.
    path.arcMoveTo(box, startDeg);
    path.arcTo(box, startDeg, sweepDeg);
}

QPainterPath heartPath() {
    // Runs from the bottom tip up the left lobe to the notch, then down the mirrored right lobe
    // back to the tip.
    QPainterPath path(QPointF(0, 0.38));
    path.cubicTo(QPointF(-0.55, 0.02), QPointF(-0.42, -0.42), QPointF(0, -0.18));
    path.cubicTo(QPointF(0.42, -0.42), QPointF(0.55, 0.02), QPointF(0, 0.38));
    path.closeSubpath();
    return path;
}

QPainterPath cloudPath() {
    QPainterPath rect;
    rect.addRoundedRect(QRectF(QPointF(-0.4, 0.02), QPointF(0.44, 0.26)), 0.12, 0.12);
    // United into one outline, so the overlapping discs leave no inner edges when the path is used
    // as a contour.
    return disc({-0.2, 0.06}, 0.2)
        .united(disc({0.04, -0.08}, 0.26))
        .united(disc({0.26, 0.08}, 0.18))
        .united(rect);
}

// Expects a painter already scaled so that one unit is the sticker's side. An unknown name draws
// nothing.
void drawSticker(QPainter& p, const QString& name) {
    if (name == QLatin1String("heart")) {
        fillOutlined(p, heartPath(), 0xFFFF4D6D, 0xFFFFFFFF);
    } else if (name == QLatin1String("star")) {
        fillOutlined(p, starPath({0, 0}, 5, 0.48, 0.2), kYellow, kOrange);
    } else if (name == QLatin1String("sun")) {
        for (int k = 0; k < 8; ++k) {
            const double a = k * kPi / 4;
            // Each ray is a triangle with its base corners at radius 0.3, just clear of the 0.28
            // disc, and its tip at 0.5.
            fillPath(p, polygonPath({polar(0.3, a - 0.18), polar(0.5, a), polar(0.3, a + 0.18)}),
                     kOrange);
        }
        fillPath(p, disc({0, 0}, 0.28), kYellow);
    } else if (name == QLatin1String("sparkles")) {
        fillPath(p, starPath({-0.12, 0.08}, 4, 0.36, 0.28 * 0.36), 0xFFFFFFFF);
        fillPath(p, starPath({0.25, -0.22}, 4, 0.2, 0.28 * 0.2), kYellow);
        fillPath(p, starPath({0.26, 0.3}, 4, 0.14, 0.28 * 0.14), 0xFFB8F2FF);
    } else if (name == QLatin1String("smiley")) {
        fillOutlined(p, disc({0, 0}, 0.46), kYellow, kOrange);
        QPainterPath eyes;
        eyes.addEllipse(QPointF(-0.15, -0.1), 0.05, 0.08);
        eyes.addEllipse(QPointF(0.15, -0.1), 0.05, 0.08);
        fillPath(p, eyes, 0xFF3B2A12);
        QPainterPath mouth;
        // The arc starts 0.35 radians below the right end and stops the same angle before the left
        // end. Angles run clockwise with y down, so it passes through the bottom and reads as a
        // smile.
        arcPath(mouth, QRectF(-0.25, 0.02 - 0.21, 0.5, 0.42), 0.35, kPi - 0.7);
        QPen pen(argbColor(0xFF3B2A12), 0.06);
        pen.setCapStyle(Qt::RoundCap);
        p.strokePath(mouth, pen);
    } else if (name == QLatin1String("crown")) {
        fillOutlined(p,
                     polygonPath({{-0.45, 0.28},
                                  {-0.45, -0.22},
                                  {-0.2, 0.02},
                                  {0, -0.34},
                                  {0.2, 0.02},
                                  {0.45, -0.22},
                                  {0.45, 0.28}}),
                     kYellow, kOrange);
        fillPath(p, disc({0, 0.14}, 0.07), 0xFFFF4D6D);
        fillPath(p, disc({-0.26, 0.16}, 0.05), 0xFF3A86FF);
        fillPath(p, disc({0.26, 0.16}, 0.05), 0xFF2EC4B6);
    } else if (name == QLatin1String("flower")) {
        for (int k = 0; k < 6; ++k)
            fillPath(p, disc(polar(0.26, k * kPi / 3), 0.19), 0xFFFF8FB8);
        fillPath(p, disc({0, 0}, 0.16), kYellow);
    } else if (name == QLatin1String("rainbow")) {
        static constexpr uint32_t bands[] = {0xFFFF4D4D, 0xFFFF9F1C, 0xFFFFE14D,
                                             0xFF4CD964, 0xFF3A86FF, 0xFF9B5DE5};
        for (int k = 0; k < 6; ++k) {
            // Radii shrink by 0.055 per band while the pen is 0.056 wide, so neighbouring bands
            // overlap slightly and show no gap. The flat caps end them all on the same line, y =
            // 0.2.
            const double r = 0.48 - 0.055 * k;
            QPainterPath arc;
            arcPath(arc, QRectF(-r, 0.2 - r, 2 * r, 2 * r), kPi, kPi);
            QPen pen(argbColor(bands[k]), 0.056);
            pen.setCapStyle(Qt::FlatCap);
            p.strokePath(arc, pen);
        }
    } else if (name == QLatin1String("cloud")) {
        const QPainterPath cloud = cloudPath();
        fillPath(p, cloud, 0xFFDDE6F0);
        // The white copy is shifted up and left, which leaves a rim of the grey one visible at the
        // lower right as shading.
        fillPath(p, cloud.translated(-0.02, -0.03), 0xFFFFFFFF);
    } else if (name == QLatin1String("bolt")) {
        fillOutlined(p,
                     polygonPath({{0.08, -0.48},
                                  {-0.3, 0.06},
                                  {-0.02, 0.06},
                                  {-0.12, 0.48},
                                  {0.3, -0.08},
                                  {0.02, -0.08}}),
                     kYellow, kOrange);
    }
}

// Reals in [0, 1) from the top 27 bits of each draw: the same on every standard library.
class ConfettiDraws {
public:
    // Dropping 5 of the 32 bits leaves 27, and the divisor is 2 to the 27th, so the largest draw
    // stays just below 1. The standard fixes the generator's output but not that of its
    // distributions, hence the scaling by hand.
    double next() { return double(gen_() >> 5) * (1.0 / 134217728.0); }

private:
    // The fixed seed makes each painting of the confetti start from the same sequence, so a given
    // size always gets the same pattern.
    std::mt19937 gen_{95};
};

void paintConfetti(QPainter& p, double w, double h, double m) {
    static constexpr uint32_t colours[] = {0xFFFF4D6D, 0xFFFFC83D, 0xFF3A86FF, 0xFF2EC4B6,
                                           0xFFB388FF};
    ConfettiDraws draws;
    for (int i = 0; i < 90; ++i) {
        // Four draws per piece, taken in this order: place along the edge, depth, turn and size.
        // Changing their number or order would change every piece that follows.
        const double u1 = draws.next(), u2 = draws.next(), u3 = draws.next(), u4 = draws.next();
        const double d = 0.12 * u2;
        QPointF c;
        // Pieces go in turn to the top, bottom, left and right edge, at most 12% of that dimension
        // inwards.
        switch (i % 4) {
        case 0:
            c = {u1 * w, d * h};
            break;
        case 1:
            c = {u1 * w, (1 - d) * h};
            break;
        case 2:
            c = {d * w, u1 * h};
            break;
        default:
            c = {(1 - d) * w, u1 * h};
            break;
        }
        // For a shorter side of 1000 this lies between 12 and 26.
        const double t = (0.012 + 0.014 * u4) * m;
        p.save();
        p.translate(c);
        p.rotate(u3 * 180);
        // Five colours against four edges: the two cycles share no factor, so each edge gets every
        // colour.
        const QColor colour = argbColor(colours[i % 5]);
        // Odd pieces are discs and even ones are strips twice as long as they are high.
        if (i % 2 == 1)
            p.fillPath(disc({0, 0}, 0.7 * t), colour);
        else
            p.fillRect(QRectF(-t, -t / 2, 2 * t, t), colour);
        p.restore();
    }
}

double wcagChannel(int v) {
    // Undoes the sRGB curve, since the luminance weights may only be summed over linear light.
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QFont textFont() {
    QFont font(QStringLiteral("Figtree"));
    font.setWeight(QFont::ExtraBold);
    font.setPixelSize(int(kTextReference));
    return font;
}

// The layout at the reference size; lines are positioned by the caller.
void layoutReference(QTextLayout& layout, const QString& text, double wrap) {
    layout.setFont(textFont());
    layout.setText(text);
    QTextOption option(Qt::AlignLeft);
    // Breaks between words where it can and inside a word that is wider than the line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    // Qt requires lines to be created between beginLayout and endLayout; an invalid line means
    // that the text is used up.
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(wrap);
    layout.endLayout();
}

// A box blur of the premultiplied layer, run three times each way: close to a Gaussian.
void boxBlur(QImage& image, int radius) {
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    std::vector<uint32_t> line(size_t(std::max(w, h)));
    // Blurs one row or column in place with a sliding sum, so the cost per pixel does not depend
    // on the radius. The step is the distance between neighbours: 1 along a row, the stride down a
    // column.
    const auto pass = [&](uint32_t* base, int count, int step) {
        // Read from a copy, because the pass overwrites pixels that the window still has to
        // subtract later.
        for (int i = 0; i < count; ++i)
            line[size_t(i)] = base[size_t(i) * size_t(step)];
        const int span = 2 * radius + 1;
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int idx, int sign) {
            // Pixels outside the image count as transparent while the divisor stays the full span,
            // so the blur fades out towards the borders.
            if (idx < 0 || idx >= count)
                return;
            const uint32_t v = line[size_t(idx)];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((v >> (8 * c)) & 0xFF);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < count; ++i) {
            uint32_t out = 0;
            // All four channels are divided alike and rounded down, so no colour channel can come
            // out above its alpha and the pixel stays valid premultiplied data.
            for (int c = 0; c < 4; ++c)
                out |= uint32_t(sum[c] / span) << (8 * c);
            base[size_t(i) * size_t(step)] = out;
            // Slides the window by one. With radius 2, going from pixel 0 to 1 drops index −2,
            // which is outside and ignored, and adds index 3.
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    };
    auto* bits = reinterpret_cast<uint32_t*>(image.bits());
    // Counted in pixels of four bytes, as the column pass steps through 32-bit values.
    const int stride = int(image.bytesPerLine() / 4);
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(bits + size_t(y) * size_t(stride), w, 1);
        for (int x = 0; x < w; ++x)
            pass(bits + x, h, stride);
    }
}

// One painter function for the whole process, empty until one is set; drawOverlay then uses the
// built-in face stickers.
FaceStickerPaint& faceStickerPaint() {
    static FaceStickerPaint paint;
    return paint;
}

} // namespace

// The shapes are in the same unit coordinates that drawSticker uses. For the smiley and the
// rainbow it is an open arc, the mouth and the outermost band; names not handled here give an
// empty path.
QPainterPath stickerOutline(const QString& sticker) {
    if (sticker == QLatin1String("heart"))
        return heartPath();
    if (sticker == QLatin1String("star"))
        return starPath({0, 0}, 5, 0.48, 0.2);
    if (sticker == QLatin1String("cloud"))
        return cloudPath();
    if (sticker == QLatin1String("smiley")) {
        QPainterPath mouth;
        arcPath(mouth, QRectF(-0.25, 0.02 - 0.21, 0.5, 0.42), 0.35, kPi - 0.7);
        return mouth;
    }
    if (sticker == QLatin1String("rainbow")) {
        QPainterPath arc;
        arcPath(arc, QRectF(-0.48, 0.2 - 0.48, 0.96, 0.96), kPi, kPi);
        return arc;
    }
    return {};
}

void paintSticker(QPainter& painter, const QString& sticker, double side) {
    // Written as a negated comparison so that a NaN side is refused as well.
    if (!FilterNames::stickers().contains(sticker) || !(side > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale along with the shapes, so a sticker looks the same at each size.
    painter.scale(side, side);
    drawSticker(painter, sticker);
    painter.restore();
}

void paintFrame(QPainter& painter, const QString& frame, QSizeF size) {
    const double w = size.width(), h = size.height();
    const double m = std::min(w, h);
    if (!(m > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, w, h);
    if (frame == QLatin1String("border")) {
        const double e = 0.045 * m;
        QPainterPath mat;
        // With the odd-even rule the inner rectangle cuts a hole in the outer one, so the picture
        // under it stays visible.
        mat.setFillRule(Qt::OddEvenFill);
        mat.addRect(whole);
        // The lower margin is three times the others: with a shorter side of 1000, 45 at the top
        // and sides and 135 at the bottom.
        mat.addRect(QRectF(QPointF(e, e), QPointF(w - e, h - 3 * e)));
        painter.fillPath(mat, argbColor(0xFFFFFFFF));
    } else if (frame == QLatin1String("film")) {
        const double b = 0.09 * m;
        const QColor band = argbColor(0xFF111111), hole = argbColor(0xFFF4F1E8);
        painter.fillRect(QRectF(0, 0, w, b), band);
        painter.fillRect(QRectF(0, h - b, w, b), band);
        // Holes are 0.42 of the band wide and follow each other every 0.8. For a band of 90 they
        // are 37.8 wide and centred at 36, 108, 180 and so on.
        const double hw = 0.42 * b, hh = 0.36 * b, r = 0.09 * b;
        for (double x = 0.4 * b; x < w; x += 0.8 * b)
            for (const double y : {b / 2, h - b / 2}) {
                QPainterPath path;
                path.addRoundedRect(QRectF(x - hw / 2, y - hh / 2, hw, hh), r, r);
                painter.fillPath(path, hole);
            }
    } else if (frame == QLatin1String("rounded")) {
        const double e = 0.03 * m, r = 0.1 * m;
        QPainterPath mat;
        mat.setFillRule(Qt::OddEvenFill);
        mat.addRect(whole);
        mat.addRoundedRect(whole.adjusted(e, e, -e, -e), r, r);
        painter.fillPath(mat, argbColor(0xFF000000));
    } else if (frame == QLatin1String("confetti")) {
        paintConfetti(painter, w, h, m);
    } else if (frame == QLatin1String("glow")) {
        // The radius is half the diagonal, so the gradient reaches its last colour exactly in the
        // corners. A 600 × 800 picture has a radius of 500 and stays clear up to 310 from the
        // centre.
        QRadialGradient glow(QPointF(w / 2, h / 2), std::sqrt(w * w + h * h) / 2);
        glow.setColorAt(0, argbColor(0x00FFFFFF));
        glow.setColorAt(0.62, argbColor(0x00FFFFFF));
        glow.setColorAt(1, argbColor(0x99FFF4E0));
        painter.fillRect(whole, glow);
    }
    painter.restore();
}

double relativeLuminance(uint32_t argb) {
    // The alpha byte is ignored; only the colour counts.
    return 0.2126 * wcagChannel(int((argb >> 16) & 0xFF)) +
           0.7152 * wcagChannel(int((argb >> 8) & 0xFF)) + 0.0722 * wcagChannel(int(argb & 0xFF));
}

uint32_t textShadowColor(uint32_t argb) {
    // Light text gets a dark shadow and dark text a light one, both at 60% opacity. White has
    // luminance 1 and gets black; pure red has 0.2126 and gets white.
    return relativeLuminance(argb) >= 0.4 ? 0x99000000 : 0x99FFFFFF;
}

TextBlock textBlock(const PlacedItem& item, double pictureWidth) {
    TextBlock block;
    block.text = item.text.value_or(QString());
    block.color = item.argb();
    block.shadow = textShadowColor(block.color);
    // At a picture width of 1000, a size of 0.08 gives 80 pixel text that wraps at 920. The layout
    // works at size 100, a scale of 0.8, so it wraps at 1150 there.
    block.fontPixels = item.size * pictureWidth;
    block.wrapWidth = 0.92 * pictureWidth;
    // A block without lines comes back with colours and sizes set but nothing to lay out, and
    // paintTextBlock draws nothing for it.
    if (!(block.fontPixels > 0) || block.text.isEmpty())
        return block;
    const double scale = block.fontPixels / kTextReference;
    QTextLayout layout;
    layoutReference(layout, block.text, block.wrapWidth / scale);
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Capped so that no line, and so no block, is recorded wider than the wrap width.
        const double width = std::min(line.naturalTextWidth() * scale, block.wrapWidth);
        block.lines.append({line.textStart(), line.textLength(), width});
        widest = std::max(widest, width);
    }
    // Height goes by line count alone: two lines at 80 pixels take 2 × 1.1 × 80 = 176, whatever
    // the font's own metrics are.
    block.size = QSizeF(widest, block.lines.size() * 1.1 * block.fontPixels);
    return block;
}

namespace {

// Draws the lines in one colour, each centred in the block, at the reference size scaled.
void drawTextLines(QPainter& p, const TextBlock& block, QPointF origin, uint32_t argb) {
    const double scale = block.fontPixels / kTextReference;
    QTextLayout layout;
    // Laid out again with the wrap width that textBlock used, so the lines break at the same
    // places as the recorded ones.
    layoutReference(layout, block.text, block.wrapWidth / scale);
    p.save();
    p.translate(origin);
    p.scale(scale, scale);
    p.setPen(argbColor(argb));
    const double lineStep = 1.1 * kTextReference;
    for (int i = 0; i < layout.lineCount() && i < block.lines.size(); ++i) {
        QTextLine line = layout.lineAt(i);
        const double width = block.lines[i].width / scale;
        // The line box is 1.1 × the font size; the glyphs sit centred in it.
        const double x = (block.size.width() / scale - width) / 2 - line.x();
        const double y = i * lineStep + (lineStep - line.height()) / 2;
        line.draw(&p, QPointF(x, y));
    }
    p.restore();
}

} // namespace

void paintTextBlock(QPainter& painter, const TextBlock& block) {
    if (block.lines.isEmpty())
        return;
    const double blur = 0.12 * block.fontPixels;
    // Leaves room for the blur to fade out before the layer ends. For 80 pixel text the blur is
    // 9.6 and the margin 22.
    const int margin = int(std::ceil(blur * 2)) + 2;
    // The layer is drawn in the painter's own units: one layer pixel per unit at scale 1.
    const QTransform t = painter.worldTransform();
    // The root of the determinant is the scale without the rotation, so a turned block gets a
    // layer of the same resolution. The lower limit keeps it above zero for the divisions below.
    const double zoom = std::max(0.05, std::sqrt(std::abs(t.determinant())));
    const int lw = int(std::ceil((block.size.width() + 2 * margin) * zoom));
    const int lh = int(std::ceil((block.size.height() + 2 * margin) * zoom));
    // When the layer would be too large only the shadow is left out; the text itself is still
    // drawn.
    if (int64_t(lw) * lh <= kOverlayMaxPixels && lw > 0 && lh > 0) {
        QImage layer(lw, lh, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the blur writes to the layer's pixels
            // directly.
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.setRenderHint(QPainter::TextAntialiasing);
            lp.scale(zoom, zoom);
            drawTextLines(lp, block, QPointF(margin, margin), block.shadow);
        }
        // Three box passes of radius r give a Gaussian of σ ≈ r; the blur radius is ≈ 2σ.
        boxBlur(layer, int(std::lround(blur / 2 * zoom)));
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Dividing by the zoom returns to the painter's units, and the negative margin puts the
        // shadow's text origin back on the block's own.
        painter.drawImage(QRectF(-margin, -margin, lw / zoom, lh / zoom), layer);
        painter.restore();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawTextLines(painter, block, QPointF(0, 0), block.color);
    painter.restore();
}

void paintOverlay(QPainter& painter, QSizeF size, const FilterEdits& edits,
                  std::optional<int> selected) {
    const double w = size.width(), h = size.height();
    for (size_t i = 0; i < edits.items.size(); ++i) {
        const PlacedItem& item = edits.items[i];
        painter.save();
        // The origin becomes the item's centre, so rotation turns it in place and both kinds of
        // item are drawn around (0, 0).
        painter.translate(item.x * w, item.y * h);
        // Rotation is stored in radians while QPainter wants degrees; a NaN or infinite angle is
        // left out and the item stands upright.
        if (std::isfinite(item.rotation))
            painter.rotate(item.rotation * 180 / kPi);
        QSizeF box;
        if (item.isText()) {
            const TextBlock block = textBlock(item, w);
            painter.save();
            painter.translate(-block.size.width() / 2, -block.size.height() / 2);
            paintTextBlock(painter, block);
            painter.restore();
            box = block.size;
        } else {
            // Measured against the width even in tall pictures, as the text size is.
            const double side = item.size * w;
            paintSticker(painter, item.sticker.value_or(QString()), side);
            box = QSizeF(side, side);
        }
        // Drawn before the restore, so the selection box turns with its item and keeps 6 units of
        // distance on each side.
        if (selected && *selected == int(i)) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(argbColor(0xE6FFFFFF), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(-box.width() / 2 - 6, -box.height() / 2 - 6, box.width() + 12,
                                    box.height() + 12));
        }
        painter.restore();
    }
    if (edits.frame)
        paintFrame(painter, *edits.frame, size);
}

void setFaceStickerPaint(FaceStickerPaint paint) {
    // Passing an empty function brings the built-in painting back.
    faceStickerPaint() = std::move(paint);
}

std::optional<QImage> drawOverlay(const FilterEdits& edits, int width, int height,
                                  const QList<FacePoints>& faces) {
    // A chosen face sticker counts only when there are faces to put it on; without them and
    // without other edits the result is no image at all.
    const std::optional<QString> faceSticker = faces.isEmpty() ? std::nullopt : edits.face.sticker;
    if (!edits.hasOverlay() && !faceSticker)
        return std::nullopt;
    // Multiplied in 64 bits, so large sides cannot wrap around the limit. A square of 11,585 still
    // fits, one of 11,586 does not.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kOverlayMaxPixels)
        throw std::invalid_argument("size");
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::runtime_error("overlay image");
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(width, height);
    // Painted before the items, so placed stickers, text and the frame cover the face stickers
    // where they meet.
    if (faceSticker) {
        if (faceStickerPaint())
            faceStickerPaint()(painter, size, faces, *faceSticker);
        else
            paintFaceStickers(painter, size, faces, *faceSticker);
    }
    paintOverlay(painter, size, edits);
    // Ended by hand because the painter would otherwise still be active on the image while it is
    // being returned.
    painter.end();
    return image;
}

std::optional<QByteArray> straightRgba(const QImage& image) {
    // The conversion also divides the colours by alpha, which premultiplied pixels need before
    // they can be read as plain RGBA.
    const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
    if (straight.isNull())
        return std::nullopt;
    // The output is packed without gaps, at exactly width × 4 bytes a row; copying by scan line
    // keeps it independent of the image's own stride.
    const qsizetype row = qsizetype(straight.width()) * 4;
    QByteArray out(row * straight.height(), Qt::Uninitialized);
    for (int y = 0; y < straight.height(); ++y)
        std::copy_n(reinterpret_cast<const char*>(straight.constScanLine(y)), row,
                    out.data() + y * row);
    return out;
}

QCoro::Task<std::optional<QImage>> renderOverlay(FilterEdits edits, int width, int height,
                                                 QList<FacePoints> faces) {
    // There is no await here, so the drawing is done on the calling thread. An exception from
    // drawOverlay is kept in the task and comes out when it is awaited.
    co_return drawOverlay(edits, width, height, faces);
}

QCoro::Task<std::optional<QByteArray>> overlayRgba(FilterEdits edits, int width, int height,
                                                   QList<FacePoints> faces) {
    const std::optional<QImage> image = drawOverlay(edits, width, height, faces);
    // No overlay and a failed conversion both end as an empty result, while a bad size still
    // arrives as an exception.
    if (!image)
        co_return std::nullopt;
    co_return straightRgba(*image);
}

QCoro::Task<std::optional<QByteArray>> overlayPng(FilterEdits edits, int width, int height) {
    // The face list is empty, so a PNG holds only the placed items and the frame, even if a face
    // sticker is chosen.
    const std::optional<QImage> image = drawOverlay(edits, width, height, {});
    if (!image)
        co_return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Converted to straight alpha first, the form PNG stores. A failed save or an empty buffer
    // gives no result rather than a broken file.
    if (!image->convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG") || png.isEmpty())
        co_return std::nullopt;
    co_return png;
}
