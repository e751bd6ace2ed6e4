/*
 * Picks a button's fill and text colours, testing accent before primary in both, so that setting
 * both flags gives the accent look.
 */
#include "profile/profile_button_style.h"

QColor ProfileButtonStyle::fill() const {
    if (accent_)
        return accentColor_;
    return primary_ ? QColor(Qt::white) : QColor(Qt::transparent);
}

QColor ProfileButtonStyle::textColor() const {
    if (accent_)
        return QColor(Qt::white);
    return primary_ ? QColor("#22113D") : QColor(Qt::white);
}

#include "moc_profile_button_style.cpp"
