/*
 * Builds the settings, profile, follow and visitor records from JSON objects. Each reader wraps
 * its object in a DiscoverReader and passes profile data on to PublicProfile::fromJson; the
 * settings and the profile page share CallHours::parse. A few members are looked up with memberOf
 * and checked by hand, so that a value of the wrong type leaves a fallback in place and the rest
 * of the record is still read.
 */
#include "discover/profile_records.h"

#include "discover/discover_read.h"
#include "platform/json.h"

std::optional<CallHours> CallHours::parse(const Json* value) {
    // A null pointer, a JSON null and any other non-object all give nothing, so callers can pass a
    // looked-up member without checking it.
    if (!value || !value->is_object())
        return std::nullopt;
    const DiscoverReader r(*value);
    CallHours h;
    h.from = r.integer("from");
    h.to = r.integer("to");
    h.utcOffset = r.integer("utc_offset");
    h.now = r.flag("now");
    return h;
}

QString CallHours::label() const {
    // For example, 540 gives "9" (540 / 60, remainder 0), 545 gives "9:05" and 1050 gives "17:30".
    const auto end = [](int64_t minutes) {
        const int64_t m = minutes % 60;
        QString text = QString::number(minutes / 60);
        if (m != 0)
            text += QStringLiteral(":%1").arg(m, 2, 10, QLatin1Char('0'));
        return text;
    };
    // The minutes are printed as they stand; utcOffset is not applied here.
    return end(from) + QChar(0x2013) + end(to);
}

namespace {} // namespace

DiscoverMe DiscoverMe::fromJson(const Json& object) {
    const DiscoverReader r(object);
    DiscoverMe me;
    me.ageBand = r.text("age_band");
    me.callHours = CallHours::parse(memberOf(object, "call_hours"));
    me.canPost = r.flag("can_post");
    if (const Json* profile = r.objectWhenPresent("profile"))
        me.profile = PublicProfile::fromJson(*profile);
    me.searchable = r.flag("searchable", true);
    me.comments = r.text("comments", QStringLiteral("everyone"));
    me.allowDownload = r.flag("allow_download");
    me.private_ = r.flag("private");
    me.followRequests = r.integer("follow_requests");
    return me;
}

PublicProfile ReelsProfile::public_() const {
    // Filled by position, so the order must follow the fields of PublicProfile. id and acting are
    // left out.
    return PublicProfile{handle, displayName, bio, photoUrl, verified};
}

ReelsProfile ReelsProfile::fromJson(const Json& object) {
    const DiscoverReader r(object);
    ReelsProfile p;
    p.id = r.text("id");
    p.handle = r.text("handle");
    p.displayName = r.text("display_name");
    p.bio = r.text("bio");
    p.photoUrl = r.optText("photo_url");
    p.acting = r.flag("acting");
    p.verified = r.flag("verified");
    // Read only to check its type; the record does not keep it.
    r.flag("private");
    return p;
}

ProfilePage ProfilePage::fromJson(const Json& object) {
    const DiscoverReader r(object);
    ProfilePage page;
    // The profile's fields lie in the page object itself, not in a nested "profile" as in the
    // settings.
    page.profile = PublicProfile::fromJson(object);
    page.callHours = CallHours::parse(memberOf(object, "call_hours"));
    const Json* account = memberOf(object, "account_id");
    // A missing, non-string or empty id leaves accountId unset, so a set one is never empty.
    if (account && account->is_string() && !account->get_ref<const std::string&>().empty())
        page.accountId = QString::fromStdString(account->get_ref<const std::string&>());
    page.followers = r.integer("followers");
    page.followingCount = r.integer("following_count");
    page.likes = r.integer("likes");
    page.locked = r.flag("locked");
    page.requested = r.flag("requested");
    page.following = r.flag("following");
    page.mine = r.flag("mine");
    page.reels = reelsFrom(object, "reels");
    // Must be an integer when present; the page counts its reels itself.
    r.optInteger("reel_count");
    return page;
}

FollowRequest FollowRequest::fromJson(const Json& object) {
    const DiscoverReader r(object);
    FollowRequest f;
    f.id = r.requiredText("id");
    // A request without a requester is still returned with its id.
    if (const Json* requester = r.objectWhenPresent("requester"))
        f.requester = PublicProfile::fromJson(*requester);
    return f;
}

FollowEntry FollowEntry::fromJson(const Json& object) {
    const DiscoverReader r(object);
    // Filled by position: following and mine are both bool, so swapping them would compile and go
    // unnoticed.
    return FollowEntry{r.flag("following"), r.flag("mine"), PublicProfile::fromJson(object)};
}

ProfileViews ProfileViews::fromJson(const Json& object) {
    const DiscoverReader r(object);
    ProfileViews v;
    v.on = r.flag("on");
    v.today = r.integer("today");
    v.last30Days = r.integer("last_30_days");
    v.week = r.integers("week");
    for (const Json* item : r.objects("visitors")) {
        const DiscoverReader visitor(*item);
        ProfileVisitor one;
        // Kept as written: no conversion to local time.
        const Json* at = memberOf(*item, "at");
        std::optional<Time> parsed;
        if (at && at->is_string())
            parsed = parseIso(QString::fromStdString(at->get_ref<const std::string&>()));
        // A visitor whose time is missing, not a string or unparsable stays in the list with
        // Time{0, false}, so that value must not be taken for a real visit time.
        one.at = parsed.value_or(Time{0, false});
        one.profile = PublicProfile::fromJson(visitor.objectRequired("profile"));
        v.visitors << one;
    }
    return v;
}
