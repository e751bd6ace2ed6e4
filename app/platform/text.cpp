/*
 * Measures, cuts and trims UTF-16 strings without losing track of surrogate pairs. The helpers
 * step forwards or backwards by one code point, two units for a proper pair and one for anything
 * else, and the counting, truncating and trimming loops are built on those steps. The two UTF-16
 * truncations work on unit indexes directly.
 */
#include "platform/text.h"

namespace {

// Length in units of the code point starting at i.
qsizetype unitsAt(const QString& s, qsizetype i) {
    // A lone surrogate gives 1, so a loop adding this value always moves on and never passes the
    // end.
    return s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
}

char32_t codePointAt(const QString& s, qsizetype i) {
    if (unitsAt(s, i) == 2)
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    return s[i].unicode();
}

// Start of the code point that ends just before `end`.
qsizetype previousStart(const QString& s, qsizetype end) {
    if (end >= 2 && s[end - 1].isLowSurrogate() && s[end - 2].isHighSurrogate())
        return end - 2;
    return end - 1;
}

} // namespace

qsizetype codePointLength(const QString& s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); i += unitsAt(s, i))
        ++n;
    return n;
}

QString truncateCodePoints(const QString& s, qsizetype n) {
    qsizetype i = 0;
    // A zero or negative n never enters the loop and gives an empty string; an n beyond the length
    // gives the whole string.
    for (qsizetype count = 0; i < s.size() && count < n; ++count)
        i += unitsAt(s, i);
    return s.left(i);
}

QString truncateUtf16(const QString& s, qsizetype n) {
    // QString::left gives the whole string for a negative count.
    return n <= 0 ? QString() : s.left(n);
}

QString truncateUtf16AtBoundary(const QString& s, qsizetype n) {
    if (n <= 0)
        return {};
    if (n >= s.size())
        return s;
    // n is below the size here, so s[n] exists. With "a" and one surrogate pair (3 units), n = 2
    // would cut the pair, so only "a" is returned.
    if (s[n - 1].isHighSurrogate() && s[n].isLowSurrogate())
        return s.left(n - 1);
    return s.left(n);
}

bool ecmaSpace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool unicodeSpace(char32_t c) {
    return c == 0x85 || ecmaSpace(c);
}

QString trimUnicode(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && unicodeSpace(codePointAt(s, begin)))
        begin += unitsAt(s, begin);
    // If the whole string is space, begin has already reached end, this loop is skipped and the
    // result is empty.
    while (end > begin) {
        const qsizetype start = previousStart(s, end);
        if (!unicodeSpace(codePointAt(s, start)))
            break;
        end = start;
    }
    return s.mid(begin, end - begin);
}
