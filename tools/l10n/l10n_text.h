#pragma once

// Unicode helpers of the catalogue generator (ICU for categories and normalisation).

#include <string>

namespace l10ntext {

bool decodeUtf8(const std::string& in, std::u32string& out);
std::string encodeUtf8(const std::u32string& in);
std::string codePointName(char32_t c);
// Unicode general category Cf.
bool isFormatChar(char32_t c);
bool isSpace(char32_t c);
bool isNfc(const std::string& utf8);
// Only punctuation and white space (what may follow a placeholder that stands last).
bool onlyPunctuationOrSpace(const std::string& utf8);
// Persian "می"/"نمی" glued to the verb or "ها"/"های" glued to a joining letter: usually a lost
// U+200C, but real words trip it too, so it is only reported.
bool persianSpacingSuspect(const std::u32string& text, std::string& why);
// Simple case folding, one code point for one, so positions stay comparable.
std::u32string foldCase(const std::u32string& text);
// Letters, marks and digits: what continues a word.
bool isWordChar(char32_t c);

} // namespace l10ntext
