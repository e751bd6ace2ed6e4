/*
 * Turns the server's JSON into the records the creator screens work with. Each fromJson picks out
 * its fields and passes nested objects to the fromJson of their own record. Where a reply as a
 * whole is expected to be an object, anything else is read as an empty one and yields defaults.
 * List fields are stricter: one of the wrong type throws and fails the whole record. Numbers go
 * through intOf, which keeps "no figure" apart from zero.
 */
#include "creator/creator_records.h"

#include "discover/discover_read.h"
#include "platform/json.h"

#include <cmath>
#include <limits>

namespace creator {

namespace {

// The object items of a list field; a field that is no list fails, other items are skipped.
template <typename Fn> void eachObjectOf(const Json& object, const char* key, Fn&& fn) {
    const Json* list = memberOf(object, key);
    if (!list)
        return;
    if (!list->is_array())
        throw JsonFormatError(key);
    for (const Json& item : *list)
        if (item.is_object())
            fn(item);
}

// Static, so references to it never dangle.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// The result may refer to the argument itself, so the argument must outlive it.
const Json& objectOrEmpty(const Json& value) {
    return value.is_object() ? value : emptyObject();
}

QSet<QString> textSet(const DiscoverReader& r, const char* key) {
    const QStringList items = r.texts(key);
    return QSet<QString>(items.begin(), items.end());
}

} // namespace

// The pointers lead into the given object and are good only while it lives unchanged. A value that
// is no object gives an empty list, but a field that is no list still throws.
QList<const Json*> objectItems(const Json& object, const char* key) {
    QList<const Json*> out;
    if (object.is_object())
        eachObjectOf(object, key, [&](const Json& item) { out << &item; });
    return out;
}

// Accepts JSON numbers only: the string "12" gives nothing, 3.9 gives 3 and -3.9 gives -3.
Figure intOf(const Json* value) {
    if (!value || !value->is_number())
        return std::nullopt;
    // Unsigned values also count as integers here. One above the int64 maximum is refused, as
    // converting it would turn it into a wrong, negative number.
    if (value->is_number_integer())
        return value->is_number_unsigned() &&
                       value->get<uint64_t>() >
                           static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::nullopt
                   : std::optional<int64_t>(value->get<int64_t>());
    // The bound is 2^63, the first double too large for int64, hence ">=" on that side; -2^63
    // itself fits. The test must precede the cast, which is undefined for NaN, infinity and
    // out-of-range values.
    const double d = std::trunc(value->get<double>());
    // Beyond int64 there is no integer part to keep.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
        return std::nullopt;
    return static_cast<int64_t>(d);
}

CreatorSettings CreatorSettings::fromJson(const Json& value) {
    const Json& o = objectOrEmpty(value);
    CreatorSettings s;
    const Json* hold = memberOf(o, "hold_comments");
    // Only a JSON true turns holding on; a missing field, 1 or "true" leaves it off.
    s.holdComments = hold && hold->is_boolean() && hold->get<bool>();
    s.maxModerators = intOf(memberOf(o, "max_moderators")).value_or(5);
    return s;
}

// Takes a pointer so that a missing "metrics" member can be passed straight on; the record then
// has no figures. A figure of 0 stays 0, distinct from an absent one.
AnalyticsMetrics AnalyticsMetrics::fromJson(const Json* value) {
    const Json& o = value ? objectOrEmpty(*value) : emptyObject();
    AnalyticsMetrics m;
    m.views = intOf(memberOf(o, "views"));
    m.watchMs = intOf(memberOf(o, "watch_ms"));
    m.avgWatchMs = intOf(memberOf(o, "avg_watch_ms"));
    m.completions = intOf(memberOf(o, "completions"));
    m.newFollowers = intOf(memberOf(o, "new_followers"));
    if (const Json* drop = memberOf(o, "dropoff"); drop && drop->is_array())
        for (size_t i = 0; i < m.dropoff.size() && i < drop->size(); ++i)
            m.dropoff[i] = intOf(&(*drop)[i]);
    if (const Json* sources = memberOf(o, "sources"); sources && sources->is_object())
        for (size_t i = 0; i < kSourceKeys.size(); ++i)
            m.sources[i] = intOf(memberOf(*sources, kSourceKeys[i]));
    return m;
}

ReelAnalyticsRow ReelAnalyticsRow::fromJson(const Json& object) {
    const DiscoverReader r(object);
    ReelAnalyticsRow row;
    row.id = r.text("id");
    row.caption = r.text("caption");
    row.kind = r.text("kind", QStringLiteral("video"));
    row.publishedAt = r.time("published_at");
    row.metrics = AnalyticsMetrics::fromJson(memberOf(object, "metrics"));
    return row;
}

AnalyticsReport AnalyticsReport::fromJson(const Json& value) {
    const Json& o = objectOrEmpty(value);
    const DiscoverReader r(o);
    r.optText("from");
    r.optText("to");
    AnalyticsReport report;
    report.totals = AnalyticsMetrics::fromJson(memberOf(o, "totals"));
    eachObjectOf(o, "reels",
                 [&](const Json& item) { report.reels << ReelAnalyticsRow::fromJson(item); });
    eachObjectOf(o, "days", [&](const Json& item) {
        const DiscoverReader day(item);
        report.days << AnalyticsDay{day.text("day"),
                                    AnalyticsMetrics::fromJson(memberOf(item, "metrics"))};
    });
    // Kept as sets for lookup by name; order and duplicates are lost.
    report.under5 = textSet(r, "under_5");
    report.partial = textSet(r, "partial");
    if (const Json* reel = memberOf(o, "reel"); reel && reel->is_object())
        ReelAnalyticsRow::fromJson(*reel);
    return report;
}

// The match is exact and case-sensitive, and any other status counts as not stopped.
bool ScheduledReel::stopped() const {
    return status == QLatin1String("rejected") || status == QLatin1String("hidden") ||
           status == QLatin1String("blocked_csam");
}

ScheduledReel ScheduledReel::fromJson(const Json& object, Time now) {
    const DiscoverReader r(object);
    ScheduledReel s;
    s.id = r.text("id");
    // The caller supplies now, which stands in when there is no publish time, so parsing reads no
    // clock itself.
    s.publishAt = r.time("publish_at").value_or(now.toLocal());
    s.kind = r.text("kind", QStringLiteral("video"));
    s.caption = r.text("caption");
    s.status = r.text("status");
    s.timeZone = r.text("time_zone");
    s.coverUrl = r.optText("cover_url");
    r.optText("category");
    r.optText("expires_at");
    return s;
}

Moderator Moderator::fromJson(const Json& object) {
    const DiscoverReader r(object);
    Moderator m;
    m.accountId = r.text("account_id");
    m.handle = r.optText("handle");
    m.displayName = r.optText("display_name");
    // Falls back to "invited", so a missing status is not taken for an accepted one.
    m.status = r.text("status", QStringLiteral("invited"));
    return m;
}

ModeratorList ModeratorList::fromJson(const Json& value) {
    const Json& o = objectOrEmpty(value);
    ModeratorList list;
    eachObjectOf(o, "moderators",
                 [&](const Json& item) { list.moderators << Moderator::fromJson(item); });
    list.max = intOf(memberOf(o, "max")).value_or(5);
    return list;
}

ModeratingFor ModeratingFor::fromJson(const Json& object) {
    const DiscoverReader r(object);
    ModeratingFor m;
    m.profileId = r.text("profile_id");
    m.handle = r.text("handle");
    m.displayName = r.text("display_name");
    m.status = r.text("status", QStringLiteral("invited"));
    return m;
}

QueuedComment QueuedComment::fromJson(const Json& object) {
    const DiscoverReader r(object);
    QueuedComment c;
    c.id = r.text("id");
    c.text = r.text("text");
    // Without an author object the field keeps its default, and the comment is still listed.
    if (const Json* author = memberOf(object, "author"); author && author->is_object())
        c.author = PublicProfile::fromJson(*author);
    c.createdAt = r.time("created_at");
    r.optText("reel_id");
    r.optText("reply_to");
    return c;
}

QueuePage QueuePage::fromJson(const Json& value) {
    const Json& o = objectOrEmpty(value);
    const DiscoverReader r(o);
    QueuePage page;
    eachObjectOf(o, "comments",
                 [&](const Json& item) { page.comments << QueuedComment::fromJson(item); });
    // Left empty when there is no usable number. Defaulting to 0 would make it look like the
    // offset of the first page.
    page.next = intOf(memberOf(o, "next_offset"));
    page.role = r.text("role", QStringLiteral("owner"));
    return page;
}

} // namespace creator
