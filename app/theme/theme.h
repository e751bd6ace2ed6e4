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
    // Last in every text's family list, so emoji come in colour rather than from a plain face.
    QString emojiFont = "Noto Color Emoji";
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
    QColor fieldFill, fieldText, fieldHint, fieldError;
    QColor selection, onSelection;

    // filled and outlined buttons, and text buttons
    double buttonHeight = 40;
    int buttonLabelWeight = 700;
    QColor filledButton, onFilledButton, buttonLabel, buttonOutline;
    QColor dangerButton, onDangerButton;
    // icon buttons
    double iconButtonSize = 40;
    double iconButtonRadius = 12;
    double iconSize = 24;
    QColor iconColour;
    // pressed and hovered controls: the label colour laid over at these strengths
    double hoverOverlay = 0.08;
    double pressedOverlay = 0.12;
    double disabledOpacity = 0.38;
    // dialogs
    double dialogPadding = 24;
    double dialogTitleSize = 20;
    int dialogTitleWeight = 700;
    QColor dialogBackground, dialogTitle, dialogBody, scrim;
    // menus and list rows
    double menuRadius = 14;
    double menuItemHeight = 44;
    double menuLabelSize = 15;
    QColor menuBackground, menuOutline, menuLabel;
    // tooltips: the strong colour turned around
    double tooltipRadius = 8;
    double tooltipTextSize = 13;
    QColor tooltipBackground, onTooltip;
    // bottom sheets
    QColor sheetBackground, dragHandle;
    // check boxes, switches and scroll bars
    QColor controlOn, onControlOn, controlOff, scrollHandle;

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
