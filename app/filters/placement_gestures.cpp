/*
 * Turns taps, drags, pinches and turns into edits of the placed items. Positions are fractions of
 * the picture box and sizes fractions of its width, so setBox has to come before the gestures.
 * onScaleStart picks an item and keeps its starting state, and each onScaleUpdate works from that
 * state. Edits and selections end in change(), which tells the owner.
 */
#include "filters/placement_gestures.h"

#include "filters/overlay.h"

#include <algorithm>
#include <cmath>

PlacementGestures::PlacementGestures(FilterEdits& edits, std::function<void()> changed)
    : edits_(edits)
    , changed_(std::move(changed)) {}

// The revision goes up before the callback runs, so the owner already reads the new number there.
void PlacementGestures::change() {
    ++revision_;
    if (changed_)
        changed_();
}

std::optional<int> PlacementGestures::hit(QPointF point) const {
    const double w = box_.width();
    const double h = box_.height();
    // Searched from the back because later items are painted over earlier ones.
    for (int i = int(edits_.items.size()) - 1; i >= 0; --i) {
        const PlacedItem& item = edits_.items[size_t(i)];
        const QSizeF itemBox =
            item.isText() ? textBlock(item, w).size : QSizeF(item.size * w, item.size * w);
        const QPointF d = point - QPointF(item.x * w, item.y * h);
        // Turned back by the item's rotation, the box is upright around its centre.
        const double c = std::cos(-item.rotation);
        const double s = std::sin(-item.rotation);
        const double u = d.x() * c - d.y() * s;
        const double v = d.x() * s + d.y() * c;
        if (std::abs(u) <= itemBox.width() / 2 + kGrace &&
            std::abs(v) <= itemBox.height() / 2 + kGrace)
            return i;
    }
    return std::nullopt;
}

void PlacementGestures::select(std::optional<int> index) {
    selected_ = index;
    change();
}

void PlacementGestures::tap(QPointF point) {
    select(hit(point));
}

void PlacementGestures::onScaleStart(QPointF focal) {
    // A gesture that starts beside every item keeps the earlier selection, so a small item can be
    // pinched with the fingers outside it.
    if (const std::optional<int> found = hit(focal))
        selected_ = found;
    if (!selected_ || *selected_ >= int(edits_.items.size()))
        return;
    const PlacedItem& item = edits_.items[size_t(*selected_)];
    kept_ = {focal, item.x, item.y, item.size, item.rotation};
}

void PlacementGestures::onScaleUpdate(QPointF focal, double scale, double rotation) {
    if (!selected_ || *selected_ < 0 || *selected_ >= int(edits_.items.size()) ||
        !(box_.width() > 0) || !(box_.height() > 0))
        return;
    PlacedItem& item = edits_.items[size_t(*selected_)];
    // Measured from the start of the gesture, not from the last update, so clamping and rounding
    // do not add up. In a box 400 wide, a drag of 100 pixels takes x from 0.5 to 0.75.
    const QPointF d = focal - kept_.focal;
    item.x = std::clamp(kept_.x + d.x() / box_.width(), 0.0, 1.0);
    item.y = std::clamp(kept_.y + d.y() / box_.height(), 0.0, 1.0);
    item.size = std::clamp(kept_.size * scale, kMinSize, kMaxSize);
    item.rotation = kept_.rotation + rotation;
    change();
}

void PlacementGestures::addSticker(const QString& sticker) {
    const size_t n = edits_.items.size();
    PlacedItem item;
    item.sticker = sticker;
    item.color = 0xFFFFFFFF;
    item.x = 0.5;
    // Stepped by the item count so that new stickers do not cover each other exactly: 0.45, 0.49,
    // 0.53, 0.57, then 0.45 again.
    item.y = 0.45 + 0.04 * double(n % 4);
    item.size = 0.28;
    edits_.items.push_back(item);
    selected_ = int(n);
    change();
}

void PlacementGestures::addText(const QString& text, uint32_t color) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const size_t n = edits_.items.size();
    PlacedItem item;
    item.text = trimmed;
    item.color = int64_t(color);
    item.x = 0.5;
    item.y = 0.3 + 0.08 * double(n % 5);
    item.size = 0.08;
    edits_.items.push_back(item);
    selected_ = int(n);
    change();
}

void PlacementGestures::removeSelected() {
    if (selected_ && *selected_ >= 0 && *selected_ < int(edits_.items.size()))
        edits_.items.erase(edits_.items.begin() + *selected_);
    // After the erase the old index would point at the following item, so the selection is
    // dropped.
    selected_.reset();
    change();
}
