/*
 * Lays out and paints the timed labels and the caption line over a reel, for QML items as well as
 * for a plain QPainter. ReelTextLayerModel holds the overlays, cues, layer size and position and
 * derives from them what shows; paintReelTextLayer draws that result. A label goes through
 * labelPicture, which looks in a process-wide cache behind one mutex, calls drawLabel on a miss
 * and hands the picture to blit. Measuring and drawing share layOut and the same font rounding, so
 * their boxes agree. Captions bypass that cache: the model keeps their last layout and the text is
 * painted directly.
 */
#include "discover/reel_text_layer.h"

#include "discover/overlay_label_item.h"
#include "filters/overlay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QTextLayout>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace {

// setPixelSize needs a size above zero, hence the floor of 1.
QFont labelFont(int pixels) {
    QFont font(QStringLiteral("Figtree"));
    font.setPixelSize(std::max(1, pixels));
    font.setWeight(QFont::ExtraBold);
    return font;
}

// Lines of a label laid out for a text width; positions relative to the text's top-left.
struct LabelLines {
    // QTextLayout cannot be copied, so the pointer is what lets layOut return it together with its
    // size.
    std::unique_ptr<QTextLayout> layout;
    double width = 0;
    double height = 0;
};

// Breaks the text into lines, then places them in a second pass, because centring needs the widest
// line first. At 28 px each line takes 1.15 × 28 = 32.2 px, so two lines are 64.4 high whatever
// the font's own line height is.
LabelLines layOut(const QString& text, int pixels, double maxTextWidth) {
    LabelLines out;
    QString shown = text;
    // QTextLayout does not break at a plain newline; the line separator forces the break.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(shown, labelFont(pixels));
    // Left-aligned inside each line: the lines are centred by their positions below.
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    const double lineHeight = overlay_label::kLineHeight * pixels;
    // A layer that is still narrow or has no width gives a zero or negative limit; 1 px keeps the
    // wrapping defined.
    const double wrap = std::max(1.0, maxTextWidth);
    out.layout->beginLayout();
    std::vector<QTextLine> lines;
    for (QTextLine line = out.layout->createLine(); line.isValid();
         line = out.layout->createLine()) {
        // The width has to be set before naturalTextWidth is read, since it decides which text
        // falls on the line.
        line.setLineWidth(wrap);
        lines.push_back(line);
        out.width = std::max(out.width, line.naturalTextWidth());
    }
    out.layout->endLayout();
    // Rounded up to whole pixels but never past the wrap width, so the label's box keeps within
    // maxWidth.
    out.width = std::min(std::ceil(out.width), wrap);
    for (size_t i = 0; i < lines.size(); ++i) {
        QTextLine& line = lines[i];
        const double x = (out.width - line.naturalTextWidth()) / 2;
        // Splits the difference between the fixed line height and the font's own height evenly
        // above and below the line.
        const double y = double(i) * lineHeight + (lineHeight - line.height()) / 2;
        line.setPosition(QPointF(x, y));
    }
    out.height = double(lines.size()) * lineHeight;
    return out;
}

// The text's share of a label's maximum width: a 360 px layer allows 0.9 × 360 = 324, which leaves
// 324 - 12 = 312 for text.
double textWidthLimit(double maxWidth) {
    return maxWidth - 2 * overlay_label::kPadX;
}

// The blur radius read as a Gaussian: sigma = radius / sqrt(3) + 0.5.
double shadowSigma(double dpr) {
    // In device pixels. With a radius of 4 this is about 2.81 at a ratio of 1 and 5.62 at 2.
    return (0.57735 * overlay_label::kShadowRadius + 0.5) * dpr;
}

