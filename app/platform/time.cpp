/*
 * Converts between microsecond instants, ISO-8601 text and Qt date-times. Formatting splits the
 * instant into days and seconds and turns the days into a calendar date by integer arithmetic;
 * parsing reads fields through a cursor, checks their ranges and runs the same arithmetic
 * backwards. Qt is consulted only for local time, where the zone's rules matter. Divisions of
 * instants round down, so times before 1970 keep non-negative fractions and clock fields. The
 * display conversion uses a zone cached per thread.
 */
#include "platform/time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// C++ division rounds towards zero; this rounds down. For -1 / 1'000'000 the plain quotient is 0,
// the remainder is non-zero and the signs differ, so the result is -1.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

bool isLeap(int64_t y) {
    // The remainders are only compared with zero, so negative years work too: 0 and -4 are leap
    // years, -100 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, since it indexes the table; parseIso tests the month before it calls
    // this.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, with a year 0.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last, where it shifts no other month.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    // The fraction gives the days before month mp, with March as 0: 0 for March, 31 for April, 61
    // for May.
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to
    // 1970-01-01. For 1970-01-01, era is 4, yoe 369 and doy 306, so doe is 135080 and 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month;
    int day;
};

// The inverse of daysFromCivil, with the same March-based years and 400-year eras.
Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. Day 1460 is the leap day closing
    // year 3: (1460 - 1) / 365 gives 3, where 1460 / 365 would give 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following calendar year, undoing the shift in
    // daysFromCivil.
    return {yoe + era * 400 + (m <= 2), m, d};
}

// QDate has no year 0: ISO year 0 is its year -1.
QDate toQDate(int64_t isoYear, int m, int d) {
    return QDate(int(isoYear <= 0 ? isoYear - 1 : isoYear), m, d);
}

// A cursor over the text. A failed take() or digits() leaves the position where it was, so the
// caller can try another form.
class Reader {
public:
    explicit Reader(QStringView s)
        : s_(s) {}
    bool atEnd() const { return i_ == s_.size(); }
    // The end reads as 0, which matches none of the separators, signs or digits tested for, so
    // callers need no separate end check.
    char16_t peek() const { return atEnd() ? 0 : s_[i_].unicode(); }
    bool take(char16_t c) {
        if (peek() != c)
            return false;
        ++i_;
        return true;
    }
    // Exactly n ASCII digits.
    std::optional<int> digits(int n) {
        if (s_.size() - i_ < n)
            return std::nullopt;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const char16_t c = s_[i_ + k].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            v = v * 10 + (c - u'0');
        }
        i_ += n;
        return v;
    }
    bool isDigit() const { return peek() >= u'0' && peek() <= u'9'; }

private:
    QStringView s_;
    qsizetype i_ = 0;
};

// A signed year needs exactly six digits and an unsigned one exactly four, so "+2024" and "12024"
// are both refused.
std::optional<int64_t> readYear(Reader& r) {
    if (r.peek() == u'+' || r.peek() == u'-') {
        const bool negative = r.peek() == u'-';
        r.take(r.peek());
        const auto y = r.digits(6);
        if (!y)
            return std::nullopt;
        return negative ? -int64_t(*y) : int64_t(*y);
    }
    const auto y = r.digits(4);
    if (!y)
        return std::nullopt;
    return *y;
}

// Appends v (not negative) with at least `width` digits, zeros in front.
void putDigits(char16_t*& at, uint64_t v, int width) {
    // Twenty digits hold the largest uint64_t. They are produced last digit first and copied out
    // in reverse.
    char16_t digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i)
        *at++ = u'0';
    while (n > 0)
        *at++ = digits[--n];
}

} // namespace

// Written into one buffer: a backup formats a time for every message it holds.
QString isoUtc(Time t) {
    const int64_t totalSeconds = floorDiv(t.micros, kMicrosPerSecond);
    // Never negative, because totalSeconds was rounded down: micros = -1 gives second -1 and micro
    // 999999, written as 1969-12-31T23:59:59.999999Z.
    const int64_t micro = t.micros - totalSeconds * kMicrosPerSecond;
    const int64_t days = floorDiv(totalSeconds, kSecondsPerDay);
    const int64_t secOfDay = totalSeconds - days * kSecondsPerDay;
    const Civil c = civilFromDays(days);

    // An int64_t of microseconds spans under 300,000 years either way, so the year fits six digits
    // and the whole text about 30 characters.
    char16_t text[64];
    char16_t* at = text;
    if (c.year >= 0 && c.year <= 9999) {
        putDigits(at, uint64_t(c.year), 4);
    } else {
        *at++ = c.year < 0 ? u'-' : u'+';
        putDigits(at, c.year < 0 ? 0 - uint64_t(c.year) : uint64_t(c.year), 6);
    }
    const auto put = [&at](char16_t separator, int64_t v, int width) {
        *at++ = separator;
        putDigits(at, uint64_t(v), width);
    };
    put(u'-', c.month, 2);
    put(u'-', c.day, 2);
    put(u'T', secOfDay / 3600, 2);
    put(u':', secOfDay / 60 % 60, 2);
    put(u':', secOfDay % 60, 2);
    if (micro % 1000 == 0)
        put(u'.', micro / 1000, 3);
    else
        put(u'.', micro, 6);
    *at++ = u'Z';
    return QString(reinterpret_cast<const QChar*>(text), at - text);
}

