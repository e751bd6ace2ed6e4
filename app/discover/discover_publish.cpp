/*
 * Publishes a reel in stages: describe it to get an id, upload its media, upload the cover, then
 * submit. publish() handles a video and publishPhotos() a set of images, and both end in
 * coverAndSubmit(). The order matters because the uploads need the id from the first answer, and
 * submitting comes last, once the media and cover have been sent. An exception at any stage ends
 * the task there, so the later stages do not run.
 */
#include "api/api_path.h"
#include "discover/discover_api.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>

// Builds the part of the description about who sees the reel and for how long, shared by both
// publishing paths.
Json DiscoverApi::reachJson(const QString& audience, int64_t expiresInH,
                            const QList<ReelOverlay>& overlays) {
    Json j = Json::object();
    j["audience"] = ReelAudience::parse(audience);
    // Accepts 0, 24 and 168 hours and turns everything else into 0, so 48 goes out as 0.
    j["expires_in_h"] = (expiresInH == 0 || expiresInH == 24 || expiresInH == 168) ? expiresInH : 0;
    // The key is left out when there are no overlays. Of a longer list the first five are sent:
    // with seven, the last two are dropped.
    if (!overlays.isEmpty()) {
        Json list = Json::array();
        for (qsizetype i = 0; i < overlays.size() && i < 5; ++i)
            list.push_back(overlays.at(i).toJson());
        j["overlays"] = std::move(list);
    }
    return j;
}

namespace {

// Copies the top-level keys over. A key present in both is overwritten by the later value, so the
// order of the calls decides which one wins.
void addAll(Json& into, const Json& from) {
    for (const auto& [key, value] : from.items())
        into[key] = value;
}

// The time and its zone go in together or not at all.
void addSchedule(Json& into, const std::optional<ReelSchedule>& schedule) {
    if (!schedule)
        return;
    into["publish_at"] = schedule->publishAt;
    into["time_zone"] = schedule->timeZone;
}

// The keys appear just when a choice is switched on; false is expressed by leaving the key out.
void addChoices(Json& into, bool commentsOff, bool likesOff) {
    if (commentsOff)
        into["comments_off"] = true;
    if (likesOff)
        into["likes_off"] = true;
}

// Calling an empty std::function throws std::bad_function_call, so a caller without progress
// reporting may pass none.
void step(const std::function<void(int)>& onStep, int n) {
    if (onStep)
        onStep(n);
}

} // namespace

// The last two stages for both kinds of reel. Step 3 is reported once the cover is up but before
// submitting, so it does not mean the reel was submitted; the end of the task does.
QCoro::Task<void> DiscoverApi::coverAndSubmit(QString id, QByteArray cover,
                                              std::function<void(int)> onStep) {
    auto sending = bytes(ApiPath("/v1/reels").id(id).lit("cover"), std::move(cover), "image/jpeg",
                         timeouts_.bytes);
    co_await std::move(sending);
    step(onStep, 3);
    auto submitting = json("POST", ApiPath("/v1/reels").id(id).lit("submit"));
    co_await std::move(submitting);
}

QCoro::Task<QString> DiscoverApi::publish(PublishVideo reel) {
    // The digest first: nothing goes out for a reel we could not describe.
    const QByteArray digest =
        QCryptographicHash::hash(reel.video, QCryptographicHash::Sha256).toBase64();
    Json description = Json::object();
    description["caption"] = reel.caption;
    description["category"] = reel.category;
    description["duration_ms"] = reel.durationMs;
    // Size and digest must be taken before the upload below, which moves the video bytes out of
    // reel.
    description["size"] = static_cast<int64_t>(reel.video.size());
    // The 32 bytes of a SHA-256 digest become 44 characters of Base64, plain ASCII that fits a
    // JSON string.
    description["sha256"] = digest.toStdString();
    addChoices(description, reel.commentsOff, reel.likesOff);
    addAll(description, reachJson(reel.audience, reel.expiresInH, reel.overlays));
    addSchedule(description, reel.schedule);

    auto creating = json("POST", ApiPath("/v1/reels"), description);
    const Json created = co_await std::move(creating);
    const QString id = requireString(created, "id");
    step(reel.onStep, 1);
    auto video = bytes(ApiPath("/v1/reels").id(id).lit("video"), std::move(reel.video), "video/mp4",
                       timeouts_.video);
    co_await std::move(video);
    step(reel.onStep, 2);
    // The callback is copied into the call, and the id is kept for the return value.
    auto finishing = coverAndSubmit(id, reel.cover, reel.onStep);
    co_await std::move(finishing);
    co_return id;
}

// Works like publish(), but announces the number of photos instead of a size and digest, and
// passes no overlays.
QCoro::Task<QString> DiscoverApi::publishPhotos(PublishPhotos reel) {
    Json description = Json::object();
    description["kind"] = "photos";
    description["photos"] = static_cast<int64_t>(reel.photos.size());
    description["caption"] = reel.caption;
    description["category"] = reel.category;
    addChoices(description, reel.commentsOff, reel.likesOff);
    addAll(description, reachJson(reel.audience, reel.expiresInH));
    addSchedule(description, reel.schedule);

    auto creating = json("POST", ApiPath("/v1/reels"), description);
    const Json created = co_await std::move(creating);
    const QString id = requireString(created, "id");
    step(reel.onStep, 1);
    // Photos go up one after another under their zero-based position: three photos use 0, 1 and 2.
    // Their order in the list is thus their order in the reel, and step 2 is reported once, after
    // the last.
    for (qsizetype i = 0; i < reel.photos.size(); ++i) {
        auto photo = bytes(ApiPath("/v1/reels").id(id).lit("photos").id(QString::number(i)),
                           reel.photos.at(i), "image/jpeg", timeouts_.bytes);
        co_await std::move(photo);
    }
    step(reel.onStep, 2);
    auto finishing = coverAndSubmit(id, reel.cover, reel.onStep);
    co_await std::move(finishing);
    co_return id;
}
