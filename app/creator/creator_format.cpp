/*
 * Turns numbers, durations, instants and exceptions into the text the creator screens show. The
 * context forms take the language from the scope and show an absent figure as the translated
 * "under five" text; apart from durations, they hand the rest to the forms that take a locale
 * name. Those go to ICU through formatters cached by locale name, with English standing in for a
 * language ICU lacks. Dates fall back to QLocale when ICU can't build a formatter, and their cache
 * is emptied whenever the device's time zone changes.
 */
#include "creator/creator_format.h"

#include "api/api_error.h"
#include "l10n/creator/creator_l10n.h"
#include "l10n/l10n.h"
#include "l10n/locale_scope.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <map>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace creator {

namespace {

QString fromUnicode(const icu::UnicodeString& s) {
    // The length is passed because ICU's buffer need not end in a null character. QString copies
    // the units, so the result outlives s.
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// Locales ICU has data for, by their language; any other formats as "en".
QString icuLocaleOf(const QString& locale) {
    static const QSet<QString> known = [] {
        QSet<QString> out;
        int32_t count = 0;
        const icu::Locale* all = icu::Locale::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i)
            out.insert(QString::fromLatin1(all[i].getLanguage()));
        return out;
    }();
    // "sr_Latn_RS" is looked up as "sr". A known language keeps its whole name, script and country
    // included; an unknown one is replaced outright by "en".
    const QString language = locale.section(u'_', 0, 0);
    return known.contains(language) ? locale : QStringLiteral("en");
}

// One formatter per locale and kind, made once: making one costs far more than using it.
template <typename Settings>
const icu::number::LocalizedNumberFormatter&
cachedFormatter(std::map<QString, icu::number::LocalizedNumberFormatter>& cache,
                const QString& locale, Settings settings) {
    auto it = cache.find(locale);
    if (it == cache.end()) {
        const icu::Locale l(icuLocaleOf(locale).toLatin1().constData());
        it = cache.emplace(locale, settings.locale(l)).first;
    }
    // Inserting into a std::map leaves its other nodes in place, so this reference stays valid
    // while the cache only grows.
    return it->second;
}

// Counts take the number formatter's text. Its every call builds a result object, which costs
// several times a QLocale call, so where the classic formatter's integer path is known to write
// the same text (probed once per locale: a minimum grouping of two, as in es or pl, differs) that
// path writes it straight into a string.
class CountFormat {
public:
    explicit CountFormat(const QString& locale)
        : full_(icu::number::NumberFormatter::with()
                    .precision(icu::number::Precision::integer())
                    .roundingMode(UNUM_ROUND_HALFUP)
                    .locale(icu::Locale(icuLocaleOf(locale).toLatin1().constData()))) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> classic(icu::NumberFormat::createInstance(
            icu::Locale(icuLocaleOf(locale).toLatin1().constData()), status));
        // Returning early is fine anywhere in this body: full_ is already built, and an empty
        // fast_ sends format() through it.
        if (U_FAILURE(status) || !dynamic_cast<icu::DecimalFormat*>(classic.get()))
            return;
        // The four-digit probes catch locales that group only from five digits on, 1234567 needs a
        // second separator, and -1000 checks the sign. A single mismatch keeps the whole locale on
        // the full formatter.
        for (const int64_t probe : {0LL, 7LL, 1000LL, 9999LL, 12345LL, 1234567LL, -1000LL}) {
            icu::UnicodeString mine;
            classic->format(probe, mine);
            if (mine != formatFull(probe))
                return;
        }
        fast_ = std::move(classic);
    }

    icu::UnicodeString format(int64_t count) const {
        if (!fast_)
            return formatFull(count);
        icu::UnicodeString out;
        fast_->format(count, out);
        return out;
    }

private:
    icu::UnicodeString formatFull(int64_t count) const {
        UErrorCode status = U_ZERO_ERROR;
        return full_.formatInt(count, status).toString(status);
    }

    icu::number::LocalizedNumberFormatter full_;
    std::unique_ptr<icu::NumberFormat> fast_;
};

const CountFormat& countFormat(const QString& locale) {
    static std::map<QString, std::unique_ptr<CountFormat>> cache;
    auto it = cache.find(locale);
    if (it == cache.end())
        it = cache.emplace(locale, std::make_unique<CountFormat>(locale)).first;
    return *it->second;
}

