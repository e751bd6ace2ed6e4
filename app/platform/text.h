#pragma once

#include <QString>

// A "character" is a UTF-16 code unit unless stated otherwise.
inline qsizetype utf16Length(const QString& s) {
    return s.size();
}

// A surrogate pair counts once; a lone surrogate counts as one code point too.
qsizetype codePointLength(const QString& s);

// The first n code points.
QString truncateCodePoints(const QString& s, qsizetype n);

// The first n UTF-16 units, even when that splits a surrogate pair.
QString truncateUtf16(const QString& s, qsizetype n);

// At most n UTF-16 units, one less when the n-th unit would split a surrogate pair.
QString truncateUtf16AtBoundary(const QString& s, qsizetype n);

// The Unicode White_Space set plus U+FEFF (which QString::trimmed keeps).
bool unicodeSpace(char32_t c);

// ECMAScript's \s: the same set as unicodeSpace without U+0085.
bool ecmaSpace(char32_t c);

// Strips unicodeSpace code points from both ends.
QString trimUnicode(const QString& s);

// ECMAScript's \s for QRegularExpression patterns: PCRE2's \s without Unicode properties misses
// U+00A0 and U+3000, and with them it takes U+0085. The bare list composes into negated classes.
inline constexpr char kEcmaSpaceChars[] =
    "\\t\\n\\x{0B}\\f\\r\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}";
inline constexpr char kEcmaSpaceClass[] =
    "[\\t\\n\\x{0B}\\f\\r\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}]";
