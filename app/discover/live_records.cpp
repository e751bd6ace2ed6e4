/*
 * Builds the live, wallet, gift, verification and shelf records from JSON objects. A fromJson
 * wraps its object in a DiscoverReader and copies the fields out one by one, with a fallback where
 * the record has one. Where a member has the wrong JSON type, the explicit checks throw
 * JsonFormatError, so the caller gets no half-filled record. Some fallbacks use fields read
 * earlier in the same method, so the order of the reads matters there.
 */
#include "discover/live_records.h"

#include "discover/discover_read.h"
#include "platform/json.h"

LiveStream LiveStream::fromJson(const Json& object) {
    const DiscoverReader r(object);
    LiveStream s;
    s.id = r.requiredText("id");
    // A missing host is read as an empty object, while a host of another type, such as a string,
    // is refused.
    const Json* host = memberOf(object, "host");
    if (host && !host->is_object())
        throw JsonFormatError("host");
    s.host = PublicProfile::fromJson(host ? *host : Json::object());
    s.title = r.text("title");
    s.hearts = r.integer("hearts");
    s.url = r.optText("url");
    s.token = r.optText("token");
    // Must be a flag when present; the record does not keep it.
    r.flag("mine");
    return s;
}

LiveStatus LiveStatus::fromJson(const Json& object) {
    const DiscoverReader r(object);
    LiveStatus s;
    s.available = r.flag("available");
    s.canGoLive = r.flag("can_go_live");
    s.reason = r.text("reason");
    s.application = r.text("application");
    s.followers = r.integer("followers");
    s.needed = r.integer("needed", 1000);
    return s;
}

ScheduledLive ScheduledLive::fromJson(const Json& object, Time now) {
    const DiscoverReader r(object);
    ScheduledLive s;
    s.id = r.text("id");
    s.title = r.text("title");
    s.startsAt = r.time("starts_at").value_or(now.toLocal());
    s.reminders = r.integer("reminders");
    s.reminded = r.flag("reminded");
    s.mine = r.flag("mine");
    return s;
}

WalletInfo WalletInfo::fromJson(const Json& object) {
    const DiscoverReader r(object);
    WalletInfo w;
    w.coins = r.integer("coins");
    w.earned = r.real("earned", 0);
    w.sharePercent = r.integer("share_percent");
    w.canReceive = r.flag("can_receive");
    for (const Json* item : r.objects("gifts")) {
        const DiscoverReader g(*item);
        // One gift without a price fails the whole wallet instead of being skipped.
        if (!g.has("coins"))
            throw JsonFormatError("coins");
        w.gifts << WalletGift{g.integer("coins"), g.requiredText("id")};
    }
    w.giftsReceived = r.integer("gifts_received");
    w.bonusCoins = r.integer("bonus_coins");
    // Falls back to the earned value read above, so that line has to come first: an answer with
    // only "earned": 12.5 gives 12.5 here and 0 as bonus.
    w.earnedPayable = r.real("earned_payable", w.earned);
    w.earnedBonus = r.real("earned_bonus", 0);
    w.payoutMinimumUsd = r.integer("payout_minimum_usd", 300);
    return w;
}

GiftReceived GiftReceived::fromJson(const Json& object) {
    const DiscoverReader r(object);
    GiftReceived g;
    g.fromVarnok = r.flag("from_varnok");
    g.gift = r.text("gift");
    g.earned = r.real("earned", 0);
    g.from = r.optText("from");
    // Their types are checked; the values are not kept.
    r.optInteger("coins");
    if (const Json* at = memberOf(object, "at"); at && !at->is_string())
        throw JsonFormatError("at");
    return g;
}

VerificationStatus VerificationStatus::fromJson(const Json& object) {
    const DiscoverReader r(object);
    VerificationStatus v;
    v.status = r.text("status", QStringLiteral("none"));
    // An empty reason is dropped, so a reason that is set always has text.
    if (auto reason = r.optText("reason"); reason && !reason->isEmpty())
        v.reason = reason;
    v.badge = r.flag("badge");
    v.canApply = r.flag("can_apply");
    v.checksOn = r.flag("checks_on");
    return v;
}

// Never throws: a null pointer, a number and an unknown text end alike, and wire then writes
// "everyone" for them.
ShelfVisibility ShelfVisibilities::parse(const Json* value) {
    if (value && value->is_string()) {
        const std::string& v = value->get_ref<const std::string&>();
        if (v == "followers")
            return ShelfVisibility::followers;
        if (v == "only_me")
            return ShelfVisibility::onlyMe;
    }
    return ShelfVisibility::everyone;
}

QString ShelfVisibilities::wire(ShelfVisibility v) {
    switch (v) {
    case ShelfVisibility::followers:
        return QStringLiteral("followers");
    case ShelfVisibility::onlyMe:
        return QStringLiteral("only_me");
    case ShelfVisibility::everyone:
        break;
    }
    return QStringLiteral("everyone");
}

Shelf Shelf::fromJson(const Json& object) {
    const DiscoverReader r(object);
    Shelf s;
    // Without the member reelIds stays unset, which differs from an empty list.
    if (const Json* ids = memberOf(object, "reel_ids")) {
        if (!ids->is_array())
            throw JsonFormatError("reel_ids");
        s.reelIds = r.strictTexts("reel_ids");
    }
    s.id = r.text("id");
    s.title = r.text("title");
    s.visibility = ShelfVisibilities::parse(memberOf(object, "visibility"));
    s.reels = reelsFrom(object, "reels");
    // Needs the reels parsed first: with three of them and no "count", the count is 3.
    s.count = r.integer("count", s.reels.size());
    return s;
}
