#pragma once

#include "api/api_error.h"
#include "discover/comment_records.h"
#include "discover/live_records.h"
#include "discover/notice_records.h"
#include "discover/profile_records.h"
#include "discover/reel_records.h"
#include "discover/webvtt.h"
// Its default arguments need the complete JSON type.
#include "platform/json.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiPath;
class HttpExchange;

// How long each kind of request may take, from sending to the last byte of the answer.
struct DiscoverTimeouts {
    std::chrono::milliseconds json{20000};
    std::chrono::milliseconds bytes{60000};
    std::chrono::milliseconds video{600000};
    std::chrono::milliseconds text{20000};
};

// A refusal of the Discover service, with the rule codes its answer named. Concurrent requests
// each keep their own rules here, whatever lastRules() holds by then.
class DiscoverError : public ApiError {
public:
    DiscoverError(int status, QString error, std::optional<std::chrono::seconds> wait,
                  QStringList rules)
        : ApiError(status, std::move(error), wait)
        , rules_(std::move(rules)) {}
    const QStringList& rules() const { return rules_; }

private:
    QStringList rules_;
};

// The answer of a plain text request: never a failure for its status.
struct TextReply {
    QString body;   // UTF-8, malformed sequences replaced
    QByteArray raw; // as received
    int status = 0;
};

enum class FeedTab { following, forYou };

struct CaptionsReply {
    CaptionsState state = CaptionsState::none;
    QString vtt; // empty unless ready
};

struct FeedQuery {
    int64_t offset = 0;
    std::optional<FeedTab> tab;
    std::optional<QString> adsLang; // only with the for-you tab
};

// When a scheduled reel goes public: a UTC time and the creator's IANA zone.
struct ReelSchedule {
    QString publishAt;
    QString timeZone;
};

struct PublishVideo {
    QString audience;
    QString caption;
    QString category;
    bool commentsOff = false;
    QByteArray cover;
    int64_t durationMs = 0;
    int64_t expiresInH = 0;
    bool likesOff = false;
    std::function<void(int)> onStep;
    QList<ReelOverlay> overlays;
    std::optional<ReelSchedule> schedule;
    QByteArray video;
};

struct PublishPhotos {
    QString audience;
    QString caption;
    QString category;
    bool commentsOff = false;
    QByteArray cover;
    int64_t expiresInH = 0;
    bool likesOff = false;
    std::function<void(int)> onStep;
    QList<QByteArray> photos;
    std::optional<ReelSchedule> schedule;
};

struct ProfileFields {
    QString bio;
    QString displayName;
    QString handle;
};

struct CreatorSettings {
    std::optional<bool> allowDownload;
    std::optional<QString> comments;
};

// The Discover client of one account, speaking as the account's main profile or as one of its
// other public profiles. Every failure is an ApiError (a DiscoverError for refusals); an answer
// of the wrong shape is a JsonFormatError.
class DiscoverApi : public QObject {
    Q_OBJECT
public:
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    using CountryLookup = std::function<QCoro::Task<std::optional<QString>>()>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The base is the media server's address and "/discover"; client, when given, is shared with
    // the clients made by forProfile and must have been made for the same base.
    DiscoverApi(QString base, TokenSource tokens, std::shared_ptr<HttpExchange> client = {},
                DiscoverTimeouts timeouts = {}, QObject* parent = nullptr);
    ~DiscoverApi() override;

    QString baseAddress() const { return base_; }

    // Set by the owner after construction.
    CountryLookup countryLookup;
    std::function<void(std::optional<QString>)> onProfileChanged;

    // The acting profile; nothing for the main profile.
    std::optional<QString> profileId() const { return acting_; }
    std::optional<QString> mainProfileId() const { return mainProfileId_; }
    std::optional<QString> actingHandle() const { return actingHandle_; }
    QStringList lastRules() const { return lastRules_; }

    void setProfile(std::optional<QString> id);
    QCoro::Task<void> actAs(QString id);
    void restoreProfile(std::optional<QString> id);
    std::unique_ptr<DiscoverApi> forProfile(std::optional<QString> id) const;