// The ratio is a fraction of one, scaled by 10^2 before rounding: 0.125 becomes 12.5 and shows as
// 13 percent, where ICU's default half-even rounding would give 12.
const icu::number::LocalizedNumberFormatter& percentFormatter(const QString& locale) {
    static std::map<QString, icu::number::LocalizedNumberFormatter> cache;
    return cachedFormatter(cache, locale,
                           icu::number::NumberFormatter::with()
                               .unit(icu::MeasureUnit::getPercent())
                               .scale(icu::number::Scale::powerOfTen(2))
                               .precision(icu::number::Precision::integer())
                               .roundingMode(UNUM_ROUND_HALFUP));
}

// Date formatters per locale and skeleton, made afresh when the device's zone changes.
class DateFormats {
public:
    // The cache keeps ownership of the returned formatter. A later call may destroy it if the zone
    // has changed, so use the pointer at once and don't store it. Null means ICU could not build
    // one.
    icu::SimpleDateFormat* get(const QString& locale, const char* skeleton) {
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        // zone_ has to be updated before make() runs, because make() reads it. Without the
        // clearing, cached formatters would go on writing times in the old zone.
        if (zone != zone_) {
            cache_.clear();
            zone_ = zone;
        }
        const QString key = locale + u'|' + QLatin1String(skeleton);
        auto it = cache_.find(key);
        // A null from make() is stored too, so a failed locale and skeleton pair isn't tried again
        // until the zone changes.
        if (it == cache_.end())
            it = cache_.emplace(key, make(locale, skeleton)).first;
        return it->second.get();
    }

private:
    // A skeleton names only the wanted fields; the generator picks their order and punctuation for
    // the locale. Each ICU step is checked before the next uses its result.
    std::unique_ptr<icu::SimpleDateFormat> make(const QString& locale, const char* skeleton) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale l(icuLocaleOf(locale).toLatin1().constData());
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(l, status));
        if (U_FAILURE(status))
            return nullptr;
        const icu::UnicodeString pattern =
            generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_FAILURE(status))
            return nullptr;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, l, status);
        if (U_FAILURE(status))
            return nullptr;
        // The formatter takes ownership of the zone object. ICU answers an unknown zone name with
        // a zone that behaves as GMT, not with null.
        format->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_.constData())));
        return format;
    }

    QByteArray zone_;
    std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> cache_;
};

DateFormats& dateFormats() {
    static DateFormats formats;
    return formats;
}

std::optional<QString> icuDate(const QString& locale, const char* skeleton, Time t) {
    icu::SimpleDateFormat* f = dateFormats().get(locale, skeleton);
    if (!f)
        return std::nullopt;
    icu::UnicodeString out;
    // UDate counts milliseconds, so the microseconds are divided first, as integers: 1,999 micros
    // become 1 ms.
    f->format(static_cast<UDate>(t.micros / 1000), out);
    return fromUnicode(out);
}

QString underFive(const BuildContext& ctx) {
    return CreatorL10nContext::creatorL10n(ctx).underFive();
}

} // namespace

QString creatorLocale(const BuildContext& ctx) {
    return ctx.scope ? creatorLocaleOf(ctx.scope->locale()) : QStringLiteral("en");
}

// Empty parts leave no stray underscore. The language must stay first, since icuLocaleOf cuts at
// the first underscore to find it.
QString creatorLocaleOf(const Locale& l) {
    QString out = l.language;
    if (!l.script.isEmpty())
        out += u'_' + l.script;
    if (!l.country.isEmpty())
        out += u'_' + l.country;
    return out;
}

// Without a scope there is no translation to ask for, so an absent ratio gets the plain literal
// here. percentText handles that case itself before calling.
QString percentTextFor(const QString& locale, std::optional<double> ratio) {
    if (!ratio)
        return QStringLiteral("<5");
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out =
        percentFormatter(locale).formatDouble(*ratio, status).toString(status);
    return fromUnicode(out);
}

QString countTextFor(const QString& locale, int64_t count) {
    return fromUnicode(countFormat(locale).format(count));
}

