#pragma once

#include <QByteArray>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QPainter;
class QSvgRenderer;

// The app's icons, drawn on a 24-unit grid: outlines 1.8 wide with round ends, some parts filled.
// Every name the screens use; an unknown name has no drawing.
QStringList iconNames();
bool iconKnown(const QString& name);
// Icons that point along the reading direction (back, send, reply, forward): a right-to-left
// layout draws them mirrored.
bool iconDirectional(const QString& name);
// The icon as an SVG document in `colour` (its alpha included); empty for an unknown name.
QByteArray iconSvg(const QString& name, QColor colour);

// One icon at its size in its colour; the colour follows the strong text token until one is set.
class IconItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor RESET resetColor NOTIFY changed)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    // The layout runs right to left; only directional icons turn.
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY changed)
    Q_PROPERTY(bool flipped READ flipped NOTIFY changed)

public:
    explicit IconItem(QQuickItem* parent = nullptr);
    ~IconItem() override;

    QString name() const { return name_; }
    void setName(const QString& name);
    QColor color() const;
    void setColor(QColor color);
    void resetColor();
    double size() const { return size_; }
    void setSize(double size);
    bool mirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);
    bool flipped() const { return mirrored_ && iconDirectional(name_); }

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void reload();

    QString name_;
    std::optional<QColor> color_;
    double size_ = 24;
    bool mirrored_ = false;
    std::unique_ptr<QSvgRenderer> renderer_;
};
