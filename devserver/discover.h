#pragma once

// Internals shared by the Discover route files.
#include "core.h"

#include <QString>
#include <optional>

namespace devsrv::discover {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Who asks: the token's account and the profile it acts as (empty for none).
struct Actor {
    QString account;
    QString profile;
    QString ageBand; // "13_15", "16_17" or "adult"
    bool under16() const { return ageBand == QLatin1String("13_15"); }
    bool under18() const { return ageBand != QLatin1String("adult"); }
};

// The actor of a request; 403 "not_your_profile" for a header naming another's profile.
Actor actorOf(Core& c, const Ctx& x);
// The same, refusing a caller without a profile with 403 "no_profile".
Actor profileActor(Core& c, const Ctx& x);

struct ReelRow {
    QString id, profile, account, kind, caption, category, audience, status, reason, decidedBy,
        rules, appeal, overlays, timeZone;
    qint64 durationMs = 0, size = 0, photos = 0, expiresInH = 0, shares = 0, createdAt = 0;
    QByteArray sha256;
    bool commentsOff = false, likesOff = false, appealable = false, onlyMe = false;
    std::optional<qint64> publishAt, pinnedAt, submittedAt, publishedAt;
    bool published() const;
    std::optional<qint64> expiresAt() const;
};

std::optional<ReelRow> loadReel(Core& c, const QString& id);
// Rule V: whether the actor may see a reel of someone else (owners see theirs anyway).
bool visible(Core& c, const Actor& a, const ReelRow& r);
// The reel when the actor may see it or owns it, else 404.
ReelRow visibleOrOwn(Core& c, const Actor& a, const QString& id);
// The actor's own reel, else 404.
ReelRow ownReel(Core& c, const Actor& a, const QString& id);
bool blockedEitherWay(Core& c, const QString& a, const QString& b);
bool follows(Core& c, const QString& follower, const QString& followee);

// The profile a handle names, else 404; a block either way looks like no profile.
QString profileIdOf(Core& c, const Actor& a, const QString& handle);
bool isPrivateProfile(Core& c, const QString& profile);
// The profile's content is withheld from this viewer: private and not followed by it.
bool profileLocked(Core& c, const Actor& a, const QString& profile);

Json card(Core& c, const QString& profileId);
Json reelJson(Core& c, const Actor& a, const ReelRow& r);
Json myReelJson(Core& c, const ReelRow& r);

// A capability address of a stored medium, good for a day.
QString mediaUrl(Core& c, const QString& mediaId);
// The same medium as a download: its answer asks the browser to save it under a file name.
QString downloadUrl(Core& c, const QString& mediaId);
std::optional<QString> mediaOf(Core& c, const QString& reelId, const char* role, int idx = 0);

// What a live or gift notice carries besides its actor and reel.
struct NoticeExtra {
    QString liveId;
    QString gift;
    qint64 coins = 0;
};

// Every notice of the service goes through here; a kind switched off makes none.
void addNotice(Core& c, const QString& profile, const char* kind, const QString& actor,
               const QString& reelId = {}, const NoticeExtra& extra = {});
// The account's main (first-made) profile, or empty.
QString mainProfileOf(Core& c, const QString& account);
// Whether a new comment waits for the owner.
bool holdsComment(Core& c, const ReelRow& reel, const QString& author, const QString& text);
// A reel, its media files and every row that names it.
void deleteReelRows(Core& c, const QString& id);
// The dev route that writes notices for tests and the demo.
void addNoticeDevRoute(Core& core);
// Whether a new comment waits because its owner holds comments for review: everyone but the
// owner and the owner's active moderators.
bool holdsForReview(Core& c, const ReelRow& reel, const QString& author);
// Called once a reel entered review; captions attach here.
void onSubmitted(Core& c, const ReelRow& reel);
// Screening reels whose review time came become approved.
void promoteDue(Core& c);
// The age band of an account.
QString ageBandOf(Core& c, const QString& account);

// JPEG magic at the start; a request body's media type, parameters aside.
bool isJpeg(const QByteArray& bytes);
bool contentTypeIs(const Ctx& x, const char* type);

// Where a stored medium lives: named by its server id, never by request text.
QString mediaPath(Core& c, const QString& mediaId);

// The sponsored reel of the first ad that fits the viewer (countries, languages, nothing hidden
// or blocked), leaving out the reels already on the page.
std::optional<Json> sponsoredReel(Core& c, const Actor& a, const QString& country,
                                  const QString& lang, const QStringList& onPage);

// Whether a reel is the medium of an ad; such a reel is never listed as an organic one.
bool carriesAd(Core& c, const QString& reelId);

void addMediaCapabilityRoute(Core& core);
void addReelRoutes(Core& core);
void addProfileRoutes(Core& core);
void addCommentRoutes(Core& core);
void addLiveRoutes(Core& core);
void addAdRoutes(Core& core);
void addCreatorRoutes(Core& core);
void addCaptionRoutes(Core& core);

// The transcript that video reels submitted from now on are captioned with; none clears it.
void setTranscript(Core& c, const QStringList& lines);
// Turns a reel's pending captions ready (or none) once their due time has come.
void makeDueCaptions(Core& c, const QString& reelId);
// The key a profile's visits are counted under among the views.
QString visitKey(const QString& profile);

} // namespace devsrv::discover
