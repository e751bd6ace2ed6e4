/*
 * Turns locale texts into language codes and narrows them to the fourteen catalogue languages.
 * Locale::parse splits a text into its parts, canonicalLanguage replaces deprecated codes, and the
 * support check and resolveAppLocale build on that. Comparisons with the catalogue and app codes
 * are exact and expect lower case, which parse delivers for every language but its two special
 * names.
 */
#include "l10n/l10n_locale.h"

#include <QRegularExpression>
#include <array>
#include <utility>

namespace {

// IANA language subtag registry: deprecated language subtags of two or three letters that name
// a Preferred-Value. Kept as a table so that the mapping does not depend on the ICU build.
constexpr std::array<std::pair<const char*, const char*>, 84> kDeprecated{{
    {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
    {"adp", "dz"},  {"asd", "snz"}, {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bic", "bir"},
    {"bjd", "drl"}, {"blg", "iba"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
    {"coy", "pij"}, {"cqu", "quh"}, {"dit", "dif"}, {"drh", "khk"}, {"drr", "kzk"}, {"drw", "prs"},
    {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gli", "kzk"}, {"gti", "nyc"}, {"guv", "duz"},
    {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
    {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
    {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
    {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
    {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
    {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
    {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
    {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
    {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
}};

// Lookup order of the catalogues.
constexpr std::array<const char*, 14> kCatalogueLanguages{
    "ar", "ckb", "da", "de", "en", "es", "fa", "fi", "it", "ku", "nb", "pt", "sv", "ur"};

// ASCII letters only, whatever the user's alphabet; an empty part fails although the loop finds
// nothing to reject.
bool isAlpha(const QString& s) {
    for (QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return !s.isEmpty();
}

bool isDigits(const QString& s) {
    for (QChar c : s)
        if (!(c >= u'0' && c <= u'9'))
            return false;
    return !s.isEmpty();
}

} // namespace

Locale Locale::parse(const QString& text) {
    QString t = text.trimmed();
    // "en_US.UTF-8" and "de_DE@euro" carry an encoding and a modifier that are not locale parts.
    t = t.section(u'.', 0, 0).section(u'@', 0, 0);
    // Empty parts are kept so that the first part is always the language: "_US" gives an empty
    // language and country "US", not the language "us".
    const QStringList parts =
        t.split(QRegularExpression(QStringLiteral("[-_]")), Qt::KeepEmptyParts);
    Locale l;
    l.language = parts.value(0);
    if (l.language != u"C" && l.language != u"POSIX")
        l.language = l.language.toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& p = parts[i];
        // A script counts only before the country, and the first match of each kind wins.
        // "zh-Hant-TW" gives script "Hant", then country "TW"; "es-419" gives the three-digit
        // country "419". Parts that fit neither shape are dropped.
        if (p.size() == 4 && isAlpha(p) && l.script.isEmpty() && l.country.isEmpty())
            l.script = p.left(1).toUpper() + p.mid(1).toLower();
        else if (((p.size() == 2 && isAlpha(p)) || (p.size() == 3 && isDigits(p))) &&
                 l.country.isEmpty())
            l.country = p.toUpper();
    }
    return l;
}

QString Locale::toString() const {
    QStringList parts;
    // Absent parts leave no empty slot: language "zh" with country "TW" gives "zh_TW".
    for (const QString* p : {&language, &script, &country})
        if (!p->isEmpty())
            parts << *p;
    return parts.join(u'_');
}

QString canonicalLanguage(const QString& language) {
    // Lower case is used for the search only: "IW" becomes "he", but a code outside the table
    // returns exactly as it came, so "EN" stays "EN". One replacement is made, with no second pass
    // over the result.
    const QString lower = language.toLower();
    for (const auto& [from, to] : kDeprecated)
        if (lower == QLatin1String(from))
            return QString::fromLatin1(to);
    return language;
}

bool isSupportedLocale(const Locale& locale) {
    const QString code = canonicalLanguage(locale.language);
    for (const char* c : kCatalogueLanguages)
        if (code == QLatin1String(c))
            return true;
    return false;
}

const QStringList& appLanguages() {
    // The same fourteen codes as kCatalogueLanguages in another order; a new language has to go
    // into both lists.
    static const QStringList list{"en", "sv", "ar", "de", "es", "it",  "pt",
                                  "da", "nb", "fi", "ur", "fa", "ckb", "ku"};
    return list;
}

QString appLanguage(const QString& code) {
    // These aliases come before the list check because none of them is in the list; without them
    // Norwegian and kmr users would end up with English.
    if (code == u"no" || code == u"nn")
        return QStringLiteral("nb");
    if (code == u"kmr")
        return QStringLiteral("ku");
    if (appLanguages().contains(code))
        return code;
    return QStringLiteral("en");
}

bool isAppLanguage(const QString& code) {
    return appLanguages().contains(code);
}

Locale resolveAppLocale(const std::vector<Locale>& preferred) {
    for (const Locale& l : preferred) {
        const QString code = canonicalLanguage(l.language);
        const QString mapped = appLanguage(code);
        // appLanguage answers "en" both for English and for an unknown language, so the code
        // itself tells them apart. With "fr", "de" the first maps to "en" without being English
        // and is skipped, and "de" is returned; with "en", "sv" English wins at once.
        if (mapped != u"en" || code == u"en")
            return Locale(mapped);
    }
    return Locale(QStringLiteral("en"));
}

UnsupportedLocaleError::UnsupportedLocaleError(const char* familyType, const Locale& locale)
    : std::runtime_error(
          (QString::fromLatin1(familyType) +
           QStringLiteral(".delegate failed to load unsupported locale \"") + locale.toString() +
           QStringLiteral("\". This is likely an issue with the localizations generation tool. "
                          "Please report it with a small sample app and the catalogue "
                          "generator's configuration."))
              .toStdString()) {}
