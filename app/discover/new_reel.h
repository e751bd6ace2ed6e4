#pragma once

#include "discover/post_photos.h"
#include "discover/reel_draft.h"
#include "discover/reel_records.h"
#include "media/video_tools.h"
#include "platform/time.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class ActingAsLine;
class AppNavigator;
class Clock;
class DiscoverApi;
class DiscoverL10n;
class QQuickItem;
class SnackMessenger;
class Timers;

namespace creator {
class ScheduleTile;
}

// What the new-reel form is opened with. Without a video the creator chooses one (or photos)
// on the form; with one, it is the clip editor's composed video and its draft.
struct NewReelInputs {
    DiscoverApi* client = nullptr;
    // Held by a publish that outlives the form; may be empty when the caller keeps the client.
    std::shared_ptr<DiscoverApi> keepClient;
    DeviceVideoTools* tools = nullptr;
    std::optional<PreparedVideo> video;
    DraftPtr draft;
    // None: the store of the page's slot, taken once the page is attached.
    std::shared_ptr<DraftStore> store;
    AppNavigator* navigator = nullptr;
    SnackMessenger* snacks = nullptr;
    const Clock* clock = nullptr;
    Timers* timers = nullptr;
};

// The last step of making a reel: the content (one video or up to ten photos), its caption,
// category, audience, expiry, switches, texts, cover and publishing time, and Publish.
class NewReelScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString saveDraftText READ saveDraftText CONSTANT)
    Q_PROPERTY(bool saveDraftShown READ saveDraftShown NOTIFY changed)
    Q_PROPERTY(QString coverSource READ coverSource NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(QString preparingText READ preparingText CONSTANT)
    Q_PROPERTY(QString pickVideoText READ pickVideoText CONSTANT)
    // The photo chip's number; 0 hides the chip (a single photo or none).
    Q_PROPERTY(int photoChip READ photoChip NOTIFY changed)
    Q_PROPERTY(bool videoButtonsShown READ hasVideo NOTIFY changed)
    Q_PROPERTY(QString chooseCoverText READ chooseCoverText CONSTANT)
    Q_PROPERTY(QString textsText READ textsText NOTIFY changed)
    Q_PROPERTY(bool photosShown READ photosShown CONSTANT)
    Q_PROPERTY(QString pickPhotosText READ pickPhotosText CONSTANT)
    Q_PROPERTY(QString captionLabel READ captionLabel CONSTANT)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(int captionMax READ captionMax CONSTANT)
    Q_PROPERTY(QString captionCounter READ captionCounter NOTIFY changed)
    Q_PROPERTY(QString categoryText READ categoryText CONSTANT)
    // The twelve labels in order, and the chosen one's index.
    Q_PROPERTY(QStringList categoryLabels READ categoryLabels CONSTANT)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY changed)
    Q_PROPERTY(QString audienceTitle READ audienceTitle CONSTANT)
    Q_PROPERTY(QString everyoneText READ everyoneText CONSTANT)
    Q_PROPERTY(QString everyoneHint READ everyoneHint CONSTANT)
    Q_PROPERTY(QString contactsText READ contactsText CONSTANT)
    Q_PROPERTY(QString audience READ audience NOTIFY changed)
    Q_PROPERTY(bool contactsWarningShown READ contactsWarningShown NOTIFY changed)
    Q_PROPERTY(QString contactsWarning READ contactsWarning CONSTANT)
    Q_PROPERTY(QString expiresTitle READ expiresTitle CONSTANT)
    Q_PROPERTY(QStringList expiryLabels READ expiryLabels CONSTANT)
    Q_PROPERTY(int expiryIndex READ expiryIndex NOTIFY changed)
    Q_PROPERTY(QString allowCommentsText READ allowCommentsText CONSTANT)
    Q_PROPERTY(bool comments READ comments NOTIFY changed)
    Q_PROPERTY(QString allowLikesText READ allowLikesText CONSTANT)
    Q_PROPERTY(bool likes READ likes NOTIFY changed)
    Q_PROPERTY(QString choicesHint READ choicesHint CONSTANT)
    Q_PROPERTY(QObject* schedule READ scheduleObject CONSTANT)
    Q_PROPERTY(bool publicNoticeShown READ publicNoticeShown NOTIFY changed)
    Q_PROPERTY(QString publicNotice READ publicNotice CONSTANT)
    Q_PROPERTY(QString readRulesText READ readRulesText CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString uploadingText READ uploadingText CONSTANT)
    // "Posted as @handle" while the client acts as a public profile; nothing otherwise.
    Q_PROPERTY(QObject* actingAs READ actingAsObject CONSTANT)
    Q_PROPERTY(QString publishText READ publishText CONSTANT)
    Q_PROPERTY(bool publishEnabled READ publishEnabled NOTIFY changed)

