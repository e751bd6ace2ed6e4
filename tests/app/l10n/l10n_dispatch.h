#pragma once

// Every key of every family by name, for sweeping all texts in the tests.

#include "l10n/l10n_locale.h"

#include <QString>
#include <QVariantList>
#include <span>
#include <stdexcept>

namespace l10n_dispatch {

struct ArgInfo {
    const char* name;
    const char* type; // "text", "int" or "decimal"
};

struct FormOrder {
    const char* form;
    const int* placeholders; // argument indices in the order the template uses them
    int count;
};

struct LanguageForms {
    const char* language;
    const FormOrder* forms;
    int count;
};

struct KeyInfo {
    const char* family;
    const char* key;
    const char* kind; // "text", "args" or "plural"
    const ArgInfo* args;
    int argCount;
    int countArg; // -1 unless a plural
    const LanguageForms* languages;
    int languageCount;
    QString (*call)(const Locale&, const QVariantList&);
};

std::span<const KeyInfo> keyTable();
// Calls the key on the family's catalogue for the language; throws for an unknown key.
QString dispatch(const QString& family, const QString& lang, const QString& key,
                 const QVariantList& args);

} // namespace l10n_dispatch
