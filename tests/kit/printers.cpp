/*
 * Writes Qt strings and byte arrays as quoted, escaped text. Both printers try the shared escapes
 * first, then pass printable ASCII through; they part on the rest, where text is judged by whole
 * code points and bytes one at a time, without decoding.
 */
#include "kit/printers.h"

#include <cstdio>

namespace {

void hexEscape(std::ostream* os, const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    *os << buf;
}

// The escapes both printers share; returns false for anything else.
bool commonEscape(char32_t c, std::ostream* os) {
    switch (c) {
    case '"':
        *os << "\\\"";
        return true;
    case '\\':
        *os << "\\\\";
        return true;
    case '\n':
        *os << "\\n";
        return true;
    case '\r':
        *os << "\\r";
        return true;
    case '\t':
        *os << "\\t";
        return true;
    default:
        return false;
    }
}

} // namespace

void kit::detail::printText(const QString& text, std::ostream* os) {
    *os << '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        char32_t c = unit.unicode();
        // Joins a pair into one code point, so D83D DE00 is judged as U+1F600. A surrogate without
        // its partner keeps its own value and is escaped below.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            ++i;
        }
        if (commonEscape(c, os))
            continue;
        if (c >= 0x20 && c < 0x7f) {
            *os << char(c);
            continue;
        }
        // Letters, marks, symbols and emoji print as they are; spaces other than U+0020, format
        // characters, controls and lone surrogates print as code points.
        const auto category = QChar::category(c);
        const bool invisible =
            c < 0x20 || (c >= 0x7f && c < 0xa0) || QChar::isSpace(c) ||
            category == QChar::Other_Format || category == QChar::Other_Surrogate ||
            category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        if (invisible) {
            hexEscape(os, "\\u{%04X}", unsigned(c));
            continue;
        }
        const char32_t one[] = {c};
        *os << QString::fromUcs4(one, 1).toStdString();
    }
    *os << '"';
}

void kit::detail::printBytes(const QByteArray& bytes, std::ostream* os) {
    *os << "b\"";
    for (const char ch : bytes) {
        // Where char is signed, a byte such as 0xA0 would be negative and print as \xffffffa0
        // without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (commonEscape(c, os))
            continue;
        if (c >= 0x20 && c < 0x7f)
            *os << char(c);
        else
            hexEscape(os, "\\x%02x", c);
    }
    *os << '"';
}
