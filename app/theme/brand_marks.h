#pragma once

#include <QColor>
#include <QQuickPaintedItem>

class QPainter;

// Draws the symbol's V and dot, designed in a 100 x 102 box, scaled into `box`.
class SymbolPainter {
public:
    explicit SymbolPainter(QColor colour)
        : colour_(colour) {}
    void paint(QPainter& painter, const QRectF& box) const;

private:
    QColor colour_;
};

// The app icon in an s x s box at the painter's origin: the rounded plum tile with the symbol.
// VarnokAppIcon shows it in QML; the Windows icon file is rendered from it at build time.
void paintAppIcon(QPainter& painter, double s);

class VarnokSymbol : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY changed)

public:
    explicit VarnokSymbol(QQuickItem* parent = nullptr);
    double size() const { return size_; }
    void setSize(double size);
    QColor colour() const { return colour_; }
    void setColour(QColor colour);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    double size_ = 102;
    QColor colour_ = QColor::fromRgba(0xFFFF5A3C);
};

// The symbol with the word mark. QML shows it as VarnokLogo, one accessible image named "Varnok".
class VarnokLogo : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double h READ h WRITE setH NOTIFY changed)
    Q_PROPERTY(QColor wordColour READ wordColour WRITE setWordColour NOTIFY changed)
    Q_PROPERTY(QColor symbolColour READ symbolColour WRITE setSymbolColour NOTIFY changed)

public:
    explicit VarnokLogo(QQuickItem* parent = nullptr);
    double h() const { return h_; }
    void setH(double h);
    QColor wordColour() const { return word_; }
    void setWordColour(QColor c);
    QColor symbolColour() const { return symbol_; }
    void setSymbolColour(QColor c);
    void paint(QPainter* painter) override;

    double symbolSize() const { return 1.25 * h_; }
    double gap() const { return 0.32 * h_; }
    double wordSize() const { return h_ / 0.7; }

signals:
    void changed();

private:
    void relayout();
    double h_ = 44;
    QColor word_ = Qt::white;
    QColor symbol_ = QColor::fromRgba(0xFFFF5A3C);
    double wordWidth_ = 0;
};

class VarnokAppIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double s READ s WRITE setS NOTIFY changed)

public:
    explicit VarnokAppIcon(QQuickItem* parent = nullptr);
    double s() const { return s_; }
    void setS(double s);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    double s_ = 30;
};