public:
    static constexpr qsizetype kMaxCaption = 300;
    static constexpr int kPublishSteps = 4;
    static const std::array<int64_t, 3> kExpiries;

    // The platform pickers: every file chosen, in the picker's order; empty when cancelled.
    using Picker = std::function<QCoro::Task<QList<QUrl>>()>;
    static Picker& pickVideo();
    static Picker& pickPhotos();

    NewReelScreen(NewReelInputs inputs, const DiscoverL10n& texts, QObject* parent = nullptr);
    ~NewReelScreen() override;

    // The page is shown: the slot's store when none was given, then the restored cover.
    Q_INVOKABLE void attach(QQuickItem* item);
    Q_INVOKABLE void start();
    Q_INVOKABLE void tapCover();
    Q_INVOKABLE void choose();
    Q_INVOKABLE void choosePhotos();
    Q_INVOKABLE void editTexts();
    Q_INVOKABLE void pickCover();
    Q_INVOKABLE void saveDraft();
    Q_INVOKABLE void publish();
    Q_INVOKABLE void readRules();
    // Cut at kMaxCaption units, never inside a surrogate pair.
    Q_INVOKABLE void setCaption(const QString& text);
    // An index outside the list keeps the old category.
    Q_INVOKABLE void setCategory(int index);
    // Empty and unknown words, and any change while busy, are dropped.
    Q_INVOKABLE void setAudience(const QString& word);
    // An index outside the list sets 0 hours.
    Q_INVOKABLE void setExpiry(int index);
    Q_INVOKABLE void setComments(bool on);
    Q_INVOKABLE void setLikes(bool on);
    // The page went by any means: late answers change nothing on it.
    Q_INVOKABLE void close();

    QCoro::Task<void> startTask();
    QCoro::Task<void> chooseTask();
    QCoro::Task<void> choosePhotosTask();
    QCoro::Task<void> editTextsTask();
    QCoro::Task<void> pickCoverTask();
    QCoro::Task<void> saveDraftTask();
    // Ends once the form's part of the publish is over; the server steps may go on after a
    // close.
    QCoro::Task<void> publishTask();

    // The given draft written over, or a new one, holding the form as typed.
    DraftPtr asDraft();

    const std::optional<PreparedVideo>& video() const { return video_; }
    const std::optional<PreparedPhotos>& photos() const { return photos_; }
    const QList<ReelOverlay>& overlays() const { return overlays_; }
    const std::shared_ptr<ClipList>& clips() const { return clips_; }
    std::optional<int64_t> coverMs() const { return coverMs_; }
    const std::optional<QByteArray>& coverPicture() const { return coverPicture_; }
    std::optional<int> step() const { return step_; }
    std::optional<Time> publishAt() const { return publishAt_; }
    void setPublishAt(std::optional<Time> at);
    const QString& category() const { return category_; }
    int64_t expiresInH() const { return expiresInH_; }
    // True once published; read after the page closed.
    bool result() const { return result_; }
    bool isClosed() const { return closed_; }
    creator::ScheduleTile& scheduleTile() const { return *schedule_; }
    // The cover shown: the chosen picture, else the video's, else the photo post's.
    std::optional<QByteArray> shownCover() const;

    QString title() const;
    QString backText() const;
    bool busy() const { return preparing_ || step_.has_value(); }
    QString saveDraftText() const;
    bool saveDraftShown() const { return hasVideo() && !clips_->isEmpty(); }
    QString coverSource() const;
    bool preparing() const { return preparing_; }
    QString preparingText() const;
    QString pickVideoText() const;
    int photoChip() const;
    bool hasVideo() const { return video_.has_value(); }
    QString chooseCoverText() const;
    QString textsText() const;
    bool photosShown() const { return !composed_; }
    QString pickPhotosText() const;
    QString captionLabel() const;
    QString caption() const { return caption_; }
    int captionMax() const { return int(kMaxCaption); }
    QString captionCounter() const;
    QString categoryText() const;
    QStringList categoryLabels() const;
    int categoryIndex() const;
    QString audienceTitle() const;
    QString everyoneText() const;
    QString everyoneHint() const;
    QString contactsText() const;
    QString audience() const { return audience_; }
    bool contactsWarningShown() const { return audience_ == QLatin1String("contacts"); }
    QString contactsWarning() const;
    QString expiresTitle() const;
    QStringList expiryLabels() const;
    int expiryIndex() const;
    QString allowCommentsText() const;
    bool comments() const { return comments_; }
    QString allowLikesText() const;
    bool likes() const { return likes_; }
    QString choicesHint() const;
    QObject* scheduleObject() const;
    bool publicNoticeShown() const { return audience_ == QLatin1String("everyone"); }
    QString publicNotice() const;
    QString readRulesText() const;
    QString errorText() const { return error_; }
    bool progressShown() const { return step_.has_value(); }
    double progress() const { return step_ ? (*step_ + 1) / double(kPublishSteps) : 0.0; }
    QString uploadingText() const;
    ActingAsLine& actingAs() const { return *acting_; }
    QObject* actingAsObject() const;
    QString publishText() const;
    bool publishEnabled() const { return (hasVideo() || photos_.has_value()) && !busy(); }

    // Called by the publish while the form is still there.
    void publishStepped(int step);
    void publishFailed(const QString& text);
    void published();

signals:
    void changed();
    // Publishing is over; the page closes with the result.
    void finished(bool published);

private:
    ActingAsLine* acting_ = nullptr; // a child
    bool alive() const { return !closed_; }
    void say(const QString& text) const;
    std::shared_ptr<DraftStore> store();
    void busyChanged();
    // New content: its own clips, and no texts or chosen cover of the old one.
    void forgetEdits(std::shared_ptr<ClipList> clips);

    NewReelInputs inputs_;
    const DiscoverL10n& texts_;
    bool composed_;
    std::optional<PreparedVideo> video_;
    std::optional<PreparedPhotos> photos_;
    std::shared_ptr<ClipList> clips_;
    QString caption_;
    QString category_;
    QString audience_;
    int64_t expiresInH_;
    bool comments_;
    bool likes_;
    QList<ReelOverlay> overlays_;
    std::optional<int64_t> coverMs_;
    std::optional<QByteArray> coverPicture_;
    bool preparing_ = false;
    std::optional<int> step_;
    QString error_;
    std::optional<Time> publishAt_;
    std::shared_ptr<DraftStore> store_;
    QPointer<QQuickItem> item_;
    creator::ScheduleTile* schedule_;
    bool started_ = false;
    bool closed_ = false;
    bool result_ = false;
};

// Pushes the form as the page "newReel" and yields true once it published.
QCoro::Task<bool> openNewReelForm(NewReelInputs inputs, const DiscoverL10n& texts);
