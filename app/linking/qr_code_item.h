#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <vector>

// Error correction: M keeps the linking codes as they were; H survives a badge over the centre.
enum class QrLevel { M, H };

// The modules of a QR code, row by row; empty when encoding fails.
struct QrMatrix {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};
QrMatrix encodeQr(const QString& text, QrLevel level = QrLevel::M);

// A QR code as square dark modules on a white rounded tile, with a quiet zone of four modules.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor moduleColor READ moduleColor WRITE setModuleColor NOTIFY looksChanged)
    // The code's own white tile with rounded corners; off where it sits on a white card.
    Q_PROPERTY(bool tile READ tile WRITE setTile NOTIFY looksChanged)
    // Level H instead of M, for a code with a mark over its centre.
    Q_PROPERTY(bool highCorrection READ highCorrection WRITE setHighCorrection NOTIFY looksChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    QColor moduleColor() const { return moduleColor_; }
    void setModuleColor(const QColor& color);
    bool tile() const { return tile_; }
    void setTile(bool on);
    bool highCorrection() const { return level_ == QrLevel::H; }
    void setHighCorrection(bool on);
    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void looksChanged();

private:
    QString text_;
    QColor moduleColor_ = Qt::black;
    bool tile_ = true;
    QrLevel level_ = QrLevel::M;
    QrMatrix matrix_;
};