    // The address of a path that may carry a query after "?".
    QUrl urlFor(const QString& path) const;

    QCoro::Task<Json> creatorJson(QByteArray method, ApiPath path, std::optional<Json> body);
    QCoro::Task<TextReply> text(ApiPath path);
    static QString errorCode(const QByteArray& body);
    // "&ads=1", the country when known, and "&lang=" with the language or "en".
    QCoro::Task<QString> adsQuery(QString language);

    // Reels.
    QCoro::Task<FeedPage> feed(FeedQuery query = {});
    QCoro::Task<SearchResult> search(QString query, QString language);
    QCoro::Task<Reel> reel(QString id);
    QCoro::Task<int64_t> like(QString id, bool on);
    QCoro::Task<int64_t> save(QString id, bool on);
    QCoro::Task<int64_t> repost(QString id, bool on);
    QCoro::Task<QString> share(QString id, bool toChat);
    QCoro::Task<QUrl> download(QString id);
    QCoro::Task<void> report(QString id, QString reason);
    QCoro::Task<void> notInterested(QString id);
    QCoro::Task<FeedPage> liked();
    QCoro::Task<FeedPage> saved();
    QCoro::Task<QList<Reel>> reposts(QString handle);
    // A plain view without a report, else a watch report.
    QCoro::Task<void> view(QString id, std::optional<Json> report = {});

    // Own reels.
    QCoro::Task<QList<MyReel>> myReels();
    QCoro::Task<void> deleteReel(QString id);
    QCoro::Task<ReelChoices> setReelChoices(QString id, ReelChoices choices);
    QCoro::Task<void> setOnlyMe(QString id, bool on);
    QCoro::Task<void> pin(QString id, bool on);
    QCoro::Task<void> appeal(QString id, QString text);

    // Publishing: the reel's id once it is submitted.
    QCoro::Task<QString> publish(PublishVideo reel);
    QCoro::Task<QString> publishPhotos(PublishPhotos reel);
    static Json reachJson(const QString& audience, int64_t expiresInH,
                          const QList<ReelOverlay>& overlays = {});

    // Account and profiles.
    QCoro::Task<DiscoverMe> me();
    QCoro::Task<MyProfiles> myProfiles();
    QCoro::Task<ProfilePage> profile(QString handle);
    QCoro::Task<void> saveProfile(ProfileFields fields);
    QCoro::Task<void> savePhoto(QByteArray jpeg);
    QCoro::Task<QString> addProfile(QString displayName, QString handle);
    QCoro::Task<void> setSearchable(bool on);
    QCoro::Task<void> setPrivate(bool on);
    QCoro::Task<void> setCreatorSettings(CreatorSettings settings);
    // No from: the hours are cleared.
    QCoro::Task<std::optional<CallHours>> setCallHours(std::optional<int64_t> from, int64_t to,
                                                       int64_t utcOffset);
    // True when a follow request is pending instead of a follow.
    QCoro::Task<bool> follow(QString handle, bool on, std::optional<QString> fromReel = {});
    QCoro::Task<FollowList> followList(QString handle, bool followers);
    QCoro::Task<QList<FollowRequest>> followRequests();
    QCoro::Task<void> answerRequest(QString id, bool approve);
    QCoro::Task<void> block(QString handle);
    QCoro::Task<ProfileViews> profileViews();
    QCoro::Task<ProfileViews> setProfileViews(bool on);

    // Comments and rules.
    QCoro::Task<CommentsPage> comments(QString reelId);
    QCoro::Task<QList<ReelComment>> heldComments(QString reelId);
    // A refusal for a broken rule is CommentRefused.
    QCoro::Task<ReelComment> addComment(QString reelId, QString text,
                                        std::optional<QString> replyTo = {});
    QCoro::Task<void> approveComment(QString id);
    QCoro::Task<void> reportComment(QString id, QString reason);
    QCoro::Task<void> deleteComment(QString id);
    QCoro::Task<QStringList> commentFilter();
    QCoro::Task<QStringList> setCommentFilter(QStringList words);
    QCoro::Task<RulesAnswer> rules(QString language);