// Blurs the alpha channel of a premultiplied image in place and paints it in `color`.
void blurIntoShadow(QImage& image, double sigma, uint32_t color) {
    const int w = image.width();
    const int h = image.height();
    // Three sigmas hold nearly all of a Gaussian's weight; drawLabel sizes its margin by the same
    // rule, so the blur fades out inside the image.
    const int r = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i) {
        const float v = std::exp(-float(i * i) / float(2 * sigma * sigma));
        kernel[size_t(i + r)] = v;
        sum += v;
    }
    // With weights that sum to 1, an evenly covered area keeps its alpha.
    for (float& v : kernel)
        v /= sum;
    // The alpha is copied out first because the second pass overwrites the image's own pixels.
    std::vector<float> a(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(row[x]));
    }
    std::vector<float> tmp(a.size());
    // A Gaussian separates into a horizontal and a vertical pass, which costs 2 × (2r + 1) samples
    // per pixel instead of (2r + 1) squared. For r = 9 that is 38 instead of 361.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int k = -r; k <= r; ++k) {
                // Samples beyond the edge repeat the edge pixel, so no index leaves the row.
                const int xx = std::clamp(x + k, 0, w - 1);
                acc += kernel[size_t(k + r)] * a[size_t(y) * size_t(w) + size_t(xx)];
            }
            tmp[size_t(y) * size_t(w) + size_t(x)] = acc;
        }
    const float alpha = float(qAlpha(color)) / 255.f;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int k = -r; k <= r; ++k) {
                const int yy = std::clamp(y + k, 0, h - 1);
                acc += kernel[size_t(k + r)] * tmp[size_t(yy) * size_t(w) + size_t(x)];
            }
            // The colour's own alpha caps the shadow: full coverage of 255 with alpha 0xB3 (179)
            // gives 179.
            const int av = std::clamp(int(std::lround(acc * alpha)), 0, 255);
            row[x] = qPremultiply(qRgba(qRed(color), qGreen(color), qBlue(color), av));
        }
    }
}

// Everything that changes a label's pixels. Position and times are left out, so a label that only
// moves keeps its picture. Fractions are stored as scaled integers, which lets nearly equal values
// match: a ratio of 1.5 becomes 150.
struct LabelKey {
    QString text;
    int pixels = 0;
    uint32_t color = 0;
    int maxWidth = 0; // in 1/4 px
    bool selected = false;
    int dpr = 0; // in 1/100
    friend bool operator==(const LabelKey&, const LabelKey&) = default;
};

// Must cover no field that operator== ignores, or equal keys could hash apart and miss.
size_t qHash(const LabelKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.text, k.pixels, k.color, k.maxWidth, k.selected, k.dpr);
}

// The margin and the box are in logical pixels while the image is in device pixels. The box
// excludes the margin and lets paintReelTextLayer centre a label without measuring it.
struct LabelPicture {
    QImage image; // device pixels, the shadow's margin on every side
    double margin = 0;
    QSizeF box;
};

// Least recently used first out; 32 labels cover five overlays in several editor states.
class LabelCache {
public:
    static constexpr int kCapacity = 32;

    // Returns a copy, so the caller can paint after releasing the lock even if the entry is
    // evicted meanwhile; QImage shares its pixels, which keeps the copy cheap.
    std::optional<LabelPicture> find(const LabelKey& key) {
        auto it = index_.find(key);
        if (it == index_.end()) {
            ++misses_;
            return std::nullopt;
        }
        ++hits_;
        // Splicing relinks the node at the front without moving it, so the iterators held in
        // index_ stay valid.
        order_.splice(order_.begin(), order_, it.value());
        return it.value()->second;
    }
    void put(const LabelKey& key, LabelPicture picture) {
        order_.emplace_front(key, std::move(picture));
        index_.insert(key, order_.begin());
        while (int(order_.size()) > kCapacity) {
            // The index entry goes first, because the key is read from the list node that the next
            // line destroys.
            index_.remove(order_.back().first);
            order_.pop_back();
        }
    }
    OverlayLabelCacheStats stats() const { return {hits_, misses_, int(order_.size())}; }
    void clear() {
        order_.clear();
        index_.clear();
        hits_ = misses_ = 0;
    }

private:
    // Most recently used at the front; index_ points into these nodes, so both have to change
    // together.
    std::list<std::pair<LabelKey, LabelPicture>> order_;
    QHash<LabelKey, std::list<std::pair<LabelKey, LabelPicture>>::iterator> index_;
    int64_t hits_ = 0;
    int64_t misses_ = 0;
};

// Painted items of several windows may paint on their own render threads.
QMutex& cacheLock() {
    static QMutex lock;
    return lock;
}
// Does no locking itself: callers hold cacheLock() for as long as they use the reference.
LabelCache& cache() {
    static LabelCache c;
    return c;
}

