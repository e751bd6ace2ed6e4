/*
 * Turns the generated country rows into Country values and uses them to look up, name and sort
 * countries and to build phone numbers. allCountries converts the rows once, on first use, and the
 * lookup, the default constructor and the sorting all read that list. Translated names are not
 * copied: a Country carries a pointer into the static names table, and nameIn reads it on request.
 */
#include "onboarding/countries.h"

#include "onboarding/countries_data.h"
#include "onboarding/country_names_data.h"
#include "platform/text.h"

#include <algorithm>

Country::Country(FromTable, qsizetype index) {
    const CountryRow& row = countryRows()[size_t(index)];
    code_ = QString::fromLatin1(row.code);
    name_ = QString::fromUtf16(row.name);
    dial_ = QString::fromLatin1(row.dial);
    const auto names = countryNameRows();
    // The generated names follow the rows one to one; a mismatch keeps the English names.
    if (size_t(index) < names.size() && code_ == QLatin1String(names[size_t(index)].code))
        names_ = &names[size_t(index)];
}

const QList<Country>& allCountries() {
    static const QList<Country> all = [] {
        QList<Country> list;
        const auto rows = countryRows();
        list.reserve(qsizetype(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i)
            list.append(Country(Country::FromTable{}, qsizetype(i)));
        return list;
    }();
    return all;
}

// Fetches the default through allCountries, so that list itself must be built with the FromTable
// constructor: a default Country made during the build would re-enter the static's initialisation.
Country::Country()
    : Country(countryByCode(QStringLiteral("SE"))) {}

QString Country::nameIn(const QString& language) const {
    if (names_) {
        // The position in kCountryNameLanguages is also the index into names, so both must keep
        // the same order; a null entry gives the English name.
        for (size_t i = 0; i < std::size(kCountryNameLanguages); ++i) {
            if (language == QLatin1String(kCountryNameLanguages[i]))
                return names_->names[i] ? QString::fromUtf16(names_->names[i]) : name_;
        }
    }
    return name_;
}

Country countryByCode(const QString& code) {
    const auto& all = allCountries();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Country& c) { return c.code() == code; });
    if (found != all.end())
        return *found;
    return *std::find_if(all.begin(), all.end(),
                         [](const Country& c) { return c.code() == QLatin1String("SE"); });
}

QString countryName(const QString& localeName, const Country& country) {
    return country.nameIn(localeName.section(QLatin1Char('_'), 0, 0));
}

QList<Country> sortedCountries(const QString& localeName) {
    QList<std::pair<QString, Country>> named;
    for (const Country& c : allCountries())
        named.append({countryName(localeName, c), c});
    // QString's operator< compares UTF-16 code units; stable keeps table order for equal names.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Country> out;
    out.reserve(named.size());
    for (auto& [name, c] : named)
        out.append(c);
    return out;
}

// With dial "46", "070-123 45 67" gives the digits "0701234567" and then "+46701234567"; "0046 70"
// loses its first two zeros and gives "+4670".
QString toE164(const Country& country, const QString& typed) {
    QString digits;
    for (QChar ch : typed) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            digits.append(ch);
    }
    // The plus is looked for in the typed text, since digits no longer holds it.
    if (trimUnicode(typed).startsWith(QLatin1Char('+')))
        return QLatin1Char('+') + digits;
    if (digits.startsWith(QLatin1String("00")))
        return QLatin1Char('+') + digits.mid(2);
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits[zeros] == QLatin1Char('0'))
        ++zeros;
    return QLatin1Char('+') + country.dial() + digits.mid(zeros);
}