    // Notices of the acting profile.
    QCoro::Task<NoticesPage> notifications(std::optional<int64_t> before = {});
    QCoro::Task<void> seenNotifications(int64_t upTo);
    QCoro::Task<QStringList> notificationSettings();
    QCoro::Task<QStringList> setNotificationsOff(QStringList kinds);

    // Captions of a reel.
    QCoro::Task<CaptionsReply> captions(QString reelId);
    QCoro::Task<void> putCaptions(QString reelId, QString vtt);

    // Live streams and announced lives.
    QCoro::Task<QList<LiveStream>> liveNow();
    QCoro::Task<LiveStatus> liveStatus();
    QCoro::Task<QString> applyLive(QString note);
    QCoro::Task<LiveStream> startLive(QString title);
    QCoro::Task<LiveStream> joinLive(QString id);
    QCoro::Task<int64_t> heartLive(QString id);
    QCoro::Task<void> endLive(QString id);
    // True when the report ended the stream.
    QCoro::Task<bool> reportLive(QString id, QString reason);
    QCoro::Task<QList<ScheduledLive>> scheduledOf(QString handle);
    QCoro::Task<ScheduledLive> scheduleLive(QString title, Time startsAt);
    QCoro::Task<ScheduledLive> remindLive(QString id, bool on);
    QCoro::Task<void> unscheduleLive(QString id);

    // Wallet, gifts and verification.
    QCoro::Task<WalletInfo> wallet();
    QCoro::Task<QList<GiftReceived>> giftsReceived();
    // Coins left. A wallet that cannot pay is NotEnoughCoins.
    QCoro::Task<int64_t> sendGift(QString gift, std::optional<QString> liveId = {},
                                  std::optional<QString> reelId = {});
    QCoro::Task<VerificationStatus> verification();
    QCoro::Task<QUrl> applyVerification(QString kind, std::optional<QString> orgNumber);

    // Shelves of the acting profile, and another profile's.
    QCoro::Task<QList<Shelf>> myShelves();
    QCoro::Task<QList<Shelf>> shelvesOf(QString handle);
    QCoro::Task<QString> addShelf(QString title, ShelfVisibility visibility);
    QCoro::Task<void> editShelf(QString id, QString title, ShelfVisibility visibility);
    QCoro::Task<void> deleteShelf(QString id);
    QCoro::Task<void> orderShelves(QStringList ids);
    QCoro::Task<void> setShelfReels(QString id, QStringList reelIds);

signals:
    // Every change of profileId().
    void actingProfileChanged();

private:
    QCoro::Task<Headers> headers(std::optional<QByteArray> contentType,
                                 std::optional<QString> profile);
    QCoro::Task<Json> sendAs(QByteArray method, ApiPath path, Headers headers,
                             std::optional<QByteArray> body, std::chrono::milliseconds timeout);
    QCoro::Task<Json> send(QByteArray method, ApiPath path, std::optional<QByteArray> contentType,
                           std::optional<QByteArray> body, std::chrono::milliseconds timeout);
    QCoro::Task<Json> json(QByteArray method, ApiPath path, std::optional<Json> body = {});
    QCoro::Task<void> bytes(ApiPath path, QByteArray data, QByteArray contentType,
                            std::chrono::milliseconds timeout);
    // The last two steps of publishing: the cover, then the reel into review.
    QCoro::Task<void> coverAndSubmit(QString id, QByteArray cover, std::function<void(int)> onStep);
    struct AdsParts {
        std::optional<QString> country;
        QString language;
    };
    QCoro::Task<AdsParts> adsParts(QString language);
    void changeActing(std::optional<QString> id);

    QString base_;
    TokenSource tokens_;
    std::shared_ptr<HttpExchange> client_;
    DiscoverTimeouts timeouts_;
    QStringList lastRules_;
    // False once this client is gone: a request still out then ends without touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<QString> country_;
    std::optional<QString> acting_;
    bool explicitChoice_ = false;
    std::optional<QString> mainProfileId_;
    std::optional<QString> actingHandle_;
};
