#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

struct CountryNames;

// One row of the country table, as a value. The translated names stay in the static table.
class Country {
    Q_GADGET
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString dial READ dial CONSTANT)

public:
    // The default country, "SE".
    Country();

    const QString& code() const { return code_; }
    // The English short name.
    const QString& name() const { return name_; }
    // The calling code, digits without "+".
    const QString& dial() const { return dial_; }

    // The name in the language (a bare code such as "de" or "ckb"), or the English name when
    // the table has none for it.
    Q_INVOKABLE QString nameIn(const QString& language) const;

    friend bool operator==(const Country& a, const Country& b) { return a.code_ == b.code_; }

private:
    struct FromTable {};
    Country(FromTable, qsizetype index);
    friend const QList<Country>& allCountries();

    QString code_;
    QString name_;
    QString dial_;
    const CountryNames* names_ = nullptr;
};

Q_DECLARE_METATYPE(Country)

// Every row, in order of their codes.
const QList<Country>& allCountries();

// The row with exactly this code; the "SE" row when none has it (codes are upper case).
Country countryByCode(const QString& code);

// The name for an interface locale such as "pt_BR": the language is the part before "_".
QString countryName(const QString& localeName, const Country& country);

// All rows sorted by countryName in plain UTF-16 code-unit order, not by collation.
QList<Country> sortedCountries(const QString& localeName);

// The number as typed, in E.164 form: its own calling code when it begins with "+" (after a
// Unicode trim) or "00", else the country's with leading zeros dropped. Only ASCII digits are
// kept; length and validity are left to the server.
QString toE164(const Country& country, const QString& typed);
