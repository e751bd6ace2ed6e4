#pragma once

#include "creator/creator_records.h"
#include "platform/time.h"

#include <QString>
#include <exception>
#include <optional>

struct BuildContext;
struct Locale;

// Figures, durations and dates of the creator screens in the scope's language, and the one
// text of every failure. An absent figure is one the server withheld: it shows as "<5".
namespace creator {

// The scope's locale as "en_US", "sv", "sr_Latn_RS"; "en" without a scope.
QString creatorLocale(const BuildContext& ctx);
QString creatorLocaleOf(const Locale& locale);

QString percentText(const BuildContext& ctx, std::optional<double> ratio);
QString countText(const BuildContext& ctx, Figure count, bool partial = false);
QString durationText(const BuildContext& ctx, Figure ms, bool partial = false);
// The date with an abbreviated month and the 24-hour time, in the device's time zone.
QString whenText(const BuildContext& ctx, Time t);
QString dateText(const BuildContext& ctx, Time t);
// Any failure; an ApiError is matched by its code, then by its status.
QString creatorError(const BuildContext& ctx, std::exception_ptr failure);

// The same, for a locale name; the context forms above go through these.
QString percentTextFor(const QString& locale, std::optional<double> ratio);
QString countTextFor(const QString& locale, int64_t count);
QString whenTextFor(const QString& locale, Time t);
QString dateTextFor(const QString& locale, Time t);
// The full name of a weekday, 1 Monday to 7 Sunday.
QString weekdayTextFor(const QString& locale, int weekday);

} // namespace creator
