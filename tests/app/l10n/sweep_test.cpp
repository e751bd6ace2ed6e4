/*
 * Renders every entry of the dispatcher's key table and compares each result with what that table
 * says about it. The table supplies the languages, argument types and placeholder order, the
 * plural code picks the expected form, and the dispatcher produces the text, so a disagreement
 * between the three shows up as a failure. Each failure message names the family, key, language
 * and count. A second test covers a key that is not in the table.
 */
#include "l10n/number_format.h"
#include "l10n/plural.h"
#include "l10n_dispatch.h"

#include <gtest/gtest.h>

namespace {

using l10n::PluralForm;

// Indexed by the numeric value of PluralForm in both directions, so the order here must match that
// enum.
const char* const kFormNames[] = {"zero", "one", "two", "few", "many", "other"};

// Gives each text argument its own bracketed letter: 0 becomes ⟦a⟧, 1 becomes ⟦b⟧. The brackets
// keep a plain letter in a template from being counted as an argument.
QString sentinel(int i) {
    return QStringLiteral("\u27e6") + QChar(u'a' + i) + QStringLiteral("\u27e7");
}

// Calls every key of every family in every language with marked arguments and checks that
// each argument arrives exactly once, where the language's template puts it, and that no
// placeholder, "..." or isolate is left behind.
TEST(Sweep, EveryKeyInEveryLanguageRendersItsArgumentsOnceInTemplateOrder) {
    const auto& table = l10n_dispatch::keyTable();
    std::set<std::string> families;
    int calls = 0;
    for (const auto& k : table) {
        families.insert(k.family);
        for (const auto& lang : std::span(k.languages, size_t(k.languageCount))) {
            const std::span forms(lang.forms, size_t(lang.count));
            // Collects one bit per form this language has for the key, which selectPlural needs to
            // choose among them.
            std::uint8_t mask = 0;
            for (const auto& f : forms)
                for (int i = 0; i < 6; ++i)
                    if (std::string(f.form) == kFormNames[i])
                        mask |= l10n::formBit(PluralForm(i));
            // A negative countArg marks a key without a plural, which is rendered once and looked
            // up under "other".
            const bool plural = k.countArg >= 0;
            // Under the CLDR rules for Arabic, 0, 1, 2, 3, 11 and 100 fall into six different
            // forms.
            const std::vector<int> counts =
                plural ? std::vector<int>{0, 1, 2, 3, 11, 100, 7301} : std::vector<int>{7301};
            for (int n : counts) {
                QVariantList args;
                std::map<int, QString> sentinels;
                int textIndex = 0;
                for (int a = 0; a < k.argCount; ++a) {
                    if (std::string(k.args[a].type) == "text") {
                        // Keyed by argument position while the letter advances per text argument:
                        // text, number, text gives 0 → ⟦a⟧ and 2 → ⟦b⟧.
                        sentinels[a] = sentinel(textIndex++);
                        args << sentinels[a];
                    } else {
                        args << (a == k.countArg ? n : 7301);
                    }
                }
                const QString lc = QString::fromLatin1(lang.language);
                const QString got = l10n_dispatch::dispatch(QString::fromLatin1(k.family), lc,
                                                            QString::fromLatin1(k.key), args);
                ++calls;
                const std::string where = std::string(k.family) + "." + k.key + " " +
                                          lang.language + " n=" + std::to_string(n);
                const PluralForm chosen =
                    plural ? l10n::selectPlural(lc, n, mask) : PluralForm::Other;
                const auto form = std::find_if(forms.begin(), forms.end(), [&](auto& f) {
                    return std::string(f.form) == kFormNames[int(chosen)];
                });
                // Must stop the test here, because the form is dereferenced next.
                ASSERT_NE(form, forms.end()) << where;
                const std::span order(form->placeholders, size_t(form->count));
                EXPECT_FALSE(got.isEmpty()) << where;
                // Text arguments: once each, in the template's order.
                qsizetype last = -1;
                // Placeholders are argument indexes in the order this language's template uses
                // them.
                for (int idx : order) {
                    const std::string type = k.args[idx].type;
                    if (type == "text") {
                        const QString& s = sentinels[idx];
                        EXPECT_EQ(got.count(s), 1) << where;
                        // A missing argument gives -1, which also fails the order check, since
                        // last starts at -1. An argument at position 0 passes.
                        const qsizetype at = got.indexOf(s);
                        EXPECT_GT(at, last) << where << " argument order";
                        last = at;
                    } else if (type == "decimal") {
                        EXPECT_TRUE(got.contains(l10n::formatDecimal(lc, 7301))) << where;
                    } else {
                        const int value = idx == k.countArg ? n : 7301;
                        EXPECT_TRUE(got.contains(QString::number(value))) << where;
                    }
                }
                // The loop above sees just the placeholders the template lists, so a text argument
                // missing from that list has to be caught here.
                for (const auto& [idx, s] : sentinels)
                    if (std::find(order.begin(), order.end(), idx) == order.end())
                        ADD_FAILURE() << where << " drops a text argument";
                EXPECT_FALSE(got.contains(u'{') || got.contains(u'}')) << where;
                EXPECT_FALSE(got.contains(QStringLiteral("..."))) << where;
                // U+2066 to U+2069 are the Unicode directional isolates and their terminator.
                for (char16_t c = 0x2066; c <= 0x2069; ++c)
                    EXPECT_FALSE(got.contains(QChar(c))) << where;
            }
        }
    }
    // Without these two checks an empty or partial table would let the loops above pass without
    // testing anything.
    EXPECT_TRUE(families.count("probe") && families.count("toolkit"));
    EXPECT_GT(calls, 0);
}

TEST(Sweep, DispatcherRefusesAnUnknownKey) {
    EXPECT_THROW(l10n_dispatch::dispatch("probe", "en", "noSuchKey", {}), std::invalid_argument);
}

} // namespace
