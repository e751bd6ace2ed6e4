#pragma once

#include "filters/filter_edits.h"

#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>

// What the editor's picture does with taps, drags, pinches and turns, and where new stickers and
// texts go; a plain controller over the working edits, so tests drive what a mouse cannot. Every
// change goes through one step that bumps `revision` and tells the owner.
class PlacementGestures {
public:
    static constexpr double kGrace = 16; // pixels of slack around every item's box
    static constexpr double kMinSize = 0.03;
    static constexpr double kMaxSize = 1.5;

    PlacementGestures(FilterEdits& edits, std::function<void()> changed = {});

    // The picture box in pixels, which positions and sizes are fractions of.
    void setBox(QSizeF box) { box_ = box; }
    QSizeF box() const { return box_; }

    // The topmost item whose box (plus the grace margin) holds the point, or none.
    std::optional<int> hit(QPointF point) const;

    void tap(QPointF point);
    void onScaleStart(QPointF focal);
    void onScaleUpdate(QPointF focal, double scale, double rotation);

    void addSticker(const QString& sticker);
    // Nothing for a text that is empty once trimmed.
    void addText(const QString& text, uint32_t color);
    // Removes the selected item; an index no longer valid only clears the selection.
    void removeSelected();

    std::optional<int> selected() const { return selected_; }
    void select(std::optional<int> index);
    int revision() const { return revision_; }
    // The change step every edit goes through, the owner's own edits too.
    void change();

private:
    FilterEdits& edits_;
    std::function<void()> changed_;
    QSizeF box_;
    std::optional<int> selected_;
    int revision_ = 0;
    struct Kept {
        QPointF focal;
        double x = 0;
        double y = 0;
        double size = 0;
        double rotation = 0;
    } kept_;
};
