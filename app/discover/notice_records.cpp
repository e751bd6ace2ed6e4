/*
 * Turns a page of notifications from JSON into records. The page reader walks the "notifications"
 * objects in order and hands each one to the single-notice reader together with the same now, so
 * undated notices of one page all share one time.
 */
#include "discover/notice_records.h"

#include "discover/discover_read.h"
#include "platform/json.h"

ReelsNotice ReelsNotice::fromJson(const Json& object, Time now) {
    const DiscoverReader r(object);
    ReelsNotice n;
    n.id = r.numberAsInteger("id");
    n.kind = r.text("kind");
    // now is converted to local time before it stands in for a missing date.
    n.at = r.time("at").value_or(now.toLocal());
    n.seen = r.flag("seen");
    if (const Json* actor = r.objectWhenPresent("actor"))
        n.actor = PublicProfile::fromJson(*actor);
    n.reelId = r.optText("reel_id");
    n.liveId = r.optText("live_id");
    n.gift = r.optText("gift");
    n.coins = r.numberAsInteger("coins");
    return n;
}

NoticesPage NoticesPage::fromJson(const Json& object, Time now) {
    const DiscoverReader r(object);
    NoticesPage page;
    for (const Json* item : r.objects("notifications"))
        page.notices << ReelsNotice::fromJson(*item, now);
    page.unseen = r.numberAsInteger("unseen");
    return page;
}
