/*
 * Turns a style name into a map of font values: style() picks a preset, and toMap() adjusts it for
 * direction and scale. Presets read their colour from Tokens on each call. Scale and direction are
 * shared state, so maps fetched before changed() fires may be stale.
 */
#include "theme/text_styles.h"

#include "theme/tokens.h"

#include <QQmlEngine>
#include <algorithm>

TextStyle forScript(bool rightToLeft, const TextStyle& style) {
    if (!rightToLeft)
        return style;
    TextStyle out = style;
    // Extra tracking would pull apart the joined letters of scripts such as Arabic.
    out.letterSpacing = 0;
    // Raises h1 from 1.12 to 1.3 and leaves sub at 1.5; an unset height stays unset.
    if (out.lineHeight)
        out.lineHeight = std::max(*out.lineHeight, 1.3);
    return out;
}

double effectiveTextScale(double systemFactor, double settingsScale) {
    return systemFactor * settingsScale;
}

TextStyles& TextStyles::instance() {
    static TextStyles styles;
    return styles;
}

TextStyle TextStyles::h1() {
    return {"Outfit", 30, 800, 1.12, -0.75, Tokens::instance().strong()};
}

TextStyle TextStyles::sub() {
    return {{}, 16, 400, 1.5, 0, Tokens::instance().muted()};
}

TextStyle TextStyles::label() {
    return {{}, 13, 600, std::nullopt, 0, Tokens::instance().strong()};
}

TextStyle TextStyles::small() {
    return {{}, 13, 400, 1.45, 0, Tokens::instance().muted()};
}

TextStyle TextStyles::step() {
    return {{}, 13, 500, std::nullopt, 0, Tokens::instance().muted()};
}

void TextStyles::setScale(double scale) {
    if (scale == scale_)
        return;
    scale_ = scale;
    emit changed();
}

void TextStyles::setRightToLeft(bool rtl) {
    if (rtl == rtl_)
        return;
    rtl_ = rtl;
    emit changed();
}

QVariantMap TextStyles::toMap(const TextStyle& in) const {
    const TextStyle s = forScript(rtl_, in);
    // Only the size scales: 13 at scale 1.5 gives 19.5, with letter spacing unchanged. A
    // lineHeight of 0 means none was set.
    return {
        {"family", s.family.isEmpty() ? QStringLiteral("Figtree") : s.family},
        {"size", s.size * scale_},
        {"weight", s.weight},
        {"lineHeight", s.lineHeight.value_or(0)},
        {"letterSpacing", s.letterSpacing},
        {"colour", s.colour},
    };
}

QVariantMap TextStyles::style(const QString& name) const {
    if (name == u"h1")
        return toMap(h1());
    if (name == u"sub")
        return toMap(sub());
    if (name == u"label")
        return toMap(label());
    if (name == u"step")
        return toMap(step());
    // "small" and any unknown name both land here.
    return toMap(small());
}
