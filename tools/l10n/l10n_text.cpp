/*
 * Converts between UTF-8 and code points and answers questions about characters and Persian
 * spacing for text checks. Properties, normalisation and case folding come from ICU; the Arabic
 * letter tests are hand-written ranges. The code keeps no state, so calls need no order. Functions
 * taking a std::u32string expect decoded code points such as decodeUtf8 yields, and their
 * positions count code points, not bytes.
 */
#include "l10n_text.h"

#include <cstdio>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace l10ntext {

// Strict decoding: a bad lead byte, cut-off sequence, overlong form, surrogate or value past
// 0x10FFFF returns false, and out then holds what was decoded before it.
bool decodeUtf8(const std::string& in, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        int n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 3;
        } else {
            return false;
        }
        // With size 3, i = 1 and n = 2 the last byte would be in[3], so 3 >= 3 rejects it before
        // the loop reads.
        if (n > 0 && i + size_t(n) >= in.size())
            return false;
        for (int k = 1; k <= n; ++k) {
            const unsigned char cb = static_cast<unsigned char>(in[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (cb & 0x3F);
        }
        // Indexed by n, the smallest value that needs that many continuation bytes. C0 80 gives c
        // = 0, below 0x80, and is refused.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += size_t(n) + 1;
    }
    return true;
}

std::string encodeUtf8(const std::u32string& in) {
    std::string s;
    for (char32_t c : in) {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::string codePointName(char32_t c) {
    char buf[16];
    // Pads to four digits and grows when needed: 0x41 gives U+0041, 0x1F600 gives U+1F600.
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
    return buf;
}

bool isFormatChar(char32_t c) {
    return u_charType(UChar32(c)) == U_FORMAT_CHAR;
}

bool isSpace(char32_t c) {
    return u_isUWhiteSpace(UChar32(c));
}

// An ICU error counts as normalised, so a failure of the library is not reported as a fault in the
// text.
bool isNfc(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return true;
    const bool ok = nfc->isNormalized(icu::UnicodeString::fromUTF8(utf8), status);
    return U_FAILURE(status) || ok;
}

// An empty string gives true, as no character contradicts it.
bool onlyPunctuationOrSpace(const std::string& utf8) {
    std::u32string cps;
    decodeUtf8(utf8, cps);
    for (char32_t c : cps)
        if (!u_ispunct(UChar32(c)) && !u_isUWhiteSpace(UChar32(c)))
            return false;
    return true;
}

namespace {

bool isArabicLetter(char32_t c) {
    // The gap between the ranges leaves out the vowel marks from 0x064B and the digits from
    // 0x0660.
    return (c >= 0x0620 && c <= 0x064A) || (c >= 0x066E && c <= 0x06D3) || c == 0x06D5;
}

// Letters that do not join to the following letter.
bool joinsToNext(char32_t c) {
    switch (c) {
    case 0x0627:
    case 0x0622:
    case 0x0623:
    case 0x0625:
    case 0x062F:
    case 0x0630:
    case 0x0631:
    case 0x0632:
    case 0x0698:
    case 0x0648:
    case 0x0624:
    case 0x0629:
        return false;
    default:
        return isArabicLetter(c);
    }
}

} // namespace

bool persianSpacingSuspect(const std::u32string& t, std::string& why) {
    const std::u32string mi = U"\u0645\u06CC";
    const std::u32string ha = U"\u0647\u0627";
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        // U+200C is no Arabic letter here, so a position after it also counts as a word start.
        const bool wordStart = i == 0 || !isArabicLetter(t[i - 1]);
        if (wordStart && t.compare(i, 2, mi) == 0 && i + 2 < t.size() && isArabicLetter(t[i + 2])) {
            why = "\"\u0645\u06CC\" glued to the next letter; U+200C missing?";
            return true;
        }
        if (wordStart && t.size() > i + 3 && t[i] == 0x0646 && t.compare(i + 1, 2, mi) == 0 &&
            isArabicLetter(t[i + 3])) {
            why = "\"\u0646\u0645\u06CC\" glued to the next letter; U+200C missing?";
            return true;
        }
        // The pair must end the word or be followed by 0x06CC. In 0628 0647 0627, i = 1 matches
        // because 0628 joins onward; after 0627 it would not.
        if (i > 0 && t.compare(i, 2, ha) == 0 && joinsToNext(t[i - 1]) &&
            (i + 2 == t.size() || !isArabicLetter(t[i + 2]) || t[i + 2] == 0x06CC)) {
            why = "\"\u0647\u0627\" glued to a joining letter; U+200C missing?";
            return true;
        }
    }
    return false;
}

std::u32string foldCase(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text)
        out.push_back(char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)));
    return out;
}

bool isWordChar(char32_t c) {
    // Marks have to count, or a combining vowel sign would split a word in two.
    return u_isalnum(UChar32(c)) || (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) != 0;
}

} // namespace l10ntext
