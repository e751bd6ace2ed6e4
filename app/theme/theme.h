#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

enum class Brightness { light, dark };

// The app theme for one brightness: the colour roles, the fonts and every component metric that
// our QML components read.
struct ThemeSpec {
    bool dark = false;
    // colour scheme
    QColor seed, primary, onPrimary, error, surface, onSurface;
    QColor background, divider, card, muted, fieldBorder;
    // fonts
    QString bodyFont = "Figtree";
    QString displayFont = "Outfit";
    QStringList fallbacks;
    // app bar
    double appBarTitleSize = 20;
    int appBarTitleWeight = 700;
    // navigation bar
    double navHeight = 68;
    double navIndicatorRadius = 10;
    QColor navIndicator;
    double navLabelSize = 11.5;
    int navLabelWeightSelected = 700;
    int navLabelWeight = 600;
    double navIconSize = 22;
    QColor navIconSelected;
    // shapes
    double cardRadius = 18;
    double dialogRadius = 24;
    double sheetTopRadius = 28;
    double buttonRadius = 14;
    double buttonLabelSize = 15;
    double outlineWidth = 1.5;
    double chipRadius = 11;
    double chipLabelSize = 13.5;
    QColor chipSelected, chipSelectedLabel;
    QColor snackBackground, onSnack;
    double snackRadius = 14;
    double snackTextSize = 14;
    double fieldRadius = 14;
    double fieldBorderWidth = 1.5;
    double fieldPadding = 16;
    QColor fieldFocused;

    QVariantMap toMap() const;
};

// Follows the requested brightness for every token read, and leaves Tokens.dark as it found it,
// also when building fails.
ThemeSpec buildTheme(Brightness brightness);

// The square icon-button style.
struct SquareButtonStyle {
    double size;
    double radius;
    QColor background;
    QColor foreground;
};
SquareButtonStyle squareButton(bool filled = false, bool onMist = false, double size = 40);

// "system" on Linux: dark when the platform window colour's lightness is below 128.
bool systemPrefersDark();
// "light", "dark" or "system".
bool darkForMode(const QString& themeMode);

// The theme in force for QML (`AppTheme.spec.navHeight`, ...), plus the square-button styles.
class AppTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap spec READ spec NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)

public:
    static AppTheme& instance();
    QVariantMap spec() const { return spec_; }
    bool dark() const { return dark_; }
    // Rebuilds both brightnesses and keeps the one the mode chooses.
    void apply(bool dark);
    Q_INVOKABLE QVariantMap squareButtonStyle(bool filled, bool onMist, double size) const;

signals:
    void changed();

private:
    QVariantMap spec_ = buildTheme(Brightness::light).toMap();
    bool dark_ = false;
};
