#pragma once

// The data shape of a generated language table. It needs nothing of Qt, so the many language
// sources compile from this header alone.

#include <cstddef>
#include <cstdint>

namespace l10n {

enum class SegmentKind : std::uint8_t {
    Literal,  // text of the template
    Argument, // an argument inserted unchanged (integers as plain ASCII digits)
    Decimal,  // an integer written with the language's decimal pattern
};

struct Segment {
    SegmentKind kind;
    std::uint8_t arg;   // argument index for Argument and Decimal
    std::uint16_t size; // literal length in UTF-16 units
    const char16_t* text;
};

struct Form {
    const Segment* segments;
    std::uint16_t count;
};

// Plural forms in table order; a text key has only `Other`.
enum class PluralForm : std::uint8_t { Zero, One, Two, Few, Many, Other };
constexpr std::uint8_t formBit(PluralForm f) {
    return std::uint8_t(1u << unsigned(f));
}

struct Entry {
    std::uint8_t mask; // present forms, bit per PluralForm
    const Form* forms; // one per set bit, in PluralForm order
    const Form& form(PluralForm f) const;
};

struct Table {
    const Entry* entries;
    std::size_t size;
};

} // namespace l10n
