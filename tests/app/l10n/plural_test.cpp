#include "l10n/plural.h"

#include <gtest/gtest.h>

namespace {

using l10n::formBit;
using l10n::PluralForm;

constexpr std::uint8_t Z = formBit(PluralForm::Zero), O = formBit(PluralForm::One),
                       T = formBit(PluralForm::Two), F = formBit(PluralForm::Few),
                       M = formBit(PluralForm::Many), R = formBit(PluralForm::Other);
constexpr std::uint8_t kAll = Z | O | T | F | M | R;

constexpr long long kCounts[] = {0,   1,   2,   3,   10,      11,      21, 99,
                                 100, 101, 102, 111, 1000000, 2000000, -1};

char letter(PluralForm f) {
    switch (f) {
    case PluralForm::Zero:
        return 'z';
    case PluralForm::One:
        return 'o';
    case PluralForm::Two:
        return 't';
    case PluralForm::Few:
        return 'f';
    case PluralForm::Many:
        return 'm';
    case PluralForm::Other:
        return 'O';
    }
    return '?';
}

// One row: a language, the forms a key supplies, and the form chosen for each of kCounts
// (z zero, o one, t two, f few, m many, O other).
TEST(PluralSelection, ChoosesTheFormOfEachLanguageForEveryCount) {
    struct Row {
        const char* lang;
        std::uint8_t forms;
        const char* expected;
    } rows[] = {
        // Arabic with all six, without zero, and the two -> few -> other fallback.
        {"ar", kAll, "zotffmmmOOOmOOo"},
        {"ar", O | T | F | M | R, "OotffmmmOOOmOOo"},
        {"ar", O | F | R, "OofffOOOOOOOOOo"},
        {"ar", O | R, "OoOOOOOOOOOOOOo"},
        {"ar", Z | O | R, "zoOOOOOOOOOOOOo"},
        // One rule languages; an explicit zero wins for 0.
        {"en", O | R, "OoOOOOOOOOOOOOo"},
        {"en", Z | O | R, "zoOOOOOOOOOOOOo"},
        {"de", O | R, "OoOOOOOOOOOOOOo"},
        {"ur", O | R, "OoOOOOOOOOOOOOo"},
        // es, it, pt: many at non-zero multiples of a million, when the key has it.
        {"es", O | R, "OoOOOOOOOOOOOOo"},
        {"es", O | M | R, "OoOOOOOOOOOOmmo"},
        {"it", O | M | R, "OoOOOOOOOOOOmmo"},
        {"pt", O | M | R, "OoOOOOOOOOOOmmo"},
        // pt and fa never show their one form ("1", "once") for nothing.
        {"pt", O | R, "OoOOOOOOOOOOOOo"},
        {"pt", Z | O | R, "zoOOOOOOOOOOOOo"},
        {"fa", O | R, "OoOOOOOOOOOOOOo"},
        {"fa", Z | O | R, "zoOOOOOOOOOOOOo"},
        // ckb and ku have no rules: only the exact matches 0, 1 and 2.
        {"ckb", O | R, "OoOOOOOOOOOOOOO"},
        {"ckb", kAll, "zotOOOOOOOOOOOO"},
        {"ku", Z | O | R, "zoOOOOOOOOOOOOO"},
        {"ku", O | R, "OoOOOOOOOOOOOOO"},
        // A code without rules behaves the same way.
        {"xx", O | R, "OoOOOOOOOOOOOOO"},
    };
    for (const Row& r : rows) {
        std::string got;
        for (long long n : kCounts)
            got += letter(l10n::selectPlural(QString::fromLatin1(r.lang), n, r.forms));
        EXPECT_EQ(got, r.expected) << r.lang << " forms " << int(r.forms);
    }
}

TEST(PluralCategory, FollowsTheCommonRulesOnTheAbsoluteCount) {
    struct Row {
        const char* lang;
        long long n;
        PluralForm expected;
    } rows[] = {
        {"ar", 0, PluralForm::Zero},        {"ar", 2, PluralForm::Two},
        {"ar", 103, PluralForm::Few},       {"ar", 60, PluralForm::Many},
        {"ar", -11, PluralForm::Many},      {"ar", 200, PluralForm::Other},
        {"es", 1000000, PluralForm::Many},  {"it", 2000000, PluralForm::Many},
        {"pt", 1000000, PluralForm::Many},  {"pt", 1000001, PluralForm::Other},
        {"de", 1000000, PluralForm::Other}, {"pt", 0, PluralForm::One},
        {"fa", 0, PluralForm::One},         {"fa", -1, PluralForm::One},
        {"ckb", 1, PluralForm::Other},      {"ku", 1, PluralForm::Other},
    };
    for (const Row& r : rows)
        EXPECT_EQ(l10n::pluralCategory(QString::fromLatin1(r.lang), r.n), r.expected)
            << r.lang << " " << r.n;
}

} // namespace