// Draws in logical coordinates scaled by dpr. At a ratio of 2 the margin is ceil(16.86) / 2 = 8.5,
// so a box of 100 × 36 gives an image of 234 × 106 device pixels.
LabelPicture drawLabel(const ReelOverlay& overlay, double scale, bool selected, double maxWidth,
                       double dpr) {
    const int pixels = int(std::lround(overlayFontPixels(overlay.size, scale)));
    const LabelLines lines = layOut(overlay.text, pixels, textWidthLimit(maxWidth));
    const QSizeF box(lines.width + 2 * overlay_label::kPadX,
                     lines.height + 2 * overlay_label::kPadY);
    const double sigma = shadowSigma(dpr);
    const double margin = std::ceil(3 * sigma) / dpr;
    const QSize device(int(std::ceil((box.width() + 2 * margin) * dpr)),
                       int(std::ceil((box.height() + 2 * margin) * dpr)));
    const QPointF textAt(margin + overlay_label::kPadX, margin + overlay_label::kPadY);

    QImage shadow(device, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        // Opaque white, since the blur reads only the alpha and puts in the shadow colour itself.
        p.setPen(Qt::white);
        lines.layout->draw(&p, textAt);
    }
    // The painter's scope has closed by now, so nothing is still painting on the image while its
    // pixels are rewritten.
    blurIntoShadow(shadow, sigma, overlayShadowColor(overlay.color));

    LabelPicture out;
    out.margin = margin;
    out.box = box;
    out.image = QImage(device, QImage::Format_ARGB32_Premultiplied);
    out.image.fill(Qt::transparent);
    QPainter p(&out.image);
    // Drawn before the scale is set: the shadow is already in device pixels and has to land one to
    // one.
    p.drawImage(0, 0, shadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(dpr, dpr);
    if (selected) {
        // A stroke straddles its path, so the path moves in by 0.75 and the 1.5 px border stays
        // inside the box. Selecting a label therefore never changes its size.
        const double half = overlay_label::kBorder / 2;
        p.setPen(QPen(Qt::white, overlay_label::kBorder));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), box).adjusted(half, half, -half, -half),
                          overlay_label::kRadius, overlay_label::kRadius);
    }
    p.setPen(QColor::fromRgba(overlay.color));
    lines.layout->draw(&p, textAt);
    return out;
}

} // namespace

// For example, size 28 at scale 1.5 gives 42, while at scale 0.25 the 7 is raised to 8.
double overlayFontPixels(double size, double scale) {
    return std::clamp(size * scale, 8.0, 200.0);
}

uint32_t overlayShadowColor(uint32_t argb) {
    return relativeLuminance(argb) >= 0.35 ? 0xDE000000 : 0xB3FFFFFF;
}

// Lays the text out on every call and leaves the cache alone. The selected flag has no effect
// because the border lies inside the box; the shadow's margin is not counted either.
QSizeF measureOverlayLabel(const ReelOverlay& overlay, double scale, bool, double maxWidth) {
    const int pixels = int(std::lround(overlayFontPixels(overlay.size, scale)));
    const LabelLines lines = layOut(overlay.text, pixels, textWidthLimit(maxWidth));
    return {lines.width + 2 * overlay_label::kPadX, lines.height + 2 * overlay_label::kPadY};
}

