/*
 * Checks which texts count as emoji only, and how large and with which motion they are drawn.
 * emojiOnly gives the emoji clusters of a text or nothing, bigEmoji gives the size, animation code
 * and text to show, and animationFor finds the motion of a single emoji.
 */
#include "chat/big_emoji.h"

#include <gtest/gtest.h>

namespace {

// Reads up to the zero that ends the literal. Code points above U+FFFF become two UTF-16 units.
QString u(const char32_t* codePoints) {
    return QString::fromUcs4(codePoints);
}

TEST(BigEmoji, TextsOfOneToThreeEmojiAreDrawnLargeAndOnlyThose) {
    struct Case {
        const char* name;
        QString text;
        int clusters; // 0: not emoji-only
        int size;
        const char* animation;
        QString shown;
    };
    const QString grin = u(U"\U0001F600");
    // One emoji gets 120 with a motion and 64 without, two get 52, three 44, and a fourth makes it
    // ordinary text. A cluster can hold several code points: the flag has two, the health worker
    // four.
    const Case cases[] = {
        {"thumbs up", u(U"\U0001F44D"), 1, 120, "1f44d", u(U"\U0001F44D")},
        {"thumbs up with a skin tone", u(U"\U0001F44D\U0001F3FD"), 1, 64, "",
         u(U"\U0001F44D\U0001F3FD")},
        {"two grinning faces", grin + grin, 2, 52, "", grin + grin},
        {"three with spaces between", grin + " " + grin + "  " + grin, 3, 44, "",
         grin + grin + grin},
        {"four emoji", grin + grin + grin + grin, 0, 0, "", {}},
        {"copyright sign", u(U"\u00A9"), 1, 64, "", u(U"\u00A9")},
        {"keycap one", u(U"1\uFE0F\u20E3"), 0, 0, "", {}},
        {"flag of Sweden", u(U"\U0001F1F8\U0001F1EA"), 1, 64, "", u(U"\U0001F1F8\U0001F1EA")},
        {"health worker", u(U"\U0001F469\u200D\u2695\uFE0F"), 1, 64, "",
         u(U"\U0001F469\u200D\u2695\uFE0F")},
        {"red heart", u(U"\u2764\uFE0F"), 1, 120, "2764", u(U"\u2764\uFE0F")},
        {"surrounding spaces", "  " + u(U"\U0001F525") + "\n", 1, 120, "1f525", u(U"\U0001F525")},
        {"emoji after a word", "hot " + u(U"\U0001F525"), 0, 0, "", {}},
        {"word after an emoji", u(U"\U0001F525") + "hot", 0, 0, "", {}},
        {"empty", "", 0, 0, "", {}},
        {"spaces only", "   ", 0, 0, "", {}},
    };
    for (const Case& c : cases) {
        const auto only = emojiOnly(c.text);
        EXPECT_EQ(only ? int(only->size()) : 0, c.clusters) << c.name;
        const auto big = bigEmoji(c.text);
        // Ends the test on a mismatch, since big is dereferenced below.
        ASSERT_EQ(big.has_value(), c.clusters > 0) << c.name;
        if (!big)
            continue;
        EXPECT_EQ(big->size, c.size) << c.name;
        EXPECT_EQ(big->animationCode, QString::fromLatin1(c.animation)) << c.name;
        EXPECT_EQ(big->text, c.shown) << c.name;
    }
}

TEST(BigEmoji, ALongTextIsRefusedAtItsFirstCluster) {
    const QString word = QStringLiteral("hello ") + QString(10000 - 6, QLatin1Char('x'));
    EXPECT_FALSE(emojiOnly(word));
    // A long run of emoji stops after the fourth, wherever the window is cut.
    QString many;
    // Each emoji takes 2 + 1 + 1 + 1 = 5 UTF-16 units, so the text has 15000.
    for (int i = 0; i < 3000; ++i)
        many += u(U"\U0001F469\u200D\u2695\uFE0F");
    EXPECT_FALSE(emojiOnly(many));
    // A cluster longer than the first window is still seen whole.
    const QString zwjChain = u(U"\U0001F468") + QString(u(U"\u200D\U0001F468")).repeated(40);
    // The chain is 2 + 40 * 3 = 122 units long and still a single cluster.
    const auto one = emojiOnly(zwjChain);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1);
    EXPECT_EQ(one->first(), zwjChain);
}

TEST(BigEmoji, EveryCodeOfTheSetHasItsMotionAlsoWithTheVariationSelector) {
    const QStringList& codes = animatedEmojiCodes();
    EXPECT_EQ(codes.size(), 43);
    for (const QString& code : codes) {
        // A code is one code point in hex, so 1f44d parses back to U+1F44D.
        const char32_t cp = code.toUInt(nullptr, 16);
        const QString plain = QString::fromUcs4(&cp, 1);
        EXPECT_EQ(animationFor(plain), code) << code.toStdString();
        EXPECT_EQ(animationFor(plain + QChar(0xFE0F)), code) << code.toStdString();
    }
    // A skin tone removes the motion, although the plain thumbs up has one.
    EXPECT_FALSE(animationFor(u(U"\U0001F44D\U0001F3FD")));
    EXPECT_FALSE(animationFor(u(U"\U0001F469\u200D\u2695\uFE0F")));
    EXPECT_FALSE(animationFor(u(U"\U0001F680")));
    EXPECT_FALSE(animationFor(QString()));
}

} // namespace
