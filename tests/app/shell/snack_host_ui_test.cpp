// The window's snack bar as drawn over its messenger.
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "shell/snack_messenger.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

const QColor kSnack(0x22, 0x11, 0x3D);

// The bar drawn over a messenger on a manual clock.
struct SnackHost : ::testing::Test {
    kit::ManualClock clock;
    SnackMessenger messenger{clock};
    std::unique_ptr<kit::QmlHarness> host;
    SnackHost() {
        registerThemeTypes();
        host = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/shell/SnackHost.qml")),
            QVariantMap{{QStringLiteral("messenger"), QVariant::fromValue<QObject*>(&messenger)}});
    }
};

TEST_F(SnackHost, OneBarAtATimeInTheThemesShapeGoingAfterItsTime) {
    kit::QmlHarness& ui = *host;
    QQuickItem* bar = ui.find(QStringLiteral("snack-bar"));
    QQuickItem* text = ui.find(QStringLiteral("snack-text"));
    EXPECT_FALSE(bar->isVisible());

    messenger.show(QStringLiteral("Copied"));
    ui.waitUntil([&] { return bar->isVisible() && bar->opacity() == 1; });
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Copied"));
    EXPECT_EQ(ui.pixel(bar, 8, bar->height() / 2), kSnack);
    EXPECT_EQ(ui.pixel(bar, 14, 1), kSnack) << "the straight edge starts after the corner";
    EXPECT_NE(ui.pixel(bar, 3, 3), kSnack) << "corners rounded with a radius of 14";
    EXPECT_EQ(ui.pixel(bar, 7, 7), kSnack);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(Qt::white));
    const QPointF centre = bar->mapToScene(QPointF(bar->width() / 2, 0));
    EXPECT_NEAR(centre.x(), ui.window()->width() / 2.0, 1);
    EXPECT_LT(bar->mapToScene(QPointF(0, bar->height())).y(), ui.window()->height());

    // The same colour on the dark theme.
    AppTheme::instance().apply(true);
    ui.waitUntil([&] { return ui.pixel(bar, 8, bar->height() / 2) == kSnack; });
    AppTheme::instance().apply(false);

    // A new text replaces the bar shown; a long one wraps inside the window.
    const QString longText =
        QStringLiteral("You can send more once they've answered. ").repeated(8);
    messenger.show(longText);
    ui.waitUntil([&] { return text->property("text").toString() == longText; });
    EXPECT_EQ(ui.findAll(QStringLiteral("snack-bar")).size(), 1);
    EXPECT_LE(bar->width(), ui.window()->width() - 32);
    EXPECT_GT(bar->height(), 60) << "more than one line";

    clock.advance(SnackMessenger::kShort);
    ui.waitUntil([&] { return !bar->isVisible(); });
}

// A bar with an action draws its button at the end; the bar waits for a tap, on the button or
// anywhere else on it.
TEST_F(SnackHost, ABarThatStaysCarriesItsButtonAndGoesWithATap) {
    kit::QmlHarness& ui = *host;
    QQuickItem* bar = ui.find(QStringLiteral("snack-bar"));
    QQuickItem* action = ui.find(QStringLiteral("snack-action"));
    int opened = 0;
    const SnackAction wallet{QStringLiteral("Wallet"), [&opened] { ++opened; }};

    messenger.show(QStringLiteral("Not enough coins. Buy more in your wallet."),
                   SnackMessenger::kUntilDismissed, wallet);
    ui.waitUntil([&] { return bar->isVisible() && action->isVisible(); });
    EXPECT_EQ(action->property("text").toString(), QStringLiteral("Wallet"));
    EXPECT_EQ(kit::accessibleName(action), QStringLiteral("Wallet"));
    const QRectF button = action->mapRectToItem(bar, action->boundingRect());
    QQuickItem* text = ui.find(QStringLiteral("snack-text"));
    const QRectF label = text->mapRectToItem(bar, text->boundingRect());
    EXPECT_LE(label.right(), button.left()) << "the button after the text, not over it";
    EXPECT_LE(button.right(), bar->width());
    clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(bar->isVisible());
    ui.click(action);
    EXPECT_EQ(opened, 1);
    ui.waitUntil([&] { return !bar->isVisible(); });

    // The tap on the button is the button's alone: a bar its action shows stays.
    messenger.show(QStringLiteral("Not enough coins. Buy more in your wallet."),
                   SnackMessenger::kUntilDismissed,
                   {QStringLiteral("Wallet"), [&] { messenger.show(QStringLiteral("Opened")); }});
    ui.waitUntil([&] { return action->isVisible(); });
    ui.click(action);
    EXPECT_TRUE(messenger.shown());
    EXPECT_EQ(messenger.text(), QStringLiteral("Opened"));
    messenger.hide();

    messenger.show(QStringLiteral("Not enough coins. Buy more in your wallet."),
                   SnackMessenger::kUntilDismissed, wallet);
    ui.waitUntil([&] { return bar->isVisible(); });
    ui.click(text);
    ui.waitUntil([&] { return !bar->isVisible(); });
    EXPECT_EQ(opened, 1) << "a tap beside the button only dismisses";

    // A plain bar has no button and stays put under a tap.
    messenger.show(QStringLiteral("Copied"));
    ui.waitUntil([&] { return bar->isVisible(); });
    EXPECT_FALSE(action->isVisible());
    ui.click(text);
    EXPECT_TRUE(messenger.shown());
}

} // namespace
