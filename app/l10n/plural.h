#pragma once

#include "l10n/catalogue.h"

#include <QString>
#include <cstdint>

namespace l10n {

// The CLDR category of a whole count for a catalogue language, on |n|; ckb, ku and any language
// without rules give Other.
PluralForm pluralCategory(const QString& localeName, long long n);

// The form a plural key shows, given the forms its text supplies (bit mask of PluralForm).
// Exact 0, 1 and 2 take their own forms first. In pt and fa a count of 0 never takes the one
// form: every one form there spells "1" or "once", so 0 shows the zero form or else other.
PluralForm selectPlural(const QString& localeName, long long n, std::uint8_t presentForms);

} // namespace l10n
