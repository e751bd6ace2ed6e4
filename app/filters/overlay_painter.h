#pragma once

#include "filters/filter_edits.h"

#include <QQuickPaintedItem>

// The editor's live overlay: the edits' items and frame at the item's size, with the selected
// item outlined. A record changed in place is noticed through `revision` only.
class OverlayPainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)

public:
    explicit OverlayPainter(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    const FilterEdits& edits() const { return edits_; }
    void setEdits(const FilterEdits& edits);
    int selected() const { return selected_; } // -1: none
    void setSelected(int index);
    int revision() const { return revision_; }
    void setRevision(int revision);

signals:
    void selectedChanged();
    void revisionChanged();

private:
    FilterEdits edits_;
    int selected_ = -1;
    int revision_ = 0;
};

// One sticker as a button image, drawn across the item's width.
class StickerIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString sticker READ sticker WRITE setSticker NOTIFY stickerChanged)

public:
    explicit StickerIcon(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    QString sticker() const { return sticker_; }
    void setSticker(const QString& sticker);

signals:
    void stickerChanged();

private:
    QString sticker_;
};
