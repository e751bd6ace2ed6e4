#include "profile/avatar_look.h"

#include <QStringList>
#include <array>

QString AvatarLook::initials(const QString& name) {
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString out;
    for (const QString& word : words) {
        if (out.size() >= 2 || word.isEmpty())
            break;
        // One whole code point, a surrogate pair included.
        const qsizetype n = word[0].isHighSurrogate() && word.size() > 1 ? 2 : 1;
        out += word.left(n).toUpper();
        if (words.size() == 1)
            break;
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

int AvatarLook::fillIndex(const QString& seed) {
    // A fixed hash: Qt's own is seeded per process, and the fill must not change between runs.
    uint32_t h = 2166136261u;
    for (const QChar c : seed) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return int(h % 6);
}

QColor AvatarLook::fill(int index) {
    static const std::array<QColor, 6> fills = {QColor("#5B6CFF"), QColor("#FF7A59"),
                                                QColor("#2BB673"), QColor("#F5B700"),
                                                QColor("#B15CFF"), QColor("#1FA2D6")};
    return fills[size_t(index) % fills.size()];
}