std::optional<Time> parseIso(QStringView text) {
    Reader r(text);
    const auto year = readYear(r);
    if (!year || !r.take(u'-'))
        return std::nullopt;
    const auto month = r.digits(2);
    if (!month || !r.take(u'-'))
        return std::nullopt;
    const auto day = r.digits(2);
    // The day is checked against its own month and year, so 2023-02-29 is refused and 2024-02-29
    // accepted.
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    int64_t micro = 0;
    std::optional<int> offsetMinutes;
    // A zone is read only after a time, so a date followed directly by "Z" fails the end check
    // below.
    if (r.take(u'T') || r.take(u't') || r.take(u' ')) {
        const auto h = r.digits(2);
        if (!h || !r.take(u':'))
            return std::nullopt;
        const auto mi = r.digits(2);
        if (!mi)
            return std::nullopt;
        hour = *h;
        minute = *mi;
        if (r.take(u':')) {
            const auto sec = r.digits(2);
            if (!sec)
                return std::nullopt;
            second = *sec;
            if (r.take(u'.') || r.take(u',')) {
                if (!r.isDigit())
                    return std::nullopt;
                // The first digit is worth 100,000 microseconds, so ".5" gives 500000. After six
                // digits scale is 0, and further digits are consumed but add nothing.
                int scale = 100'000;
                while (r.isDigit()) {
                    const int digit = *r.digits(1);
                    // Digits past the sixth are dropped, never rounded.
                    micro += digit * scale;
                    scale /= 10;
                }
            }
        }
        // A leap second written as 60 and an hour of 24 are refused.
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        if (r.take(u'Z') || r.take(u'z')) {
            offsetMinutes = 0;
        } else if (r.peek() == u'+' || r.peek() == u'-') {
            const int sign = r.peek() == u'-' ? -1 : 1;
            r.take(r.peek());
            const auto oh = r.digits(2);
            if (!oh)
                return std::nullopt;
            int om = 0;
            // Minutes may be left out, but a colon must be followed by two digits: "+05" passes
            // and "+05:" does not.
            if (!r.atEnd()) {
                r.take(u':');
                const auto m = r.digits(2);
                if (!m)
                    return std::nullopt;
                om = *m;
            }
            if (*oh > 23 || om > 59)
                return std::nullopt;
            offsetMinutes = sign * (*oh * 60 + om);
        }
    }
    if (!r.atEnd())
        return std::nullopt;

    const int64_t wallSeconds =
        daysFromCivil(*year, *month, *day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    if (offsetMinutes) {
        // The offset is how far the wall clock runs ahead of UTC, so it is subtracted: 12:00+02:00
        // is 10:00 UTC.
        const int64_t utcSeconds = wallSeconds - int64_t(*offsetMinutes) * 60;
        return Time{utcSeconds * kMicrosPerSecond + micro, true};
    }
    // Qt applies the zone rules in force on that date. The microseconds are added afterwards,
    // since QDateTime has no room for them.
    const QDateTime local(toQDate(*year, *month, *day), QTime(hour, minute, second), Qt::LocalTime);
    if (local.isValid())
        return Time{local.toSecsSinceEpoch() * kMicrosPerSecond + micro, false};
    // A wall time skipped by a spring-forward change still names an instant: read it with the
    // offset in force before the change, as browsers do (02:30 becomes 03:30 summer time).
    const int before =
        QDateTime::fromSecsSinceEpoch(wallSeconds - kSecondsPerDay, Qt::LocalTime).offsetFromUtc();
    // wallSeconds was counted as if the fields were UTC, so subtracting the offset gives the
    // instant. For a skipped 02:30 with one hour before the change, that is 01:30 UTC, shown as
    // 03:30 at two hours.
    return Time{(wallSeconds - before) * kMicrosPerSecond + micro, false};
}

QDateTime toQDateTime(Time t) {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(t.micros, 1000),
                                          t.isUtc ? Qt::UTC : Qt::LocalTime);
}

namespace {

struct LocalZone {
    QTimeZone zone;
    std::string tz;
    bool tzSet = false;
    std::chrono::steady_clock::time_point readAt;
    bool read = false;
};

// The reference is good only on the calling thread, and a later call there may replace the zone
// behind it.
const QTimeZone& localZone() {
    // One per thread, so no lock; each thread reads the zone for itself.
    thread_local LocalZone cached;
    const char* tz = std::getenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    // An unset TZ and an empty one are different states, which the string alone could not tell
    // apart, hence the separate flag.
    const bool tzChanged = (tz != nullptr) != cached.tzSet || (tz && cached.tz != tz);
    if (!cached.read || tzChanged || now - cached.readAt > std::chrono::minutes(1)) {
        cached.zone = QTimeZone::systemTimeZone();
        cached.tzSet = tz != nullptr;
        cached.tz = tz ? tz : "";
        cached.readAt = now;
        cached.read = true;
    }
    return cached.zone;
}

} // namespace

QDateTime toLocalDateTime(Time t) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(floorDiv(t.micros, 1000), Qt::UTC);
    const QTimeZone& zone = localZone();
    // If the system zone could not be determined, Qt's own local time is used instead.
    return zone.isValid() ? utc.toTimeZone(zone) : utc.toLocalTime();
}
