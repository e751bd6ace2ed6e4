// Shared by the catalogue rule tests: the fourteen languages and a table check for counted texts.
#pragma once

#include "l10n_dispatch.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <span>

namespace catalogue_cases {

inline const QStringList& allLanguages() {
    // The list is built on the first call and then shared by all callers, so the returned
    // reference stays valid until the program ends.
    static const QStringList languages = {"ar", "ckb", "da", "de", "en", "es", "fa",
                                          "fi", "it",  "ku", "nb", "pt", "sv", "ur"};
    return languages;
}

inline bool hasDigit(const QString& s) {
    // isDigit follows Unicode, so Arabic and Persian digits count as well as 0 to 9.
    for (const QChar c : s)
        if (c.isDigit())
            return true;
    return false;
}

struct CountCase {
    const char* key;
    const char* lang;
    int count;
    const char* expected;
};

inline void expectCountTexts(const char* family, std::span<const CountCase> cases) {
    // A wrong text is reported and the loop goes on, so one run lists each failing row. Comparing
    // as std::string compares contents and not pointers.
    for (const auto& c : cases)
        EXPECT_EQ(l10n_dispatch::dispatch(QString::fromLatin1(family), QString::fromLatin1(c.lang),
                                          QString::fromLatin1(c.key), {c.count})
                      .toStdString(),
                  c.expected)
            << family << "." << c.key << " [" << c.lang << "] at " << c.count;
}

} // namespace catalogue_cases
