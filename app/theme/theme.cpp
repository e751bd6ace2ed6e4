/*
 * Turns the current design tokens into a full set of theme values for one brightness, and hands it
 * to QML as a map. buildTheme switches the shared Tokens object to the wanted brightness, copies
 * the colours out and puts the flag back. AppTheme stores the map and signals when it is replaced.
 * Nothing here watches the tokens, so a new accent reaches the map only at the next apply.
 */
#include "theme/theme.h"

#include "theme/tokens.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// Reads the flag at construction, so it must be declared before the first setDark. QML bindings do
// not notice the switch and back, because setDark emits no signal.
struct DarkRestorer {
    bool saved = Tokens::instance().dark();
    ~DarkRestorer() { Tokens::instance().setDark(saved); }
};

} // namespace

ThemeSpec buildTheme(Brightness brightness) {
    DarkRestorer restore;
    auto& t = Tokens::instance();
    t.setDark(brightness == Brightness::dark);
    ThemeSpec s;
    s.dark = t.dark();
    // The light fill serves both brightnesses, so the seed depends on the accent alone: ocean
    // gives 0xFF0B5CAD either way.
    s.seed = QColor::fromRgba(accentColours(t.accent()).fillLight);
    s.primary = t.ink();
    s.onPrimary = t.onAccentFill();
    s.error = t.danger();
    s.surface = t.surface();
    s.onSurface = t.strong();
    s.background = t.page();
    s.divider = t.line();
    s.card = t.surface();
    s.muted = t.muted();
    s.fieldBorder = t.fieldBorder();
    s.fallbacks = {"Noto Sans Arabic", "Noto Naskh Arabic", "SF Arabic", "Geeza Pro", "Roboto"};
    s.navIndicator = t.accentFill();
    s.navIconSelected = t.onAccentFill();
    s.chipSelected = t.accentFill();
    s.chipSelectedLabel = t.onAccentFill();
    // Fixed for both brightnesses. The palette's snack entry holds the same value, but a change
    // there does not reach this one.
    s.snackBackground = QColor::fromRgba(0xFF22113D);
    s.onSnack = QColor(Qt::white);
    s.fieldFocused = t.ink();
    s.fieldFill = t.surface();
    s.fieldText = t.strong();
    s.fieldHint = t.muted();
    s.fieldError = t.danger();
    s.selection = t.accentFill();
    s.onSelection = t.onAccentFill();

    // Copied from roles set above, so these lines must stay below primary and onPrimary; earlier,
    // they would copy invalid colours.
    s.filledButton = s.primary;
    s.onFilledButton = s.onPrimary;
    s.buttonLabel = s.primary;
    s.buttonOutline = t.line();
    s.dangerButton = t.danger();
    s.onDangerButton = t.onDanger();
    s.iconColour = t.strong();

    s.dialogBackground = t.surface();
    s.dialogTitle = t.strong();
    s.dialogBody = t.muted();
    s.scrim = t.scrim();

    s.menuBackground = t.surface();
    s.menuOutline = t.line();
    s.menuLabel = t.strong();

    s.tooltipBackground = t.strong();
    s.onTooltip = t.surface();
    s.sheetBackground = t.surface();
    s.dragHandle = t.line();

    s.controlOn = t.accentFill();
    s.onControlOn = t.onAccentFill();
    s.controlOff = t.fieldBorder();
    s.scrollHandle = t.muted();
    return s;
}

