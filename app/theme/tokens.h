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
