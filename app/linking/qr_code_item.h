#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <vector>

// The modules of a QR code (error correction level M), row by row; empty when encoding fails.
struct QrMatrix {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};
QrMatrix encodeQr(const QString& text);

// A QR code as square dark modules on a white rounded tile, with a quiet zone of four modules.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString text_;
    QrMatrix matrix_;
};
