#include "kit/qml_harness.h"
#include "theme/brand_marks.h"
#include "theme/theme_types.h"

#include <QQuickItem>
#include <gtest/gtest.h>

TEST(BrandMarks, SymbolKeepsItsDesignBoxAndDrawsOnlyInsideTheStroke) {
    registerThemeTypes();
    kit::QmlHarness ui(kit::QmlSource::file(THEME_QML_DIR "/Symbol.qml"), {}, QSize(200, 200));
    QQuickItem* symbol = ui.find("symbol");
    EXPECT_DOUBLE_EQ(symbol->width(), 100);
    EXPECT_DOUBLE_EQ(symbol->height(), 102);
    const QColor brand = QColor::fromRgba(0xFFFF5A3C);
    // On the V's stroke near its bottom point, and in the middle of the dot.
    EXPECT_EQ(ui.pixel(symbol, 50, 80), brand);
    EXPECT_EQ(ui.pixel(symbol, 50, 14), brand);
    // Corners and the gap between the dot and the V's arms stay clear.
    for (QPointF p : {QPointF(1, 1), QPointF(98, 1), QPointF(1, 100), QPointF(98, 100)})
        EXPECT_EQ(ui.pixel(symbol, p.x(), p.y()), QColor(Qt::black)) << p.x() << "," << p.y();
    // The stroke ends are rounded: the cap reaches past the end point along the arm's axis.
    EXPECT_EQ(ui.pixel(symbol, 14, 28), brand);
}

TEST(BrandMarks, LogoProportionsFollowItsHeight) {
    VarnokLogo logo;
    logo.setH(44);
    EXPECT_DOUBLE_EQ(logo.symbolSize(), 55);
    EXPECT_DOUBLE_EQ(logo.gap(), 14.08);
    EXPECT_NEAR(logo.wordSize(), 62.857, 0.001);
    EXPECT_DOUBLE_EQ(logo.implicitHeight(), 55);
}

TEST(BrandMarks, AppIconIsASquareTile) {
    VarnokAppIcon icon;
    EXPECT_DOUBLE_EQ(icon.implicitWidth(), 30);
    EXPECT_DOUBLE_EQ(icon.implicitHeight(), 30);
}
