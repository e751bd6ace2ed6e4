/*
 * Holds the accent and palette tables and works out every token colour from two pieces of state,
 * the accent and the dark flag. The colours are looked up again at each read, so a setter takes
 * effect at once, but QML hears of it only through rebuildAll. The colour maths at the end
 * flattens translucent colours first, because the contrast measure ignores alpha.
 */
#include "theme/tokens.h"

#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace {

// White labels stand on each light fill and the dark on-fill on each dark fill, both at 4.5:1
// or more; the inks double as fills so a selected area reads as the accent's own colour.
constexpr AccentColours kAccents[] = {
    {0xFF6A2FD1, 0xFFC9B3FF, 0xFF6A2FD1, 0xFFC9B3FF, 0xFF22113D}, // varnok
    {0xFF0B5CAD, 0xFF9CCBFF, 0xFF0B5CAD, 0xFF9CCBFF, 0xFF0A2540}, // ocean
    {0xFF2E6B3A, 0xFF9AD9A6, 0xFF2E6B3A, 0xFF9AD9A6, 0xFF0F2A16}, // forest
    {0xFFB3401E, 0xFFFFB59A, 0xFFB3401E, 0xFFFFB59A, 0xFF3A1308}, // sunset
    {0xFF2B2B33, 0xFFE4E4EA, 0xFF2B2B33, 0xFFE4E4EA, 0xFF18181C}, // mono
};
// Enum value, name and kAccents row share one index, so all three orders must match: forest is 2
// in each. Renaming an entry makes a stored old name fall back to varnok.
constexpr const char* kNames[] = {"varnok", "ocean", "forest", "sunset", "mono"};

// Avatars and media keep one look in both brightnesses: pastel fills with dark initials, black
// behind photos and videos.
constexpr Palette kLight{0xFFF4F1F8, 0xFFFFFFFF, 0xFF22113D, 0xFF625D75, 0xFFE7E2F0,
                         0xFFCBC3D9, 0xFFC0263A, 0xFF22113D, 0xFFFF5A3C, 0xFFFFFFFF,
                         0x73120A21, 0x40000000, 0xFFFFE8A3, 0xFF3D2E00, 0xFF22113D,
                         0xFFE4DDF2, 0xFF3A2560, 0xFF000000, 0xFFFFFFFF, 0xFFBDBDBD};
// Filled by position in the field order of Palette; all fields are QRgb, so two swapped values
// still compile. The scrim's alpha is 0x99, or 60%, against 0x73, or 45%, in light.
constexpr Palette kDark{0xFF120A21, 0xFF1E1433, 0xFFF3EFFA, 0xFFB3ACC2, 0xFF2E2445,
                        0xFF4A3F63, 0xFFFF6B7A, 0xFF22113D, 0xFFFF5A3C, 0xFF22113D,
                        0x99000000, 0x66000000, 0xFF3D3215, 0xFFFFE8A3, 0xFF22113D,
                        0xFFE4DDF2, 0xFF3A2560, 0xFF000000, 0xFFFFFFFF, 0xFFBDBDBD};

// Undoes the sRGB curve: 10 gives 0.0392, on the straight part, and so about 0.003; 11 already
// takes the power branch.
double channel(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1.
double luminance(QColor c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// `t` of the way from `a` to `b`, channel by channel.
QColor mix(QColor a, QColor b, double t) {
    auto at = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(at(a.redF(), b.redF()), at(a.greenF(), b.greenF()),
                            at(a.blueF(), b.blueF()));
}

} // namespace

// The value indexes the table directly, so it must be one of the enumerators.
AccentColours accentColours(AccentTheme theme) {
    return kAccents[static_cast<int>(theme)];
}

QString accentName(AccentTheme theme) {
    return QString::fromLatin1(kNames[static_cast<int>(theme)]);
}

AccentTheme accentByName(const QString& name) {
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(kNames[i]))
            return static_cast<AccentTheme>(i);
    return AccentTheme::varnok;
}

Palette paletteFor(bool dark) {
    return dark ? kDark : kLight;
}

Tokens& Tokens::instance() {
    static Tokens tokens;
    return tokens;
}

QColor Tokens::ink() const {
    const auto a = accentColours(accent_);
    return QColor::fromRgba(dark_ ? a.inkDark : a.inkLight);
}

QColor Tokens::accentFill() const {
    const auto a = accentColours(accent_);
    return QColor::fromRgba(dark_ ? a.fillDark : a.fillLight);
}

QColor Tokens::onAccentFill() const {
    return QColor::fromRgba(dark_ ? accentColours(accent_).onFillDark : 0xFFFFFFFF);
}

void Tokens::rebuildAll(QQuickWindow* window) {
    if (!window) {
        emit changed();
        return;
    }
    // Asks for a frame, since afterAnimating comes only with one and an idle window might draw
    // none.
    window->update();
    // The lambda needs its own connection handle, which exists only once connect has returned; the
    // shared pointer lets it be filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::afterAnimating, this, [this, connection] {
        QObject::disconnect(*connection);
        emit changed();
    });
}

QColor Tokens::fade(QColor colour, double opacity) const {
    colour.setAlphaF(colour.alphaF() * std::clamp(opacity, 0.0, 1.0));
    return composite(colour, page());
}

QColor Tokens::readableOn(QColor text, QColor background) const {
    // The background is flattened over the page first, then the text over that result, as they
    // would be seen.
    const QColor ground = composite(background, page());
    const QColor start = composite(text, ground);
    if (contrastRatio(start, ground) >= kTextContrast)
        return start;
    // Toward whichever end lies on the far side of the background; the nearest step that reads.
    const bool lighter = luminance(start) >= luminance(ground);
    for (const QColor end : {lighter ? QColor(Qt::white) : QColor(Qt::black),
                             lighter ? QColor(Qt::black) : QColor(Qt::white)}) {
        // White reaches 4.5 only up to a ground luminance of about 0.183, black only from 0.175,
        // so the preferred end can fail and the other is tried.
        if (contrastRatio(end, ground) < kTextContrast)
            continue;
        // Halving keeps low at a mix that fails and high at one that passes. Sixteen rounds narrow
        // the gap to 1/65536, and returning high keeps the result on the readable side.
        double low = 0, high = 1;
        for (int i = 0; i < 16; ++i) {
            const double mid = (low + high) / 2;
            if (contrastRatio(mix(start, end, mid), ground) >= kTextContrast)
                high = mid;
            else
                low = mid;
        }
        return mix(start, end, high);
    }
    return contrastRatio(Qt::black, ground) > contrastRatio(Qt::white, ground) ? QColor(Qt::black)
                                                                               : QColor(Qt::white);
}

QColor composite(QColor top, QColor bottom) {
    const double a = top.alphaF();
    auto over = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(over(top.redF(), bottom.redF()), over(top.greenF(), bottom.greenF()),
                            over(top.blueF(), bottom.blueF()));
}

// The swap makes the argument order irrelevant. White on black gives 1.05 / 0.05 = 21, and equal
// colours give 1.
double contrastRatio(QColor a, QColor b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}
