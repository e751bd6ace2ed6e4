#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// A toolkit locale: a language code with optional script and country.
struct Locale {
    QString language;
    QString script;
    QString country;

    Locale() = default;
    explicit Locale(QString lang, QString scr = {}, QString ctry = {})
        : language(std::move(lang))
        , script(std::move(scr))
        , country(std::move(ctry)) {}

    // Reads "pt_BR", "pt-BR", "zh-Hant-TW", "ku-Arab"; "C" and "POSIX" keep their text as the
    // language, which no lookup supports.
    static Locale parse(const QString& text);
    // The present parts joined with "_".
    QString toString() const;

    friend bool operator==(const Locale&, const Locale&) = default;
};

// The language code with deprecated subtags replaced by their preferred values ("iw" -> "he").
QString canonicalLanguage(const QString& language);

// True when the canonical language is one of the fourteen catalogue languages.
bool isSupportedLocale(const Locale& locale);

// The fourteen codes in the app's own order (en, sv, ar, …, ckb, ku).
const QStringList& appLanguages();
// Maps any language code onto one of the fourteen ("no"/"nn" -> "nb", "kmr" -> "ku", else "en").
QString appLanguage(const QString& code);
// An exact match against the fourteen codes; the settings store keeps only these.
bool isAppLanguage(const QString& code);
// The app's locale-list resolution rule: the first preferred locale in a supported language,
// else en. The result has a language only.
Locale resolveAppLocale(const std::vector<Locale>& preferred);

// Raised by a family's lookup for a language it has no class for.
class UnsupportedLocaleError : public std::runtime_error {
public:
    UnsupportedLocaleError(const char* familyType, const Locale& locale);
};
