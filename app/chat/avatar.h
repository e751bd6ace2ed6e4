#pragma once

#include <QColor>
#include <QString>

class Profile;

// The pastel fill of a person's avatar, picked by the seed (an account id).
QColor avatarFill(const QString& seed);
// The seed's first two UTF-16 units upper-cased; "?" for an empty seed.
QString initials(const QString& seed);
// The first code point of each of the first two words (split at U+0020 only), upper-cased;
// "?" when no word remains.
QString nameInitials(const QString& name);

// The letters of a person's avatar: with a profile those of its display name ("?" when it has
// none), without one those of the seed.
QString avatarLetters(const QString& seed, const Profile* profile);

// The profile's photo as an image address for the avatar, or empty when there is no profile, no
// photo or the bytes do not decode (the letters show then).
QString avatarPhoto(const Profile* profile);

namespace avatar {
inline constexpr QRgb kInitialsColour = 0xFF22113D;
inline constexpr QRgb kGroupFill = 0xFFE4DDF2;
inline constexpr QRgb kGroupPictogram = 0xFF3A2560;
inline constexpr double kCornerRatio = 0.3;
inline constexpr double kLetterRatio = 0.36;
} // namespace avatar
