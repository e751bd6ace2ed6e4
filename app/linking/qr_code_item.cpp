/*
 * Turns text into a matrix of QR modules and paints it. Text and correction level shape the
 * matrix, so their setters encode again; colour and tile only ask for a repaint. Setters return
 * early on an unchanged value, which avoids needless signals.
 */
#include "linking/qr_code_item.h"

#include <QPainter>
#include <qrencode.h>

QrMatrix encodeQr(const QString& text, QrLevel level) {
    QrMatrix m;
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest symbol that fits; the final 1 keeps upper and
    // lower case apart.
    QRcode* code = QRcode_encodeString(
        utf8.constData(), 0, level == QrLevel::H ? QR_ECLEVEL_H : QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return m;
    m.width = code->width;
    m.dark.resize(size_t(code->width) * size_t(code->width));
    // Only the lowest bit of each libqrencode byte tells dark from light; the others describe the
    // module's role.
    for (size_t i = 0; i < m.dark.size(); ++i)
        m.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return m;
}

QrCodeItem::QrCodeItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    matrix_ = encodeQr(text_, level_);
    update();
    emit textChanged();
}

void QrCodeItem::setHighCorrection(bool on) {
    const QrLevel level = on ? QrLevel::H : QrLevel::M;
    if (level == level_)
        return;
    level_ = level;
    matrix_ = encodeQr(text_, level_);
    update();
    emit looksChanged();
}

void QrCodeItem::setModuleColor(const QColor& color) {
    if (color == moduleColor_)
        return;
    moduleColor_ = color;
    update();
    emit looksChanged();
}

void QrCodeItem::setTile(bool on) {
    if (on == tile_)
        return;
    tile_ = on;
    update();
    emit looksChanged();
}

void QrCodeItem::paint(QPainter* p) {
    const QRectF box(0, 0, width(), height());
    p->setPen(Qt::NoPen);
    if (tile_) {
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setBrush(Qt::white);
        p->drawRoundedRect(box, 18, 18);
    }
    if (matrix_.width == 0)
        return;
    p->setRenderHint(QPainter::Antialiasing, false);
    // Eight extra modules leave four on each side. A matrix 25 wide in a 200 pixel box gives 33
    // modules, 6 pixels each, and a left edge of (200 - 150) / 2 = 25.
    const int modules = matrix_.width + 8;
    // Whole pixels per module keep every module square and the code sharp.
    const int unit = std::max(1, int(std::min(box.width(), box.height()) / modules));
    const double left = (box.width() - unit * matrix_.width) / 2;
    const double top = (box.height() - unit * matrix_.width) / 2;
    p->setBrush(moduleColor_);
    for (int y = 0; y < matrix_.width; ++y)
        for (int x = 0; x < matrix_.width; ++x)
            if (matrix_.at(x, y))
                p->drawRect(
                    QRectF(std::round(left) + x * unit, std::round(top) + y * unit, unit, unit));
}
