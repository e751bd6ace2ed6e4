/*
 * Pins down the text helpers with tables of fixed inputs: lengths and cuts in UTF-16 units or code
 * points, two white-space sets, and trimming. The constants recur because code that takes one
 * QChar for one character fails on them. The white-space tests build on one another: the
 * predicates are checked by value first, then the regular-expression class is compared with the
 * predicate, then the bare member list is put inside a larger class.
 */
#include "kit/printers.h"
#include "platform/text.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString kEmoji = QStringLiteral("\U0001F600");          // 2 units, 1 code point
const QString kFlag = QStringLiteral("\U0001F1F8\U0001F1EA"); // SE flag: 4 units, 2 cp
const QString kLoneHigh = QString(QChar(0xD83D));             // lone high surrogate

TEST(TextLength, CountsUtf16UnitsAndCodePoints) {
    struct Case {
        QString text;
        qsizetype units;
        // An unpaired surrogate counts as a code point of its own: a lone low one followed by a
        // pair is 3 units but 1 + 1 = 2 code points.
        qsizetype codePoints;
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {QStringLiteral("h\u00e9\u4e2d"), 3, 3},
        {kEmoji, 2, 1},
        {"a" + kEmoji + "b", 4, 3},
        {kFlag, 4, 2},
        {kLoneHigh, 1, 1},
        {kLoneHigh + "x", 2, 2},
        {QString(QChar(0xDE00)) + kEmoji, 3, 2}, // lone low, then a pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.units) << c.text.toStdString();
        EXPECT_EQ(codePointLength(c.text), c.codePoints) << c.text.toStdString();
    }
}

TEST(TextTruncate, CutsByUnitsOrCodePointsAndKeepsPairsWhole) {
    struct Case {
        QString text;
        // One n is applied in three ways. For "a", emoji, "b" and n = 2, code points keep "a" and
        // the whole emoji, plain units leave half the pair behind, and the boundary cut backs off
        // to "a". Zero and negative n give empty text.
        qsizetype n;
        QString byCodePoints;
        QString byUnits;
        QString atBoundary;
    } cases[] = {
        {"abcdef", 3, "abc", "abc", "abc"},
        {"abc", 5, "abc", "abc", "abc"},
        {"abc", 0, "", "", ""},
        {"abc", -1, "", "", ""},
        {"a" + kEmoji + "b", 2, "a" + kEmoji, "a" + kEmoji.left(1), "a"},
        {"a" + kEmoji + "b", 3, "a" + kEmoji + "b", "a" + kEmoji, "a" + kEmoji},
        {kFlag, 1, kFlag.left(2), kFlag.left(1), ""},
        {kFlag, 3, kFlag, kFlag.left(3), kFlag.left(2)},
        {kLoneHigh + "xy", 2, kLoneHigh + "x", kLoneHigh + "x", kLoneHigh + "x"},
        {"x" + kLoneHigh, 2, "x" + kLoneHigh, "x" + kLoneHigh, "x" + kLoneHigh},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncateCodePoints(c.text, c.n), c.byCodePoints) << c.n;
        EXPECT_EQ(truncateUtf16(c.text, c.n), c.byUnits) << c.n;
        // The cut backs off just when it would fall inside a pair; a lone high surrogate at the
        // end has no partner to lose and stays.
        EXPECT_EQ(truncateUtf16AtBoundary(c.text, c.n), c.atBoundary) << c.n;
    }
}