namespace {

LabelPicture labelPicture(const ReelOverlay& overlay, double scale, bool selected, double maxWidth,
                          double dpr) {
    // The font size is rounded just as drawLabel rounds it, so size 28 at scale 1 and size 14 at
    // scale 2 share one picture. The width is capped at 1e6 before it is multiplied, which keeps a
    // huge limit within int.
    const LabelKey key{overlay.text,  int(std::lround(overlayFontPixels(overlay.size, scale))),
                       overlay.color, int(std::lround(std::min(maxWidth, 1e6) * 4)),
                       selected,      int(std::lround(dpr * 100))};
    {
        QMutexLocker lock(&cacheLock());
        if (std::optional<LabelPicture> found = cache().find(key))
            return *found;
    }
    // Drawn without the lock, so a slow label does not hold up other threads that only need a
    // lookup.
    LabelPicture drawn = drawLabel(overlay, scale, selected, maxWidth, dpr);
    QMutexLocker lock(&cacheLock());
    cache().put(key, drawn);
    return drawn;
}

double deviceRatio(const QPainter& painter) {
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// topLeft is the box's corner; the picture starts one margin further up and left. The target size
// comes from the image, whose size was rounded up, so the pixels are not resampled under an
// unscaled painter.
void blit(QPainter& painter, const LabelPicture& picture, QPointF topLeft, double dpr) {
    const double m = picture.margin;
    painter.drawImage(QRectF(topLeft.x() - m, topLeft.y() - m, picture.image.width() / dpr,
                             picture.image.height() / dpr),
                      picture.image);
}

} // namespace

// The shadow reaches past the origin into negative coordinates, so the caller has to leave room
// for it.
void paintOverlayLabel(QPainter& painter, const ReelOverlay& overlay, double scale, bool selected,
                       double maxWidth) {
    const double dpr = deviceRatio(painter);
    blit(painter, labelPicture(overlay, scale, selected, maxWidth, dpr), QPointF(0, 0), dpr);
}

OverlayLabelCacheStats overlayLabelCacheStats() {
    QMutexLocker lock(&cacheLock());
    return cache().stats();
}

void clearOverlayLabelCache() {
    QMutexLocker lock(&cacheLock());
    cache().clear();
}

// Indices come in list order, so later overlays are painted over earlier ones. The end is
// exclusive: of two overlays that meet at 1000 ms, only the second shows at 1000.
QList<int> overlaysShownAt(const QList<ReelOverlay>& overlays, int64_t ms) {
    QList<int> out;
    for (int i = 0; i < overlays.size(); ++i)
        if (overlays[i].startMs <= ms && ms < overlays[i].endMs)
            out << i;
    return out;
}

// Where cues overlap, the one earlier in the list wins: with 0–2000 and 1500–3000, 1600 shows the
// first and 2000 the second.
std::optional<CaptionCue> captionShownAt(const QList<CaptionCue>& cues, int64_t ms, bool show) {
    if (!show)
        return std::nullopt;
    for (const CaptionCue& cue : cues)
        if (cue.startMs <= ms && ms < cue.endMs)
            return cue;
    return std::nullopt;
}

namespace {

QFont captionFont() {
    QFont font(QStringLiteral("Figtree"));
    font.setPixelSize(int(caption_line::kFontPixels));
    return font;
}

QStringList captionLines(const QString& text, double width) {
    // Wrapped as the QML text wraps it: at word boundaries within the box's text width.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                       captionFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        // A line may still end in the space or separator it broke at; captionLayout and
        // paintReelTextLayer trim it.
        out << layout.text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

} // namespace

CaptionLayout captionLayout(QSizeF layer, const QString& text) {
    using namespace caption_line;
    const double room = std::max(0.0, layer.width() - 2 * kInset - 2 * kPadX);
    const QStringList lines = captionLines(text, room);
    const QFontMetricsF metrics(captionFont());
    double widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line.trimmed()));
    const double w = std::min(std::ceil(widest), room) + 2 * kPadX;
    const double h =
        double(std::max<qsizetype>(1, lines.size())) * kLineHeight * kFontPixels + 2 * kPadY;
    // The bottom edge is fixed, so further lines make the box grow upwards.
    const double bottom = 0.8 * layer.height();
    return {QRectF((layer.width() - w) / 2, bottom - h, w, h), lines};
}

QRectF captionBoxRect(QSizeF layer, const QString& text) {
    return captionLayout(layer, text).box;
}

// The reference points into caption_ and is good until a call finds another text or layer size.
// Position is not compared, which is why playing on within a cue reuses the layout.
const CaptionLayout& ReelTextLayerModel::captionLaidOut() const {
    const QString text = captionText();
    if (!caption_ || caption_->text != text || caption_->size != QSizeF(width_, height_))
        caption_ = CachedCaption{text, QSizeF(width_, height_),
                                 captionLayout(QSizeF(width_, height_), text)};
    return caption_->layout;
}

ReelTextLayerModel::ReelTextLayerModel(QObject* parent)
    : QObject(parent) {}

// Emits without comparing, unlike the setters for size, position and captions.
void ReelTextLayerModel::setOverlays(QList<ReelOverlay> overlays) {
    overlays_ = std::move(overlays);
    emit changed();
}

void ReelTextLayerModel::setCues(QList<CaptionCue> cues) {
    cues_ = std::move(cues);
    emit changed();
}

// The width also drives scale() and each label's maxWidth: 720 gives a scale of 2.
void ReelTextLayerModel::setLayerWidth(double w) {
    if (w == width_)
        return;
    width_ = w;
    emit changed();
}

void ReelTextLayerModel::setLayerHeight(double h) {
    if (h == height_)
        return;
    height_ = h;
    emit changed();
}

// changed is the notify signal of every property, so each new position makes bound QML read the
// labels and the caption again.
void ReelTextLayerModel::setPositionMs(qint64 ms) {
    if (ms == position_)
        return;
    position_ = ms;
    emit changed();
}

void ReelTextLayerModel::setShowCaptions(bool on) {
    if (on == showCaptions_)
        return;
    showCaptions_ = on;
    emit changed();
}

QVariantList ReelTextLayerModel::labels() const {
    QVariantList out;
    for (int i : shown()) {
        const ReelOverlay& o = overlays_[i];
        // The key uses the index in the full list, so it stays the same while other overlays come
        // and go: if 0 and 2 show, the keys are overlay-0 and overlay-2.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("overlay-%1").arg(i)},
                           {QStringLiteral("text"), o.text},
                           {QStringLiteral("size"), o.size},
                           {QStringLiteral("color"), QColor::fromRgba(o.color)},
                           {QStringLiteral("scale"), scale()},
                           {QStringLiteral("maxWidth"), 0.9 * width_},
                           {QStringLiteral("centerX"), o.x * width_},
                           {QStringLiteral("centerY"), o.y * height_}};
    }
    return out;
}

