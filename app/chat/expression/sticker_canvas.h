#pragma once

#include <QPointer>
#include <QQuickPaintedItem>

class StickerEditorModel;

// The editor's square: the same drawing the saved sticker gets, at the item's size.
class StickerCanvas : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editor WRITE setEditor NOTIFY editorChanged)

public:
    explicit StickerCanvas(QQuickItem* parent = nullptr);
    QObject* editor() const;
    void setEditor(QObject* editor);
    void paint(QPainter* painter) override;

signals:
    void editorChanged();

private:
    QPointer<StickerEditorModel> editor_;
};
