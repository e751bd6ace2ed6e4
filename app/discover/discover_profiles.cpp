/*
 * Covers the user's own profiles and settings, other people's profiles, follows, blocks and
 * profile views. Requests take the usual path of route, optional body, json() and a typed read,
 * with the photo going through bytes(). Two calls also leave something behind in the object: me()
 * refreshes actingHandle_ and myProfiles() refreshes mainProfileId_. Since these are written after
 * an await, other calls may have changed the object in the meantime, which me() checks for.
 */
#include "api/api_path.h"
#include "discover/discover_api.h"
#include "discover/discover_read.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

QCoro::Task<DiscoverMe> DiscoverApi::me() {
    // A copy, not a reference: acting_ can change while the request is out, and the comparison
    // below needs the value from before it.
    const std::optional<QString> asked = acting_;
    auto asking = json("GET", ApiPath("/v1/me"));
    const Json answer = co_await std::move(asking);
    DiscoverMe me = DiscoverMe::fromJson(answer);
    // A switch while the answer travelled makes it another profile's handle.
    if (acting_ == asked) {
        const Json* profile = DiscoverReader(answer).objectWhenPresent("profile");
        // An answer without a profile object clears the handle, so a stale one does not linger. A
        // handle that is present but not a string throws.
        actingHandle_ = profile ? DiscoverReader(*profile).optText("handle") : std::nullopt;
    }
    co_return me;
}

// Lists the user's profiles and remembers the first one's id as the main profile, so the order of
// the server's list matters.
QCoro::Task<MyProfiles> DiscoverApi::myProfiles() {
    auto asking = json("GET", ApiPath("/v1/me/profiles"));
    const Json answer = co_await std::move(asking);
    const DiscoverReader r(answer);
    MyProfiles out;
    for (const Json* item : r.objects("profiles"))
        out.profiles << ReelsProfile::fromJson(*item);
    // Falls back to 3 when the limit is missing or null, and accepts a fractional number such as
    // 5.0 as 5.
    out.max = r.numberAsInteger("max", 3);
    // first() needs a non-empty list. On an empty one the id remembered earlier is kept.
    if (!out.profiles.isEmpty())
        mainProfileId_ = out.profiles.first().id;
    co_return out;
}

QCoro::Task<ProfilePage> DiscoverApi::profile(QString handle) {
    auto asking = json("GET", ApiPath("/v1/profiles").id(handle));
    const Json answer = co_await std::move(asking);
    co_return ProfilePage::fromJson(answer);
}

