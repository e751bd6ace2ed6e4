#pragma once

#include <QColor>
#include <QString>

// A person's avatar without a photo: up to two initials on one of six fills chosen from a seed.
struct AvatarLook {
    // The first letters of the first two words, upper-cased; "?" without a name.
    static QString initials(const QString& name);
    // The same seed always gives the same of the six fills.
    static int fillIndex(const QString& seed);
    static QColor fill(int index);
};
