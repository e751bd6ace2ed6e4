/*
 * Reads Discover JSON into plain records and writes overlays back to JSON. Most fields go through
 * DiscoverReader, while fields with a fixed set of choices are compared here and fall back to a
 * default. The larger records are built from the smaller ones, and feed pages and search results
 * both get their reels through reelsFrom(). Nothing here catches exceptions, so one thrown for a
 * single reel fails the whole page or result.
 */
#include "discover/reel_records.h"

#include "discover/discover_read.h"
#include "platform/json.h"

#include <QString>
#include <algorithm>
#include <cmath>

PublicProfile PublicProfile::fromJson(const Json& object) {
    const DiscoverReader r(object);
    PublicProfile p;
    p.handle = r.text("handle");
    p.displayName = r.text("display_name");
    p.bio = r.text("bio");
    p.photoUrl = r.optText("photo_url");
    p.verified = r.flag("verified");
    return p;
}

// Everything but the exact string "contacts" reads as "everyone", including a null pointer and
// values of another type, so callers meet only these two values.
QString ReelAudience::parse(const Json* value) {
    if (value && value->is_string() && value->get_ref<const std::string&>() == "contacts")
        return QStringLiteral("contacts");
    return QStringLiteral("everyone");
}

QString ReelAudience::parse(const QString& text) {
    return text == QLatin1String("contacts") ? QStringLiteral("contacts")
                                             : QStringLiteral("everyone");
}

