#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QFont;

// How a text of one to three emoji is drawn instead of a bubble: as large text, or, for one
// emoji of the animated set, as its motion.
struct BigEmoji {
    QString text;          // the kept clusters joined without separator
    int size = 0;          // 64, 52 or 44 for text; 120 for an animation
    QString animationCode; // empty for text
    friend bool operator==(const BigEmoji&, const BigEmoji&) = default;
};

// The text's one to three grapheme clusters when it holds emoji only, else none. Stops at the
// first cluster that fails and before a fourth kept one, so a long text costs almost nothing.
std::optional<QStringList> emojiOnly(const QString& text);

std::optional<BigEmoji> bigEmoji(const QString& text);

// The code of the emoji's motion ("1f44d", "2764"), or none when it has no motion. U+FE0F is
// dropped first; anything of two or more code points has none.
std::optional<QString> animationFor(const QString& emoji);

// The codes that have a motion, in table order.
const QStringList& animatedEmojiCodes();

// The font emoji are drawn in at `pixelSize`. Lines are 1.15 high where the text is drawn.
QFont emojiStyle(int pixelSize);