// Empty both without a cue and for a cue with no text; captionShown tells the two apart.
QString ReelTextLayerModel::captionText() const {
    const auto c = cue();
    return c ? c->text : QString();
}

QRectF ReelTextLayerModel::captionBox() const {
    return captionShown() ? captionLaidOut().box : QRectF();
}

void paintReelTextLayer(QPainter& painter, const ReelTextLayerModel& layer) {
    const QList<ReelOverlay>& overlays = layer.overlays();
    const double w = layer.layerWidth();
    const double dpr = deviceRatio(painter);
    for (int i : layer.shown()) {
        // x and y are fractions of the layer and mark the label's centre, so half the box is taken
        // off to reach its corner.
        const ReelOverlay& o = overlays[i];
        // The cached picture knows its box: a warm frame lays out no text.
        const LabelPicture picture = labelPicture(o, layer.scale(), false, 0.9 * w, dpr);
        blit(painter, picture,
             QPointF(o.x * w - picture.box.width() / 2,
                     o.y * layer.layerHeight() - picture.box.height() / 2),
             dpr);
    }
    if (!layer.captionShown())
        return;
    using namespace caption_line;
    const CaptionLayout& caption = layer.captionLaidOut();
    const QRectF box = caption.box;
    // Pen, brush, font and hints change from here on; the matching restore gives the caller's
    // painter back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBox));
    painter.drawRoundedRect(box, kRadius, kRadius);
    painter.setPen(Qt::white);
    painter.setFont(captionFont());
    const QRectF text = box.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const QStringList& lines = caption.lines;
    // Each line gets its own band of 1.3 × 16 = 20.8 px, the same step captionLayout used for the
    // box's height.
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QRectF(text.left(), text.top() + double(i) * kLineHeight * kFontPixels,
                                text.width(), kLineHeight * kFontPixels),
                         Qt::AlignCenter, lines[i].trimmed());
    painter.restore();
}

OverlayLabelItem::OverlayLabelItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    // Presses pass through to whatever lies beneath the label.
    setAcceptedMouseButtons(Qt::NoButton);
}

void OverlayLabelItem::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    relayout();
}

void OverlayLabelItem::setFontSize(double size) {
    if (size == size_)
        return;
    size_ = size;
    relayout();
}

// Colour does not affect the measured size, but relayout also requests the repaint and emits
// looksChanged.
void OverlayLabelItem::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    relayout();
}

void OverlayLabelItem::setLabelScale(double scale) {
    if (scale == scale_)
        return;
    scale_ = scale;
    relayout();
}

void OverlayLabelItem::setSelected(bool on) {
    if (on == selected_)
        return;
    selected_ = on;
    relayout();
}

void OverlayLabelItem::setMaxWidth(double w) {
    if (w == maxWidth_)
        return;
    maxWidth_ = w;
    relayout();
}

// The implicit size adds kShadowMargin on all sides because a painted item cannot draw beyond its
// own bounds. update() is called even if the size comes out the same, as a new colour or selection
// still needs a repaint.
void OverlayLabelItem::relayout() {
    ReelOverlay o;
    o.text = text_;
    o.size = size_;
    const QSizeF size = measureOverlayLabel(o, scale_, selected_, maxWidth_);
    setImplicitSize(size.width() + 2 * kShadowMargin, size.height() + 2 * kShadowMargin);
    update();
    emit looksChanged();
}

void OverlayLabelItem::paint(QPainter* painter) {
    ReelOverlay o;
    o.text = text_;
    o.size = size_;
    o.color = color_.rgba();
    const QSizeF size = measureOverlayLabel(o, scale_, selected_, maxWidth_);
    // Centres the box in the item's actual size. At the implicit size the offset is exactly
    // kShadowMargin, which leaves the shadow its room.
    painter->translate((width() - size.width()) / 2, (height() - size.height()) / 2);
    paintOverlayLabel(*painter, o, scale_, selected_, maxWidth_);
}

// Has to run before any QML that imports the module is loaded. The model is registered only as a
// type: QML can use an instance handed to it but cannot create one.
void registerReelTextLayerQml() {
    qmlRegisterType<OverlayLabelItem>("Varnok.Discover", 1, 0, "OverlayLabelItem");
    qmlRegisterUncreatableType<ReelTextLayerModel>("Varnok.Discover", 1, 0, "ReelTextLayerModel",
                                                   QStringLiteral("made by its screen"));
}
