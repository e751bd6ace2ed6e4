#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class QQuickWindow;

// The five accent themes, in their stored order; settings keep them by lower-case name.
enum class AccentTheme { varnok, ocean, forest, sunset, mono };

struct AccentColours {
    QRgb inkLight;
    QRgb inkDark;
    QRgb fillLight;
    QRgb fillDark;
    QRgb onFillDark;
};

AccentColours accentColours(AccentTheme theme);
QString accentName(AccentTheme theme);
// varnok for an empty name or one that names no theme.
AccentTheme accentByName(const QString& name);

// The fixed palette roles, the same in every accent theme.
struct Palette {
    QRgb page, surface, strong, muted, line, fieldBorder, danger, snack, brand;
    // Labels on danger fills (destructive buttons).
    QRgb onDanger;
    // The dimming behind modal dialogs and sheets, and the shadow under floating bars.
    QRgb scrim, shadow;
    // Cautions (the safety banner) and their text.
    QRgb warningFill, onWarning;
    // Initials on a person's pastel fill; the group picture's fill and figures.
    QRgb onPastel, groupFill, groupFigure;
    // Photos and videos stand on black whatever the brightness, with their captions.
    QRgb mediaBackdrop, onMedia, onMediaMuted;
};
Palette paletteFor(bool dark);

// The process-wide design tokens. Every QML binding that reads one re-evaluates on `changed`,
// which stands in for rebuilding the whole tree.
class Tokens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accent READ accentText NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor accentFill READ accentFill NOTIFY changed)
    Q_PROPERTY(QColor onAccentFill READ onAccentFill NOTIFY changed)
    Q_PROPERTY(QColor page READ page NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor strong READ strong NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor line READ line NOTIFY changed)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    // Destructive buttons, texts and icons of the settings pages, and their confirming green.
    Q_PROPERTY(QColor destructive READ danger NOTIFY changed)
    Q_PROPERTY(QColor confirm READ confirm NOTIFY changed)
    Q_PROPERTY(QColor snack READ snack NOTIFY changed)
    Q_PROPERTY(QColor brand READ brand NOTIFY changed)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor onDanger READ onDanger NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor warningFill READ warningFill NOTIFY changed)
    Q_PROPERTY(QColor onWarning READ onWarning NOTIFY changed)
    Q_PROPERTY(QColor onPastel READ onPastel NOTIFY changed)
    Q_PROPERTY(QColor groupFill READ groupFill NOTIFY changed)
    Q_PROPERTY(QColor groupFigure READ groupFigure NOTIFY changed)
    Q_PROPERTY(QColor mediaBackdrop READ mediaBackdrop NOTIFY changed)
    Q_PROPERTY(QColor onMedia READ onMedia NOTIFY changed)
    Q_PROPERTY(QColor onMediaMuted READ onMediaMuted NOTIFY changed)
    // Call screens stand on the deep purple whatever the brightness; accept and live bars teal.
    Q_PROPERTY(QColor callBackground READ callBackground CONSTANT)
    Q_PROPERTY(QColor callTeal READ callTeal NOTIFY changed)

public:
    static Tokens& instance();

    AccentTheme accent() const { return accent_; }
    QString accentText() const { return accentName(accent_); }
    bool dark() const { return dark_; }
    // Setting a token does not notify: the root state calls rebuildAll once after its changes.
    void setAccent(AccentTheme accent) { accent_ = accent; }
    void setDark(bool dark) { dark_ = dark; }

    QColor ink() const;
    QColor accentFill() const;
    QColor onAccentFill() const;
    QColor page() const { return QColor::fromRgba(paletteFor(dark_).page); }
    QColor surface() const { return QColor::fromRgba(paletteFor(dark_).surface); }
    QColor strong() const { return QColor::fromRgba(paletteFor(dark_).strong); }
    QColor muted() const { return QColor::fromRgba(paletteFor(dark_).muted); }
    QColor line() const { return QColor::fromRgba(paletteFor(dark_).line); }
    QColor fieldBorder() const { return QColor::fromRgba(paletteFor(dark_).fieldBorder); }
    QColor danger() const { return QColor::fromRgba(paletteFor(dark_).danger); }
    QColor snack() const { return QColor::fromRgba(paletteFor(dark_).snack); }
    QColor confirm() const { return QColor::fromRgba(dark_ ? 0xFF45C7B4 : 0xFF00756B); }
    QColor brand() const { return QColor::fromRgba(paletteFor(dark_).brand); }
    QColor white() const { return QColor(Qt::white); }
    QColor onDanger() const { return QColor::fromRgba(paletteFor(dark_).onDanger); }
    QColor scrim() const { return QColor::fromRgba(paletteFor(dark_).scrim); }
    QColor shadow() const { return QColor::fromRgba(paletteFor(dark_).shadow); }
    QColor warningFill() const { return QColor::fromRgba(paletteFor(dark_).warningFill); }
    QColor onWarning() const { return QColor::fromRgba(paletteFor(dark_).onWarning); }
    QColor onPastel() const { return QColor::fromRgba(paletteFor(dark_).onPastel); }
    QColor groupFill() const { return QColor::fromRgba(paletteFor(dark_).groupFill); }
    QColor groupFigure() const { return QColor::fromRgba(paletteFor(dark_).groupFigure); }
    QColor mediaBackdrop() const { return QColor::fromRgba(paletteFor(dark_).mediaBackdrop); }
    QColor onMedia() const { return QColor::fromRgba(paletteFor(dark_).onMedia); }
    QColor onMediaMuted() const { return QColor::fromRgba(paletteFor(dark_).onMediaMuted); }
    QColor callBackground() const { return QColor::fromRgba(0xFF22113D); }
    QColor callTeal() const { return confirm(); }

    // `colour` drawn at `opacity` over the page: how a faded area looks, as one opaque colour.
    Q_INVOKABLE QColor fade(QColor colour, double opacity) const;
    // `text` when it reads at 4.5:1 on `background`; else the closest colour that does, found
    // by moving toward black or white (whichever side reaches the ratio).
    Q_INVOKABLE QColor readableOn(QColor text, QColor background) const;

    // Emits `changed` once, after the window's next frame; without a window at once.
    void rebuildAll(QQuickWindow* window);

signals:
    void changed();

private:
    AccentTheme accent_ = AccentTheme::varnok;
    bool dark_ = false;
};

// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(QColor a, QColor b);
// `top` at its own alpha over the opaque `bottom`.
QColor composite(QColor top, QColor bottom);
// The least contrast every text on its background keeps.
inline constexpr double kTextContrast = 4.5;
