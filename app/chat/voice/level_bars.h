#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QRectF>

// Where bar i of n goes in a box of width w and height h, for a level 0..1: a slot of w / n,
// the bar max(0.6 slot, 2) wide and centred in it, max(level h, 3) high and centred.
QRectF levelBarRect(int i, int n, double level, double w, double h);
// Whether bar i of n counts as played at that progress.
bool levelBarPlayed(int i, int n, double progress);

// The rounded level bars of the voice recorder and player.
class LevelBars : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QList<qreal> levels READ levels WRITE setLevels NOTIFY levelsChanged)
    Q_PROPERTY(QColor playedColor READ playedColor WRITE setPlayedColor NOTIFY playedColorChanged)
    Q_PROPERTY(QColor restColor READ restColor WRITE setRestColor NOTIFY restColorChanged)
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    explicit LevelBars(QQuickItem* parent = nullptr);

    QList<qreal> levels() const { return levels_; }
    void setLevels(const QList<qreal>& levels);
    QColor playedColor() const { return played_; }
    void setPlayedColor(const QColor& color);
    QColor restColor() const { return rest_; }
    void setRestColor(const QColor& color);
    qreal progress() const { return progress_; }
    void setProgress(qreal progress);

    void paint(QPainter* painter) override;

    // How many times a repaint was asked for, for tests.
    int repaints() const { return repaints_; }

signals:
    void levelsChanged();
    void playedColorChanged();
    void restColorChanged();
    void progressChanged();

private:
    void repaint();

    QList<qreal> levels_;
    QColor played_;
    QColor rest_;
    qreal progress_ = 1;
    int repaints_ = 0;
};