QString whenTextFor(const QString& locale, Time t) {
    const auto date = icuDate(locale, "yMMMd", t);
    const auto time = icuDate(locale, "Hm", t);
    // Both halves must come from ICU. If either is missing, both are written the fallback way, so
    // one text never mixes the two styles.
    if (date && time)
        return *date + u' ' + *time;
    const QDateTime local = toLocalDateTime(t);
    const QLocale q(locale);
    return q.toString(local.date(), QLocale::ShortFormat) + u' ' +
           local.time().toString(QStringLiteral("HH:mm"));
}

QString dateTextFor(const QString& locale, Time t) {
    if (const auto date = icuDate(locale, "yMMMd", t))
        return *date;
    return QLocale(locale).toString(toLocalDateTime(t).date(), QLocale::ShortFormat);
}

QString weekdayTextFor(const QString& locale, int weekday) {
    // Local noon of a day of the week 2024-01-01 began, so no zone moves it to another day.
    const QDateTime noon(QDate(2024, 1, std::clamp(weekday, 1, 7)), QTime(12, 0));
    // Time holds microseconds; icuDate divides them back to milliseconds.
    const Time t{noon.toMSecsSinceEpoch() * 1000, false};
    if (const auto name = icuDate(locale, "EEEE", t))
        return *name;
    return QLocale(locale).dayName(std::clamp(weekday, 1, 7));
}

QString percentText(const BuildContext& ctx, std::optional<double> ratio) {
    if (!ratio)
        return underFive(ctx);
    return percentTextFor(creatorLocale(ctx), ratio);
}

// The star marks a partial figure. An absent one returns earlier and never carries it.
QString countText(const BuildContext& ctx, Figure count, bool partial) {
    if (!count)
        return underFive(ctx);
    QString out = countTextFor(creatorLocale(ctx), *count);
    if (partial)
        out += u'*';
    return out;
}

QString durationText(const BuildContext& ctx, Figure ms, bool partial) {
    if (!ms)
        return underFive(ctx);
    const int64_t v = *ms;
    // Halves away from zero, in integers.
    const int64_t s = v >= 0 ? (v + 500) / 1000 : -((-v + 500) / 1000);
    // 3,725,400 ms round to 3,725 s, giving 1 h, 2 min and 5 s, or "1:02:05". 59,500 ms round up
    // to 60 s and read "1:00", because rounding comes before the split. Minutes are padded only
    // when hours are shown.
    const int64_t h = s / 3600;
    const int64_t m = (s % 3600) / 60;
    const int64_t sec = s % 60;
    const auto two = [](int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QString plain = h == 0 ? QString::number(m) + u':' + two(sec)
                                 : QString::number(h) + u':' + two(m) + u':' + two(sec);
    QString out = L10nContext::ltrText(ctx, plain);
    if (partial)
        out += u'*';
    return out;
}

QString whenText(const BuildContext& ctx, Time t) {
    return whenTextFor(creatorLocale(ctx), t);
}

QString dateText(const BuildContext& ctx, Time t) {
    return dateTextFor(creatorLocale(ctx), t);
}

QString creatorError(const BuildContext& ctx, std::exception_ptr failure) {
    const CreatorL10n& t = CreatorL10nContext::creatorL10n(ctx);
    // Rethrowing is how the type inside an exception_ptr is found. A null pointer throws nothing
    // and, like an exception of another type, ends at the general text.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        const QString& code = e.error();
        const std::pair<const char*, QString> byCode[] = {
            {"bad_schedule", t.badSchedule()},     {"too_many_moderators", t.tooManyModerators()},
            {"already_asked", t.alreadyAsked()},   {"own_account", t.ownAccount()},
            {"age_restricted", t.ageRestricted()}, {"not_a_moderator", t.notAModerator()},
            {"wrong_state", t.wrongState()},       {"not_scheduled", t.notScheduled()},
        };
        // The code is tried before the status because it says more: a 404 carrying "not_scheduled"
        // gets the text for that code, not the general not-found one.
        for (const auto& [name, text] : byCode)
            if (code == QLatin1String(name))
                return text;
        if (e.status() == 404)
            return t.notFound();
        if (e.status() == 429)
            return t.retryLater();
    } catch (...) {
    }
    return t.somethingWrong();
}

} // namespace creator
