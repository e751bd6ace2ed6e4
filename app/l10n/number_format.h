#pragma once

#include <QLocale>
#include <QString>

class QDate;

namespace l10n {

// An integer with the language's grouping (the one decimal-pattern key): "1,000" in en, ar,
// ur, ckb and ku; "1.000" in de, da, es, it, pt; "1 000" with a no-break space in fi, nb, sv;
// Persian digits with U+066C in fa. Other codes write like en.
QString formatDecimal(const QString& localeName, long long n);

// A byte count in B, KB, MB or GB (steps of 1024), with one fraction digit below 10 of a unit
// above bytes, in the language's digits and separators; halves round away from zero.
QString formatBytes(long long bytes, const QString& localeName);

// The QLocale whose dates and numbers a catalogue of that code uses: ar for ckb, en for ku.
QLocale formatLocaleFor(const QString& localeName);

// The medium date of the language (ICU's medium style), ckb and ku through their lenders.
QString formatMediumDate(const QString& localeName, const QDate& date);

// ICU's short date and short time of day of the language, ckb and ku through their lenders; the
// values are wall-clock values, shown as given.
QString formatShortDate(const QString& localeName, const QDate& date);
QString formatShortTime(const QString& localeName, const QTime& time);

// Prepares the borrowed formats of ckb and ku once per process.
void registerBorrowedFormats();
// How many times the registration actually ran in this process (0 or 1).
int borrowedFormatsRegistrations();

} // namespace l10n