// QML looks these keys up by name at run time: a new field stays unseen until it has an entry
// here, and a renamed key breaks its readers without a compile error.
QVariantMap ThemeSpec::toMap() const {
    return {
        {"dark", dark},
        {"seed", seed},
        {"primary", primary},
        {"onPrimary", onPrimary},
        {"error", error},
        {"surface", surface},
        {"onSurface", onSurface},
        {"background", background},
        {"divider", divider},
        {"card", card},
        {"muted", muted},
        {"fieldBorder", fieldBorder},
        {"bodyFont", bodyFont},
        {"displayFont", displayFont},
        {"fallbacks", fallbacks},
        {"emojiFont", emojiFont},
        {"appBarTitleSize", appBarTitleSize},
        {"appBarTitleWeight", appBarTitleWeight},
        {"navHeight", navHeight},
        {"navIndicatorRadius", navIndicatorRadius},
        {"navIndicator", navIndicator},
        {"navLabelSize", navLabelSize},
        {"navLabelWeightSelected", navLabelWeightSelected},
        {"navLabelWeight", navLabelWeight},
        {"navIconSize", navIconSize},
        {"navIconSelected", navIconSelected},
        {"cardRadius", cardRadius},
        {"dialogRadius", dialogRadius},
        {"sheetTopRadius", sheetTopRadius},
        {"buttonRadius", buttonRadius},
        {"buttonLabelSize", buttonLabelSize},
        {"outlineWidth", outlineWidth},
        {"chipRadius", chipRadius},
        {"chipLabelSize", chipLabelSize},
        {"chipSelected", chipSelected},
        {"chipSelectedLabel", chipSelectedLabel},
        {"snackBackground", snackBackground},
        {"onSnack", onSnack},
        {"snackRadius", snackRadius},
        {"snackTextSize", snackTextSize},
        {"fieldRadius", fieldRadius},
        {"fieldBorderWidth", fieldBorderWidth},
        {"fieldPadding", fieldPadding},
        {"fieldFocused", fieldFocused},
        {"fieldFill", fieldFill},
        {"fieldText", fieldText},
        {"fieldHint", fieldHint},
        {"fieldError", fieldError},
        {"selection", selection},
        {"onSelection", onSelection},
        {"buttonHeight", buttonHeight},
        {"buttonLabelWeight", buttonLabelWeight},
        {"filledButton", filledButton},
        {"onFilledButton", onFilledButton},
        {"buttonLabel", buttonLabel},
        {"buttonOutline", buttonOutline},
        {"dangerButton", dangerButton},
        {"onDangerButton", onDangerButton},
        {"iconButtonSize", iconButtonSize},
        {"iconButtonRadius", iconButtonRadius},
        {"iconSize", iconSize},
        {"iconColour", iconColour},
        {"hoverOverlay", hoverOverlay},
        {"pressedOverlay", pressedOverlay},
        {"disabledOpacity", disabledOpacity},
        {"dialogPadding", dialogPadding},
        {"dialogTitleSize", dialogTitleSize},
        {"dialogTitleWeight", dialogTitleWeight},
        {"dialogBackground", dialogBackground},
        {"dialogTitle", dialogTitle},
        {"dialogBody", dialogBody},
        {"scrim", scrim},
        {"menuRadius", menuRadius},
        {"menuItemHeight", menuItemHeight},
        {"menuLabelSize", menuLabelSize},
        {"menuBackground", menuBackground},
        {"menuOutline", menuOutline},
        {"menuLabel", menuLabel},
        {"tooltipRadius", tooltipRadius},
        {"tooltipTextSize", tooltipTextSize},
        {"tooltipBackground", tooltipBackground},
        {"onTooltip", onTooltip},
        {"sheetBackground", sheetBackground},
        {"dragHandle", dragHandle},
        {"controlOn", controlOn},
        {"onControlOn", onControlOn},
        {"controlOff", controlOff},
        {"scrollHandle", scrollHandle},
    };
}

// Follows the live dark flag in Tokens, not a built ThemeSpec. filled is tested first, so onMist
// changes nothing on a filled button.
SquareButtonStyle squareButton(bool filled, bool onMist, double size) {
    const auto& t = Tokens::instance();
    if (filled)
        return {size, 12, t.dark() ? QColor(Qt::white) : QColor::fromRgba(0xFF22113D),
                t.dark() ? QColor::fromRgba(0xFF22113D) : QColor(Qt::white)};
    if (onMist)
        return {size, 12, t.surface(), t.strong()};
    return {size, 12, t.page(), t.strong()};
}

bool systemPrefersDark() {
    // Tested before the palette is read, so offscreen runs come out light whatever the palette
    // holds.
    if (QGuiApplication::platformName() == u"offscreen")
        return false;
    // Lightness runs from 0 to 255: a window of 0xFF1E1433 gives (51 + 20) / 2, about 35, so dark;
    // exactly 128 is light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool darkForMode(const QString& themeMode) {
    if (themeMode == u"dark")
        return true;
    if (themeMode == u"light")
        return false;
    // Reached for "system" and any other string, including an empty one or "Dark", as the
    // comparisons are case-sensitive.
    return systemPrefersDark();
}

// The first call also builds a light spec in the member initialiser, which needs Tokens; Tokens is
// therefore complete before AppTheme and destroyed after it.
AppTheme& AppTheme::instance() {
    static AppTheme theme;
    return theme;
}

// Takes the accent from Tokens as it stands, so set that first. The argument only picks the spec;
// the dark flag in Tokens stays unchanged.
void AppTheme::apply(bool dark) {
    const ThemeSpec light = buildTheme(Brightness::light);
    const ThemeSpec darkSpec = buildTheme(Brightness::dark);
    // Both members change before the signal, so a handler that reads them sees one brightness.
    dark_ = dark;
    spec_ = (dark ? darkSpec : light).toMap();
    emit changed();
}

// A QML binding does not track what a method call reads, so one that uses this must also read a
// notifying property to be re-evaluated.
QVariantMap AppTheme::squareButtonStyle(bool filled, bool onMist, double size) const {
    const auto s = squareButton(filled, onMist, size);
    return {{"size", s.size},
            {"radius", s.radius},
            {"background", s.background},
            {"foreground", s.foreground}};
}
