// An area flagged englishOnly: every language's catalogue carries the English text, plural
// forms included, even where the language's own form set is larger.

#include "l10n_dispatch.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QStringList kLanguages = {"ar", "ckb", "da", "de", "en", "es", "fa",
                                "fi", "it",  "ku", "nb", "pt", "sv", "ur"};

QString probe(const QString& lang, const char* key, const QVariantList& args = {}) {
    return l10n_dispatch::dispatch("probe", lang, QString::fromLatin1(key), args);
}

TEST(EnglishOnly, EveryLanguageGetsTheEnglishTextInsteadOfNothingOrAnotherKey) {
    struct Case {
        const char* key;
        QVariantList args;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"pendingText", {}, "Waiting for translation"},
        {"pendingFrom", {"Ana"}, "Sent by Ana"},
        // Arabic picks zero, two, few and many for these; English has only one and other.
        {"pendingCount", {0}, "0 pending"},
        {"pendingCount", {1}, "1 pending"},
        {"pendingCount", {2}, "2 pending"},
        {"pendingCount", {3}, "3 pending"},
        {"pendingCount", {11}, "11 pending"},
        {"pendingCount", {100}, "100 pending"},
    };
    for (const QString& lang : kLanguages)
        for (const auto& c : cases)
            EXPECT_EQ(probe(lang, c.key, c.args), c.expected)
                << c.key << " [" << lang.toStdString() << "] "
                << c.args.value(0).toString().toStdString();
}

TEST(EnglishOnly, TranslatedAreasOfTheSameFamilyKeepTheirOwnTexts) {
    // The copy of English must stay inside the flagged area.
    EXPECT_NE(probe("de", "someText"), probe("en", "someText"));
    EXPECT_NE(probe("ar", "itemsCount", {3}), probe("en", "itemsCount", {3}));
}

} // namespace
