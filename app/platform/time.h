#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <cstdint>
#include <optional>

class QDateTime;

// An instant in microseconds since the Unix epoch, and whether it is meant as UTC or local time.
// QDateTime keeps milliseconds only, and records compare microseconds and the UTC flag.
struct Time {
    int64_t micros = 0;
    bool isUtc = true;

    // Both fields: a UTC and a local value of the same instant differ.
    friend bool operator==(const Time&, const Time&) = default;

    Time toUtc() const { return {micros, true}; }
    // Local conversion reads the system time zone only when fields are shown or parsed;
    // the instant itself never moves.
    Time toLocal() const { return {micros, false}; }

    friend Time operator+(Time t, std::chrono::microseconds d) {
        return {t.micros + d.count(), t.isUtc};
    }
    friend Time operator-(Time t, std::chrono::microseconds d) {
        return {t.micros - d.count(), t.isUtc};
    }
    friend std::chrono::microseconds operator-(Time a, Time b) {
        return std::chrono::microseconds(a.micros - b.micros);
    }
};

// The instant alone, whatever the flags.
inline bool sameInstant(Time a, Time b) {
    return a.micros == b.micros;
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, with three more fraction digits when the sub-millisecond
// part is non-zero. Years outside 0..9999 are written with a sign and six digits.
QString isoUtc(Time t);

// Any ISO-8601 date or date-time: a date, optionally "T", "t" or a blank and a time of HH:MM,
// HH:MM:SS or HH:MM:SS.fraction (digits past the sixth dropped), optionally "Z"/"z" or an offset
// of ±HH, ±HHMM or ±HH:MM. A zone gives a UTC value, no zone a local one (a date alone is local
// midnight). Out-of-range fields, trailing text and empty input give nothing.
std::optional<Time> parseIso(QStringView text);

// For display only: loses the sub-millisecond part.
QDateTime toQDateTime(Time t);

// The moment on the computer's wall clock, for display. It goes through the system zone kept
// for up to a minute (and read again at once when TZ changes): the C library's local time reads
// the zone file again on every call, which made every row of a long list pay for it.
QDateTime toLocalDateTime(Time t);