// U+0085 is Unicode white space but not ECMAScript's \s; the two sets differ there only.
TEST(WhiteSpace, UnicodeSetAndEcmaSetDifferOnlyOnNextLine) {
    const char32_t both[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
    for (const char32_t c : both) {
        EXPECT_TRUE(unicodeSpace(c)) << std::hex << uint32_t(c);
        EXPECT_TRUE(ecmaSpace(c)) << std::hex << uint32_t(c);
    }
    EXPECT_TRUE(unicodeSpace(0x85));
    EXPECT_FALSE(ecmaSpace(0x85));
    // Mostly direct neighbours of members, such as 0x08 before the tab and 0x200B after 0x200A, so
    // a range that is one too wide fails here.
    const char32_t neither[] = {'a',    0x08,   0x0E,   0x1F,   0x7F,
                                0x180E, 0x200B, 0x200C, 0x2060, 0xFFFE};
    for (const char32_t c : neither) {
        EXPECT_FALSE(unicodeSpace(c)) << std::hex << uint32_t(c);
        EXPECT_FALSE(ecmaSpace(c)) << std::hex << uint32_t(c);
    }
}

TEST(WhiteSpace, EcmaClassMatchesExactlyTheEcmaSet) {
    const QRegularExpression cls(QString::fromLatin1(kEcmaSpaceClass));
    ASSERT_TRUE(cls.isValid()) << cls.errorString().toStdString();
    // The loop ends a little past U+3000; U+FEFF lies far above that and gets its own check below.
    for (char32_t c = 0; c <= 0x3100; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // The explicit length lets U+0000 be tested too, and with a single character an unanchored
        // match amounts to membership in the class.
        const QString s = QString::fromUcs4(&c, 1);
        ASSERT_EQ(cls.match(s).hasMatch(), ecmaSpace(c)) << std::hex << uint32_t(c);
    }
    EXPECT_TRUE(cls.match(QString(QChar(0xFEFF))).hasMatch());
}

TEST(WhiteSpace, BarePcreSpaceMissesNoBreakAndIdeographicSpace) {
    // Without the option for Unicode properties, \s here covers ASCII white space but not these
    // wider spaces.
    const QRegularExpression bare(QStringLiteral("\\s"));
    EXPECT_FALSE(bare.match(QString(QChar(0xA0))).hasMatch());
    EXPECT_FALSE(bare.match(QString(QChar(0x3000))).hasMatch());
    const QRegularExpression ecma(QString::fromLatin1(kEcmaSpaceClass));
    EXPECT_TRUE(ecma.match(QString(QChar(0xA0))).hasMatch());
    EXPECT_TRUE(ecma.match(QString(QChar(0x3000))).hasMatch());
    EXPECT_FALSE(ecma.match(QString(QChar(0x85))).hasMatch());
}

TEST(WhiteSpace, EcmaCharsComposeIntoANegatedClass) {
    // The members come without brackets, so they can stand next to @ in one negated class. U+0085
    // is outside the set and therefore passes as part of a word.
    const QRegularExpression word(
        QStringLiteral("^[^@%1]+$").arg(QString::fromLatin1(kEcmaSpaceChars)));
    ASSERT_TRUE(word.isValid());
    EXPECT_TRUE(word.match("name").hasMatch());
    EXPECT_FALSE(word.match(QStringLiteral("na\u3000me")).hasMatch());
    EXPECT_FALSE(word.match(QStringLiteral("na\u00a0me")).hasMatch());
    EXPECT_TRUE(word.match(QStringLiteral("na\u0085me")).hasMatch());
}

TEST(Trim, StripsUnicodeWhiteSpaceAndByteOrderMarkOnly) {
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"", ""},
        {"  a b  ", "a b"},
        {QStringLiteral("\u0085a\u0085"), "a"},
        {QStringLiteral("\ufeff\u3000 a\u00a0\u2028"), "a"},
        {QStringLiteral("\u200ba\u200b"), QStringLiteral("\u200ba\u200b")}, // zero width: no space
        {QStringLiteral("\t\n\v\f\r"), ""},
        {" " + kEmoji + " ", kEmoji},
        {QStringLiteral("a\u2000\u200a b"), QStringLiteral("a\u2000\u200a b")},
        {" " + kLoneHigh + " ", kLoneHigh},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimUnicode(c.in), c.out) << c.in.toStdString();
}

TEST(Trim, QStringTrimmedIsNotTrimUnicode) {
    const QString s = QStringLiteral("\ufeffa\ufeff");
    // QString::trimmed() does not count U+FEFF as a space, so it returns this text unchanged.
    EXPECT_EQ(s.trimmed(), s);
    EXPECT_EQ(trimUnicode(s), "a");
}

} // namespace