// Sends all three fields every time, so a caller changing the bio must fill in the current handle
// and display name as well.
QCoro::Task<void> DiscoverApi::saveProfile(ProfileFields fields) {
    Json body = Json::object();
    body["handle"] = fields.handle;
    body["display_name"] = fields.displayName;
    body["bio"] = fields.bio;
    auto asking = json("PUT", ApiPath("/v1/me/profile"), body);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::savePhoto(QByteArray jpeg) {
    auto sending = bytes(ApiPath("/v1/me/photo"), std::move(jpeg), "image/jpeg", timeouts_.bytes);
    co_await std::move(sending);
}

QCoro::Task<QString> DiscoverApi::addProfile(QString displayName, QString handle) {
    Json body = Json::object();
    body["handle"] = handle;
    body["display_name"] = displayName;
    auto asking = json("POST", ApiPath("/v1/me/profiles"), body);
    const Json answer = co_await std::move(asking);
    co_return requireString(answer, "id");
}

QCoro::Task<void> DiscoverApi::setSearchable(bool on) {
    Json body = Json::object();
    body["searchable"] = on;
    auto asking = json("PUT", ApiPath("/v1/me/settings"), body);
    co_await std::move(asking);
}

// Uses the same settings route as setSearchable() and setCreatorSettings(); each of them sends
// just its own keys.
QCoro::Task<void> DiscoverApi::setPrivate(bool on) {
    Json body = Json::object();
    body["private"] = on;
    auto asking = json("PUT", ApiPath("/v1/me/settings"), body);
    co_await std::move(asking);
}

// An unset option is left out of the body, which differs from sending false. With both unset an
// empty object still goes out.
QCoro::Task<void> DiscoverApi::setCreatorSettings(CreatorSettings settings) {
    Json body = Json::object();
    if (settings.comments)
        body["comments"] = *settings.comments;
    if (settings.allowDownload)
        body["allow_download"] = *settings.allowDownload;
    auto asking = json("PUT", ApiPath("/v1/me/settings"), body);
    co_await std::move(asking);
}

// An empty from means switching the hours off, and then to and utcOffset are ignored. A from of 0
// is a real value and is sent, since the test is on the optional and not on the number.
QCoro::Task<std::optional<CallHours>> DiscoverApi::setCallHours(std::optional<int64_t> from,
                                                                int64_t to, int64_t utcOffset) {
    Json body = Json::object();
    if (!from) {
        body["off"] = true;
    } else {
        body["from"] = *from;
        body["to"] = to;
        body["utc_offset"] = utcOffset;
    }
    auto asking = json("PUT", ApiPath("/v1/me/call-hours"), body);
    const Json answer = co_await std::move(asking);
    const auto it = answer.find("call_hours");
    // parse() gets a null pointer when the key is missing, but a pointer to a JSON null when the
    // server sent one, so it has to handle both.
    co_return CallHours::parse(it == answer.end() ? nullptr : &*it);
}

// Follows with POST and unfollows with DELETE. The result is true when the answer says
// "requested": true, and false when the key is missing or not a boolean.
QCoro::Task<bool> DiscoverApi::follow(QString handle, bool on, std::optional<QString> fromReel) {
    // Stays empty unless this is a follow that came from a reel, so an unfollow has no body even
    // if fromReel is given.
    std::optional<Json> body;
    if (on && fromReel) {
        body = Json::object();
        (*body)["from_reel"] = *fromReel;
    }
    auto asking =
        json(on ? "POST" : "DELETE", ApiPath("/v1/profiles").id(handle).lit("follow"), body);
    const Json answer = co_await std::move(asking);
    co_return DiscoverReader(answer).trueOnly("requested");
}

// The flag picks which of two lists is fetched. Callers should look at locked before treating an
// empty list of people as "nobody".
QCoro::Task<FollowList> DiscoverApi::followList(QString handle, bool followers) {
    ApiPath path("/v1/profiles");
    path.id(handle).lit(followers ? "followers" : "following");
    auto asking = json("GET", path);
    const Json answer = co_await std::move(asking);
    const DiscoverReader r(answer);
    FollowList out;
    out.locked = r.flag("locked");
    for (const Json* item : r.objects("people"))
        out.people << FollowEntry::fromJson(*item);
    co_return out;
}

QCoro::Task<QList<FollowRequest>> DiscoverApi::followRequests() {
    auto asking = json("GET", ApiPath("/v1/me/follow-requests"));
    const Json answer = co_await std::move(asking);
    QList<FollowRequest> out;
    for (const Json* item : DiscoverReader(answer).objects("requests"))
        out << FollowRequest::fromJson(*item);
    co_return out;
}

QCoro::Task<void> DiscoverApi::answerRequest(QString id, bool approve) {
    ApiPath path("/v1/me/follow-requests");
    path.id(id).lit(approve ? "approve" : "decline");
    auto asking = json("POST", path);
    co_await std::move(asking);
}

QCoro::Task<void> DiscoverApi::block(QString handle) {
    auto asking = json("POST", ApiPath("/v1/profiles").id(handle).lit("block"));
    co_await std::move(asking);
}

QCoro::Task<ProfileViews> DiscoverApi::profileViews() {
    auto asking = json("GET", ApiPath("/v1/me/profile-views"));
    const Json answer = co_await std::move(asking);
    co_return ProfileViews::fromJson(answer);
}

QCoro::Task<ProfileViews> DiscoverApi::setProfileViews(bool on) {
    Json body = Json::object();
    body["on"] = on;
    auto asking = json("PUT", ApiPath("/v1/me/profile-views"), body);
    const Json answer = co_await std::move(asking);
    co_return ProfileViews::fromJson(answer);
}
