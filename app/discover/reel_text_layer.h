#pragma once

#include "discover/reel_records.h"
#include "discover/webvtt.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <optional>

class QPainter;

// One overlay's label: Figtree 800 at size × scale (8..200 px), lines 1.15 apart and centred,
// padded 6/2 in a box with 6 px corners; a white 1.5 px border when selected. The text carries a
// shadow blurred by 4 that contrasts with its colour.
namespace overlay_label {
inline constexpr double kPadX = 6;
inline constexpr double kPadY = 2;
inline constexpr double kRadius = 6;
inline constexpr double kBorder = 1.5;
inline constexpr double kLineHeight = 1.15;
inline constexpr double kShadowRadius = 4;
} // namespace overlay_label

double overlayFontPixels(double size, double scale);
// 87 % black behind a light colour (luminance ≥ 0.35), 70 % white behind a dark one.
uint32_t overlayShadowColor(uint32_t argb);
// The label's box in logical pixels; never wider than maxWidth (when that leaves room for text).
QSizeF measureOverlayLabel(const ReelOverlay& overlay, double scale, bool selected,
                           double maxWidth);
// Paints the label with its box's top-left corner at the painter's origin. The label's picture,
// shadow included, is drawn once and kept in a small process-wide cache; later paints only blit.
void paintOverlayLabel(QPainter& painter, const ReelOverlay& overlay, double scale, bool selected,
                       double maxWidth);

struct OverlayLabelCacheStats {
    int64_t hits = 0;
    int64_t misses = 0;
    int entries = 0;
};
OverlayLabelCacheStats overlayLabelCacheStats();
// Empties the cache and its counts.
void clearOverlayLabelCache();

// The overlays that show at ms (start ≤ ms < end), as indices into the list.
QList<int> overlaysShownAt(const QList<ReelOverlay>& overlays, int64_t ms);
// The first cue covering ms, when captions show.
std::optional<CaptionCue> captionShownAt(const QList<CaptionCue>& cues, int64_t ms, bool show);

// The caption line: white 16 px text, lines 1.3 apart, padded 10/4 on a 70 % black box with 6 px
// corners, 16 px in from both sides at most, centred, its bottom 0.2 × height above the bottom.
namespace caption_line {
inline constexpr double kFontPixels = 16;
inline constexpr double kLineHeight = 1.3;
inline constexpr double kPadX = 10;
inline constexpr double kPadY = 4;
inline constexpr double kInset = 16;
inline constexpr double kRadius = 6;
inline constexpr uint32_t kBox = 0xB3000000;
} // namespace caption_line
QRectF captionBoxRect(QSizeF layer, const QString& text);
struct CaptionLayout {
    QRectF box;
    QStringList lines; // as wrapped inside the box
};
CaptionLayout captionLayout(QSizeF layer, const QString& text);

// What the reel text layer shows at one position over a picture of the given size. The QML layer
// draws one label item per entry of `labels` and the caption box; it takes no pointer input.
class ReelTextLayerModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double layerWidth READ layerWidth WRITE setLayerWidth NOTIFY changed)
    Q_PROPERTY(double layerHeight READ layerHeight WRITE setLayerHeight NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs WRITE setPositionMs NOTIFY changed)
    Q_PROPERTY(bool showCaptions READ showCaptions WRITE setShowCaptions NOTIFY changed)
    // Per shown overlay: "key", "text", "size", "color", "scale", "maxWidth", "centerX",
    // "centerY".
    Q_PROPERTY(QVariantList labels READ labels NOTIFY changed)
    Q_PROPERTY(bool captionShown READ captionShown NOTIFY changed)
    Q_PROPERTY(QString captionText READ captionText NOTIFY changed)
    Q_PROPERTY(QRectF captionBox READ captionBox NOTIFY changed)

public:
    explicit ReelTextLayerModel(QObject* parent = nullptr);

    void setOverlays(QList<ReelOverlay> overlays);
    void setCues(QList<CaptionCue> cues);
    const QList<ReelOverlay>& overlays() const { return overlays_; }

    double layerWidth() const { return width_; }
    void setLayerWidth(double w);
    double layerHeight() const { return height_; }
    void setLayerHeight(double h);
    qint64 positionMs() const { return position_; }
    void setPositionMs(qint64 ms);
    bool showCaptions() const { return showCaptions_; }
    void setShowCaptions(bool on);

    QList<int> shown() const { return overlaysShownAt(overlays_, position_); }
    QVariantList labels() const;
    bool captionShown() const { return cue().has_value(); }
    QString captionText() const;
    QRectF captionBox() const;
    double scale() const { return width_ / 360.0; }
    // Kept while the text and the size stay, so a playing reel lays its caption out once.
    const CaptionLayout& captionLaidOut() const;

signals:
    void changed();

private:
    std::optional<CaptionCue> cue() const {
        return captionShownAt(cues_, position_, showCaptions_);
    }

    QList<ReelOverlay> overlays_;
    QList<CaptionCue> cues_;
    double width_ = 0;
    double height_ = 0;
    qint64 position_ = 0;
    bool showCaptions_ = false;
    struct CachedCaption {
        QString text;
        QSizeF size;
        CaptionLayout layout;
    };
    mutable std::optional<CachedCaption> caption_;
};

// The whole layer as the QML layer shows it, over (0, 0)–(layerWidth, layerHeight).
void paintReelTextLayer(QPainter& painter, const ReelTextLayerModel& layer);

// The layer's QML types (the painted label item), under "Varnok.Discover".
void registerReelTextLayerQml();
