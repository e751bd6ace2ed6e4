/*
 * Writes whole numbers, byte sizes, dates and times for a language code. Whole numbers are grouped
 * by hand, while sizes and dates go through ICU, with ckb and ku first mapped to the locale they
 * borrow from. Dates and times are wall-clock values, placed on the UTC time line and formatted in
 * UTC so that the local zone cannot shift them. Medium dates in ckb and ku use formatters shared
 * by the process once registerBorrowedFormats() has run, and a new formatter before that.
 */
#include "l10n/number_format.h"

#include <QDate>
#include <QTimeZone>
#include <memory>
#include <mutex>
#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace l10n {

namespace {

// Other codes pass through unchanged, so callers can apply this to any code.
QString lenderOf(const QString& code) {
    if (code == u"ckb")
        return QStringLiteral("ar");
    if (code == u"ku")
        return QStringLiteral("en");
    return code;
}

// Both formatters stay null until registration, or if ICU could not create them.
struct Borrowed {
    std::unique_ptr<icu::DateFormat> ckb;
    std::unique_ptr<icu::DateFormat> ku;
    int runs = 0;
};

// A local static is built on first use, so nothing depends on the order in which files initialise
// their globals.
Borrowed& borrowed() {
    static Borrowed b;
    return b;
}

// Expects a code already mapped by lenderOf(). The result is null if ICU cannot create the format.
std::unique_ptr<icu::DateFormat> mediumFormatter(const QString& code) {
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateInstance(
        icu::DateFormat::kMedium, icu::Locale(code.toLatin1().constData())));
    // The formatter takes ownership of the zone. It must match the UTC used in format(), or times
    // would shift by the offset, and dates with them near midnight.
    if (f)
        f->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    return f;
}

// The noon default keeps a bare date far from either end of its day: 2 January 1970 becomes
// 129600000 ms.
QString format(icu::DateFormat& f, const QDate& date, const QTime& time = QTime(12, 0)) {
    const UDate when = double(QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString out;
    f.format(when, out);
    // The length is passed because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// A short-style formatter of the lender's locale over wall times given as UTC.
std::unique_ptr<icu::DateFormat> shortFormatter(const QString& code, bool time) {
    const icu::Locale locale(lenderOf(code).toLatin1().constData());
    std::unique_ptr<icu::DateFormat> f(
        time ? icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)
             : icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    if (f)
        f->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    return f;
}

// Inserts from the right, so positions still to come do not move: 1234567 becomes 1234,567 and
// then 1,234,567. Stopping above 0 keeps a separator from the front of 123.
QString grouped(unsigned long long n, QStringView separator) {
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, separator);
    return digits;
}

} // namespace

QString formatDecimal(const QString& localeName, long long n) {
    // Negating as unsigned also covers the lowest long long, whose magnitude does not fit the
    // signed type.
    const unsigned long long a = n < 0 ? 0ull - static_cast<unsigned long long>(n) : n;
    const QString& l = localeName;
    QString body;
    if (l == u"de" || l == u"da" || l == u"es" || l == u"it" || l == u"pt") {
        body = grouped(a, u".");
    } else if (l == u"fi" || l == u"nb" || l == u"sv") {
        body = grouped(a, u"\u00a0");
    } else if (l == u"fa") {
        body = grouped(a, u"\u066c");
        // Runs after grouping; the separator is outside 0 to 9 and stays as it is. A 7 becomes
        // U+06F7.
        for (QChar& c : body)
            if (c >= u'0' && c <= u'9')
                c = QChar(char16_t(0x06f0 + (c.unicode() - u'0')));
    } else {
        body = grouped(a, u",");
    }
    return n < 0 ? QStringLiteral("-") + body : body;
}

QString formatBytes(long long bytes, const QString& localeName) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at the last unit, so 5 TB shows as 5120 GB. A negative count never enters the loop and
    // stays in bytes.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // Tested before rounding: 1536 bytes give 1.5 KB and 10240 give 10 KB, while 10200 bytes,
    // about 9.96 KB, still get a fraction digit and show as 10.0 KB in English.
    const int fraction = unit > 0 && value < 10 ? 1 : 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(
        icu::Locale(lenderOf(localeName).toLatin1().constData()), status));
    QString number;
    if (U_SUCCESS(status) && f) {
        f->setMinimumFractionDigits(fraction);
        f->setMaximumFractionDigits(fraction);
        // ICU's own default is half-even; a size reads better rounded the plain way.
        f->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
        icu::UnicodeString out;
        f->format(value, out);
        number = QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
    } else {
        // Without an ICU formatter the number has plain digits and a point in every language.
        number = QString::number(value, 'f', fraction);
    }
    return number + u' ' + QLatin1String(kUnits[unit]);
}

QLocale formatLocaleFor(const QString& localeName) {
    return QLocale(lenderOf(localeName));
}

QString formatMediumDate(const QString& localeName, const QDate& date) {
    // The shared formatters have the same style and zone as the one made below, so registration
    // saves work without changing the text.
    Borrowed& b = borrowed();
    if (localeName == u"ckb" && b.ckb)
        return format(*b.ckb, date);
    if (localeName == u"ku" && b.ku)
        return format(*b.ku, date);
    const auto f = mediumFormatter(lenderOf(localeName));
    return f ? format(*f, date) : date.toString(Qt::ISODate);
}

QString formatShortDate(const QString& localeName, const QDate& date) {
    const auto f = shortFormatter(localeName, false);
    return f ? format(*f, date) : date.toString(Qt::ISODate);
}

QString formatShortTime(const QString& localeName, const QTime& time) {
    const auto f = shortFormatter(localeName, true);
    // The day only completes the timestamp; the short time style does not show it.
    return f ? format(*f, QDate(2000, 1, 1), time) : time.toString(QStringLiteral("HH:mm"));
}

void registerBorrowedFormats() {
    static std::once_flag once;
    // Callers arriving during the first run wait until it has finished. The lender codes are given
    // directly because mediumFormatter() does no mapping.
    std::call_once(once, [] {
        Borrowed& b = borrowed();
        b.ckb = mediumFormatter(QStringLiteral("ar"));
        b.ku = mediumFormatter(QStringLiteral("en"));
        ++b.runs;
    });
}

int borrowedFormatsRegistrations() {
    return borrowed().runs;
}

} // namespace l10n
