/*
 * Works out what an avatar shows: a fill colour, one or two letters, or a photo as a data address.
 * An empty photo result tells the caller to use the letters. The record of decoded photos is
 * shared by all calls and has no lock, so they must not overlap across threads.
 */
#include "chat/avatar.h"

#include "platform/base64.h"
#include "profile/profile.h"

#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <array>

namespace {
constexpr std::array<QRgb, 6> kFills = {0xFFD6F7EC, 0xFFE5E7FB, 0xFFFCE8D8,
                                        0xFFDDF0FA, 0xFFE8EEF1, 0xFFFFF1C9};
} // namespace

QColor avatarFill(const QString& seed) {
    uint64_t sum = 0;
    // Order does not matter: "ab" and "ba" both give 97 + 98 = 195, and 195 % 6 = 3 picks the
    // fourth fill.
    for (const QChar c : seed)
        sum += c.unicode();
    return QColor::fromRgba(kFills[sum % kFills.size()]);
}

QString initials(const QString& seed) {
    if (seed.isEmpty())
        return QStringLiteral("?");
    return seed.left(2).toUpper();
}

QString nameInitials(const QString& name) {
    QString out;
    int taken = 0;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (taken == 2)
            break;
        // Taking one unit of a surrogate pair would leave half a character.
        const int n = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        out += word.left(n);
        ++taken;
    }
    return out.isEmpty() ? QStringLiteral("?") : out.toUpper();
}

QString avatarLetters(const QString& seed, const Profile* profile) {
    return profile ? nameInitials(profile->displayName().value_or(QString())) : initials(seed);
}

QString avatarPhoto(const Profile* profile) {
    if (!profile || !profile->photo() || profile->photo()->isEmpty())
        return {};
    const Bytes& bytes = *profile->photo();
    // Lists rebuild on every engine change; decode each distinct photo once to learn whether it
    // is a picture at all.
    static QHash<QByteArray, bool> decodes;
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    auto it = decodes.constFind(key);
    if (it == decodes.constEnd()) {
        // Bounds the table; photos still in use are simply probed again. Failures are remembered
        // too.
        if (decodes.size() >= 512)
            decodes.clear();
        QImage probe;
        it = decodes.insert(key, probe.loadFromData(bytes));
    }
    if (!*it)
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + base64Std(bytes);
}
