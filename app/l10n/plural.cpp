/*
 * Chooses the plural form a count takes in a language. pluralCategory() applies the language's
 * grammar to the magnitude, and selectPlural() fits the result to the forms a text supplies,
 * trying exact matches for 0, 1 and 2 first. Other is the last resort and is returned without a
 * look at the mask, so a text has to supply it.
 */
#include "l10n/plural.h"

namespace l10n {

namespace {

bool has(std::uint8_t mask, PluralForm f) {
    return mask & formBit(f);
}

// A two-letter name as one number, so telling languages apart takes no string compares: every
// count text of a list passes here.
constexpr std::uint32_t tag(char16_t a, char16_t b) {
    return std::uint32_t(a) << 16 | b;
}

// Names that are not two characters long give 0, which equals none of the tags; ckb therefore ends
// up with Other.
std::uint32_t tagOf(const QString& name) {
    return name.size() == 2 ? tag(name[0].unicode(), name[1].unicode()) : 0;
}

} // namespace

PluralForm pluralCategory(const QString& localeName, long long n) {
    // The unsigned negation is defined even for the lowest long long.
    const unsigned long long a = n < 0 ? 0ull - static_cast<unsigned long long>(n) : n;
    const std::uint32_t l = tagOf(localeName);
    if (l == tag(u'a', u'r')) {
        if (a == 0)
            return PluralForm::Zero;
        if (a == 1)
            return PluralForm::One;
        if (a == 2)
            return PluralForm::Two;
        // The last two digits decide: 103 is Few, 111 is Many. 0, 1 and 2 have already returned,
        // so remainders below 3 come from counts like 100 or 102 and give Other.
        const unsigned long long m = a % 100;
        if (m >= 3 && m <= 10)
            return PluralForm::Few;
        if (m >= 11 && m <= 99)
            return PluralForm::Many;
        return PluralForm::Other;
    }
    if (l == tag(u'd', u'a') || l == tag(u'd', u'e') || l == tag(u'e', u'n') ||
        l == tag(u'f', u'i') || l == tag(u'n', u'b') || l == tag(u's', u'v') ||
        l == tag(u'u', u'r'))
        return a == 1 ? PluralForm::One : PluralForm::Other;
    if (l == tag(u'e', u's') || l == tag(u'i', u't') || l == tag(u'p', u't')) {
        if (a == 1 || (l == tag(u'p', u't') && a == 0))
            return PluralForm::One;
        // Whole millions are Many, so 3000000 is but 1500000 is not. Zero needs its own test
        // because it also leaves no remainder.
        if (a != 0 && a % 1000000 == 0)
            return PluralForm::Many;
        return PluralForm::Other;
    }
    if (l == tag(u'f', u'a'))
        return a <= 1 ? PluralForm::One : PluralForm::Other;
    return PluralForm::Other;
}

PluralForm selectPlural(const QString& localeName, long long n, std::uint8_t present) {
    // These tests use the signed count, so -1 passes them by and reaches One through its category.
    if (n == 0 && has(present, PluralForm::Zero))
        return PluralForm::Zero;
    if (n == 1 && has(present, PluralForm::One))
        return PluralForm::One;
    if (n == 2 && has(present, PluralForm::Two))
        return PluralForm::Two;
    // Must come before the switch, since pluralCategory() puts 0 under One in both languages.
    if (n == 0 && (tagOf(localeName) == tag(u'p', u't') || tagOf(localeName) == tag(u'f', u'a')))
        return PluralForm::Other;
    switch (pluralCategory(localeName, n)) {
    case PluralForm::Zero:
        return has(present, PluralForm::Zero) ? PluralForm::Zero : PluralForm::Other;
    case PluralForm::One:
        return has(present, PluralForm::One) ? PluralForm::One : PluralForm::Other;
    case PluralForm::Two:
        if (has(present, PluralForm::Two))
            return PluralForm::Two;
        // A missing dual tries Few before Other: in ar, a text with only Few and Other shows Few
        // for 2.
        return has(present, PluralForm::Few) ? PluralForm::Few : PluralForm::Other;
    case PluralForm::Few:
        return has(present, PluralForm::Few) ? PluralForm::Few : PluralForm::Other;
    case PluralForm::Many:
        return has(present, PluralForm::Many) ? PluralForm::Many : PluralForm::Other;
    case PluralForm::Other:
        break;
    }
    return PluralForm::Other;
}

} // namespace l10n
