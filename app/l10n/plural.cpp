#include "l10n/plural.h"

namespace l10n {

namespace {

bool has(std::uint8_t mask, PluralForm f) {
    return mask & formBit(f);
}

} // namespace

PluralForm pluralCategory(const QString& localeName, long long n) {
    const unsigned long long a = n < 0 ? 0ull - static_cast<unsigned long long>(n) : n;
    const QString& l = localeName;
    if (l == u"ar") {
        if (a == 0)
            return PluralForm::Zero;
        if (a == 1)
            return PluralForm::One;
        if (a == 2)
            return PluralForm::Two;
        const unsigned long long m = a % 100;
        if (m >= 3 && m <= 10)
            return PluralForm::Few;
        if (m >= 11 && m <= 99)
            return PluralForm::Many;
        return PluralForm::Other;
    }
    if (l == u"da" || l == u"de" || l == u"en" || l == u"fi" || l == u"nb" || l == u"sv" ||
        l == u"ur")
        return a == 1 ? PluralForm::One : PluralForm::Other;
    if (l == u"es" || l == u"it" || l == u"pt") {
        if (a == 1 || (l == u"pt" && a == 0))
            return PluralForm::One;
        if (a != 0 && a % 1000000 == 0)
            return PluralForm::Many;
        return PluralForm::Other;
    }
    if (l == u"fa")
        return a <= 1 ? PluralForm::One : PluralForm::Other;
    return PluralForm::Other;
}

PluralForm selectPlural(const QString& localeName, long long n, std::uint8_t present) {
    if (n == 0 && has(present, PluralForm::Zero))
        return PluralForm::Zero;
    if (n == 1 && has(present, PluralForm::One))
        return PluralForm::One;
    if (n == 2 && has(present, PluralForm::Two))
        return PluralForm::Two;
    if (n == 0 && (localeName == u"pt" || localeName == u"fa"))
        return PluralForm::Other;
    switch (pluralCategory(localeName, n)) {
    case PluralForm::Zero:
        return has(present, PluralForm::Zero) ? PluralForm::Zero : PluralForm::Other;
    case PluralForm::One:
        return has(present, PluralForm::One) ? PluralForm::One : PluralForm::Other;
    case PluralForm::Two:
        if (has(present, PluralForm::Two))
            return PluralForm::Two;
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
