#pragma once

#include <QColor>
#include <QQuickPaintedItem>

// One overlay label as a QML item. Its implicit size is the label's box with room for the shadow
// on every side (kShadowMargin); the label is painted centred, so an item made larger (the
// editor's 24 × 24 minimum) keeps it in the middle.
class OverlayLabelItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY looksChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY looksChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY looksChanged)
    Q_PROPERTY(double labelScale READ labelScale WRITE setLabelScale NOTIFY looksChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY looksChanged)
    Q_PROPERTY(double maxWidth READ maxWidth WRITE setMaxWidth NOTIFY looksChanged)

public:
    // Covers three sigmas of the blurred shadow at any device pixel ratio.
    static constexpr double kShadowMargin = 9;

    explicit OverlayLabelItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    double fontSize() const { return size_; }
    void setFontSize(double size);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double labelScale() const { return scale_; }
    void setLabelScale(double scale);
    bool selected() const { return selected_; }
    void setSelected(bool on);
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double w);

    void paint(QPainter* painter) override;

signals:
    void looksChanged();

private:
    void relayout();

    QString text_;
    double size_ = 28;
    QColor color_ = Qt::white;
    double scale_ = 1;
    bool selected_ = false;
    double maxWidth_ = 1e6;
};
