/*
 * Draws a row of rounded bars as a Qt Quick item, with the bars up to a progress point in one
 * colour and the others in a second. Setters ignore an equal value, so bindings that reassign the
 * same thing cost no signal. Painting keeps no geometry: it works out each bar from the stored
 * levels and the item's current size.
 */
#include "chat/voice/level_bars.h"

#include <QPainter>
#include <algorithm>

// For 10 bars in a 100 by 20 box, bar 0 at level 0.5 has a slot of 10, is 6 wide and 10 high, and
// starts at (2, 5). n must not be zero.
QRectF levelBarRect(int i, int n, double level, double w, double h) {
    const double slot = w / n;
    const double width = std::max(0.6 * slot, 2.0);
    const double height = std::max(std::clamp(level, 0.0, 1.0) * h, 3.0);
    const double centre = i * slot + slot / 2;
    return {centre - width / 2, (h - height) / 2, width, height};
}

// The bar's middle decides: of 4 bars at progress 0.5, bars 0 and 1 (0.125, 0.375) are played and
// bar 2 (0.625) is not.
bool levelBarPlayed(int i, int n, double progress) {
    return (i + 0.5) / n <= progress;
}

LevelBars::LevelBars(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void LevelBars::repaint() {
    ++repaints_;
    update();
}

void LevelBars::setLevels(const QList<qreal>& levels) {
    if (levels == levels_)
        return;
    levels_ = levels;
    emit levelsChanged();
    repaint();
}

void LevelBars::setPlayedColor(const QColor& color) {
    if (color == played_)
        return;
    played_ = color;
    emit playedColorChanged();
    repaint();
}

void LevelBars::setRestColor(const QColor& color) {
    // The rest colour alone never asks for a repaint: it changes together with the theme, which
    // also changes the played colour.
    if (color == rest_)
        return;
    rest_ = color;
    emit restColorChanged();
}

void LevelBars::setProgress(qreal progress) {
    if (progress == progress_)
        return;
    progress_ = progress;
    emit progressChanged();
    repaint();
}

void LevelBars::paint(QPainter* painter) {
    const int n = int(levels_.size());
    if (n == 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double w = width();
    const double h = height();
    for (int i = 0; i < n; ++i) {
        const QRectF bar = levelBarRect(i, n, levels_[i], w, h);
        painter->setBrush(levelBarPlayed(i, n, progress_) ? played_ : rest_);
        const double radius = bar.width() / 2;
        painter->drawRoundedRect(bar, radius, radius);
    }
}