namespace {

double clamp01(double v) {
    // NaN has to be caught first: its comparisons are all false, so std::clamp would hand it back
    // unchanged.
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

// The named sizes become 20, 28 and 40, and a number is taken as it is, without limits. Unknown
// names, other types and a null pointer give 28.
double overlaySize(const Json* v) {
    if (v && v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        if (s == "small")
            return 20;
        if (s == "large")
            return 40;
        return 28;
    }
    if (v && v->is_number())
        return v->get<double>();
    return 28;
}

uint32_t overlayColor(const Json* v) {
    // Only the low 32 bits are kept and alpha is forced to opaque: 0x00FF6F61 becomes 0xFFFF6F61.
    if (v && (v->is_number_integer() || v->is_number_unsigned()))
        return static_cast<uint32_t>(v->get<int64_t>()) | 0xFF000000u;
    if (v && v->is_string()) {
        QString text = QString::fromStdString(v->get_ref<const std::string&>());
        if (text.startsWith(QLatin1Char('#')))
            text.remove(0, 1);
        bool ok = false;
        const qulonglong parsed = text.toULongLong(&ok, 16);
        // Any alpha in the text is replaced by full opacity: "#2EC4B6" and "802EC4B6" both give
        // 0xFF2EC4B6. Text that is not hexadecimal falls through to white.
        if (ok && !text.isEmpty())
            return (static_cast<uint32_t>(parsed) & 0xFFFFFFu) | 0xFF000000u;
    }
    return 0xFFFFFFFFu;
}

} // namespace

ReelOverlay ReelOverlay::fromJson(const Json& object) {
    const DiscoverReader r(object);
    ReelOverlay o;
    o.text = r.text("text");
    o.x = clamp01(r.real("x", 0.5));
    o.y = clamp01(r.real("y", 0.5));
    o.size = overlaySize(memberOf(object, "size"));
    o.color = overlayColor(memberOf(object, "color"));
    o.startMs = r.numberAsInteger("start_ms");
    o.endMs = r.numberAsInteger("end_ms");
    return o;
}

// Lenient by design of its checks: a null pointer or a value that is not an array gives an empty
// list, and entries that are not objects are skipped.
QList<ReelOverlay> ReelOverlay::listFrom(const Json* value) {
    QList<ReelOverlay> out;
    if (!value || !value->is_array())
        return out;
    for (const Json& item : *value)
        if (item.is_object())
            out << fromJson(item);
    return out;
}

Json ReelOverlay::toJson() const {
    // Four decimals are fine enough for placing: on a preview 380 high the rounding moves a text
    // by at most 0.019 pixels.
    const auto four = [](double v) { return std::round(clamp01(v) * 10000.0) / 10000.0; };
    Json j = Json::object();
    j["text"] = text;
    j["x"] = four(x);
    j["y"] = four(y);
    // Only three names are written, so an exact size does not survive a round trip: 30 is written
    // as "medium" and read back as 28. The limits lie between the named sizes, so 20, 28 and 40 do
    // survive.
    j["size"] = size < 24 ? "small" : size > 34 ? "large" : "medium";
    // Alpha is masked off, since overlayColor() sets it to opaque on reading: 0xFF2EC4B6 is
    // written as "#2EC4B6".
    j["color"] = QStringLiteral("#%1")
                     .arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
                     .toUpper()
                     .toStdString();
    j["start_ms"] = startMs;
    j["end_ms"] = endMs;
    return j;
}

std::optional<Ad> Ad::tryParse(const Json* value) {
    if (!value || !value->is_object())
        return std::nullopt;
    const DiscoverReader r(*value);
    // Without an id there is no ad. The result is nullopt, not an exception, so the surrounding
    // reel can still be read.
    if (!r.has("id"))
        return std::nullopt;
    // An empty string counts as absent, so users of these fields need to test only whether the
    // optional is set.
    const auto nonEmpty = [&r](const char* key) -> std::optional<QString> {
        auto text = r.optAnyText(key);
        if (text && text->isEmpty())
            return std::nullopt;
        return text;
    };
    Ad ad;
    ad.id = r.anyText("id");
    ad.advertiserId = r.anyText("advertiser_id");
    ad.advertiserName = r.anyText("advertiser_name");
    const Json* button = memberOf(*value, "button");
    // Stands unless the value is exactly "message" or "website"; unknown kinds and other types
    // therefore read as "profile".
    ad.button = QStringLiteral("profile");
    if (button && button->is_string()) {
        const std::string& b = button->get_ref<const std::string&>();
        if (b == "message" || b == "website")
            ad.button = QString::fromStdString(b);
    }
    ad.url = nonEmpty("url");
    ad.handle = nonEmpty("handle");
    ad.accountId = nonEmpty("account_id");
    const Json* media = memberOf(*value, "media");
    ad.media = media && media->is_string() && media->get_ref<const std::string&>() == "image"
                   ? QStringLiteral("image")
                   : QStringLiteral("video");
    ad.whyToken = r.anyText("why_token");
    return ad;
}

Reel Reel::fromJson(const Json& object) {
    const DiscoverReader r(object);
    Reel reel;
    reel.id = r.requiredText("id");
    reel.author = PublicProfile::fromJson(r.objectRequired("author"));
    reel.caption = r.text("caption");
    reel.category = r.text("category");
    reel.videoUrl = r.text("video_url");
    reel.coverUrl = r.optText("cover_url");
    reel.likes = r.integer("likes");
    reel.liked = r.flag("liked");
    reel.following = r.flag("following");
    reel.mine = r.flag("mine");
    reel.sensitive = r.flag("sensitive");
    reel.comments = r.optInteger("comments");
    reel.saves = r.integer("saves");
    reel.shares = r.integer("shares");
    reel.saved = r.flag("saved");
    reel.canDownload = r.flag("can_download");
    reel.reposts = r.integer("reposts");
    reel.reposted = r.flag("reposted");
    reel.pinned = r.flag("pinned");
    reel.photoUrls = r.texts("photo_urls");
    reel.commentsOff = r.flag("comments_off");
    reel.likesOff = r.flag("likes_off");
    reel.audience = ReelAudience::parse(memberOf(object, "audience"));
    reel.expiresAt = r.time("expires_at");
    const Json* overlays = memberOf(object, "overlays");
    // Checked here because listFrom() would quietly turn a value of the wrong type into an empty
    // list. A null pointer passes and does give an empty list.
    if (overlays && !overlays->is_array())
        throw JsonFormatError("overlays");
    reel.overlays = ReelOverlay::listFrom(overlays);
    const Json* captions = memberOf(object, "captions_status");
    reel.captionsReady =
        captions && captions->is_string() && captions->get_ref<const std::string&>() == "ready";
    reel.sponsored = r.trueOnly("sponsored");
    // An ad is read only for a sponsored reel. The ad can still be unset on one, when tryParse()
    // finds no object or no id.
    if (reel.sponsored)
        reel.ad = Ad::tryParse(memberOf(object, "ad"));
    return reel;
}

ReelDecision ReelDecision::fromJson(const Json& object) {
    const DiscoverReader r(object);
    ReelDecision d;
    d.status = r.text("status");
    const Json* by = memberOf(object, "decided_by");
    // Only the exact string "person" sets this; a missing or different value leaves it false.
    d.byPerson = by && by->is_string() && by->get_ref<const std::string&>() == "person";
    d.rules = r.strictTexts("rules");
    d.appealable = r.flag("appealable");
    d.appeal = r.optText("appeal");
    return d;
}

MyReel MyReel::fromJson(const Json& object) {
    const DiscoverReader r(object);
    MyReel m;
    m.id = r.requiredText("id");
    m.caption = r.text("caption");
    m.status = r.text("status", QStringLiteral("draft"));
    m.reason = r.text("reason");
    m.coverUrl = r.optText("cover_url");
    m.likes = r.integer("likes");
    m.views = r.integer("views");
    if (const Json* decision = r.objectWhenPresent("decision"))
        m.decision = ReelDecision::fromJson(*decision);
    m.onlyMe = r.flag("only_me");
    m.commentsOff = r.flag("comments_off");
    m.likesOff = r.flag("likes_off");
    m.audience = ReelAudience::parse(memberOf(object, "audience"));
    m.expiresAt = r.time("expires_at");
    return m;
}

QList<Reel> reelsFrom(const Json& object, const char* key) {
    QList<Reel> out;
    for (const Json* item : DiscoverReader(object).objects(key))
        out << Reel::fromJson(*item);
    return out;
}

FeedPage FeedPage::fromJson(const Json& object) {
    const DiscoverReader r(object);
    FeedPage page;
    page.nextOffset = r.optInteger("next_offset");
    page.reels = reelsFrom(object, "reels");
    return page;
}

SearchResult SearchResult::fromJson(const Json& object) {
    const DiscoverReader r(object);
    SearchResult s;
    for (const Json* item : r.objects("profiles"))
        s.profiles << PublicProfile::fromJson(*item);
    s.reels = reelsFrom(object, "reels");
    if (const Json* card = r.objectWhenPresent("sponsored_card")) {
        const DiscoverReader c(*card);
        // Both conditions are tested before the card is parsed as a reel, so a card that lacks one
        // is left out without an error. A card that passes must be a complete reel, or its
        // exception ends the whole search result.
        if (c.trueOnly("sponsored") && c.objectWhenPresent("ad"))
            s.sponsored = Reel::fromJson(*card);
    }
    return s;
}
