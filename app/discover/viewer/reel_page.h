#pragma once

#include "discover/reel_text_layer.h"
#include "discover/ui/shared_reel.h"
#include "discover/webvtt.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AdsL10n;
class Clock;
class DiscoverApi;
class ReelSheetHost;
class DiscoverL10n;
class ReelWatch;
class Timers;
class VideoPlayer;
class VideoPlayerPool;
class QVideoSink;
class ViewReports;

// The one captions switch of the process: turned on for one reel, on for all; never stored.
class CaptionsSwitch final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY changed)
public:
    static CaptionsSwitch& instance();
    bool on() const { return on_; }
    void setOn(bool on);
    Q_INVOKABLE void flip() { setOn(!on_); }
signals:
    void changed();

private:
    bool on_ = false;
};

// What the pages of one viewer share: time, players, the report queue and the screens that a
// page opens but does not own.
struct ReelPageContext {
    ReelPageContext(DiscoverApi& client, const DiscoverL10n& texts, const Clock& clock,
                    Timers& timers, ViewReports& reports, QString source)
        : client(client)
        , texts(texts)
        , clock(clock)
        , timers(timers)
        , reports(reports)
        , source(std::move(source)) {}

    DiscoverApi& client;
    const DiscoverL10n& texts;
    const Clock& clock;
    Timers& timers;
    ViewReports& reports;
    QString source;
    VideoPlayerPool* pool = nullptr; // the viewer's own // the watch reports' source word
    // Taps closer than this are one double tap.
    std::chrono::milliseconds doubleTapInterval{400};
    std::function<void(const QString&)> say;
    std::function<void(const SharedReelPtr&)> openComments;
    std::function<void(const SharedReelPtr&)> openGift;
    // The saved reels and the community rules the more menu opens; each yields once closed.
    std::function<QCoro::Task<void>()> openSaved;
    std::function<QCoro::Task<void>()> openRules;
    std::function<void(const QString& handle)> openProfile;
    // Where the ad controls raise their sheets and in which catalogue they speak; without a
    // host the ad button and options do nothing.
    ReelSheetHost* sheets = nullptr;
    const AdsL10n* ads = nullptr;
    QString localeName;
};

// One entry of the action dock.
struct DockEntry {
    QString key;
    QString icon;
    QString count; // empty for none
    QString label;
    bool enabled = true;
    bool highlighted = false;
    bool mirrored = false;
    bool accent = false; // the icon in the accent colour (liked, reposted)
    friend bool operator==(const DockEntry&, const DockEntry&) = default;
};

// One page of the reels viewer: it plays the video or shows the photos while it is the active
// page, counts the plain view after 2 s on screen, feeds the watch and runs the like, follow
// and caption controls. Every decision the card and the dock show is a property here.
class ReelPage final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString reelId READ reelId CONSTANT)
    Q_PROPERTY(bool isPhotos READ isPhotos CONSTANT)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool veiled READ veiled NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool showVideo READ showVideo NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(QString coverSource READ coverSource NOTIFY changed)
    Q_PROPERTY(QStringList photoSources READ photoSources CONSTANT)
    Q_PROPERTY(int photoIndex READ photoIndex WRITE setPhotoIndex NOTIFY changed)
    Q_PROPERTY(QString photoCounter READ photoCounter NOTIFY changed)
    Q_PROPERTY(bool showCaptionsToggle READ showCaptionsToggle NOTIFY changed)
    Q_PROPERTY(bool captionsOn READ captionsOn NOTIFY changed)
    Q_PROPERTY(QString captionsTooltip READ captionsTooltip NOTIFY changed)
    Q_PROPERTY(QString captionLine READ captionLine NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(bool showFollow READ showFollow NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString categoryText READ categoryText NOTIFY changed)
    Q_PROPERTY(QVariantList dock READ dock NOTIFY changed)
    Q_PROPERTY(QString followText READ followText CONSTANT)
    Q_PROPERTY(QString veilTitle READ veilTitle CONSTANT)
    Q_PROPERTY(QString veilText READ veilText CONSTANT)
    Q_PROPERTY(QString veilShow READ veilShow CONSTANT)
    // The reel's timed texts and caption line at the player's position.
    Q_PROPERTY(QObject* textLayer READ textLayerObject CONSTANT)

public:
    ReelPage(ReelPageContext& context, SharedReelPtr reel, QObject* parent = nullptr);
    ~ReelPage() override;

    const SharedReelPtr& record() const { return reel_; }
    ReelPageContext& context() const { return ctx_; }
    const Reel& reel() const { return reel_->reel(); }
    QString reelId() const { return reel().id; }
    bool isPhotos() const { return reel().isPhotos(); }

    // The viewer's current page is active; the lifecycle follows from it.
    void setActive(bool on);
    bool active() const { return active_; }
    // Covered by another page, its tab hidden or the window away: the player pauses, the watch
    // stops and the view timer holds its time. Uncovering resumes all three.
    void setSuspended(bool on);
    bool suspended() const { return suspended_; }

    bool veiled() const;
    bool paused() const { return paused_; }
    bool viewed() const { return viewed_; }
    VideoPlayer* player() const { return player_; }
    bool viewTimerRunning() const { return timerRunning_; }

    bool showVideo() const;
    bool showSpinner() const;
    QString coverSource() const;
    QStringList photoSources() const;
    int photoIndex() const { return photoIndex_; }
    void setPhotoIndex(int index);
    QString photoCounter() const;
    bool showCaptionsToggle() const { return !cues_.isEmpty(); }
    bool captionsOn() const;
    QString captionsTooltip() const;
    QString captionLine() const;
    qint64 positionMs() const;
    bool showFollow() const;
    QString handle() const;
    QString caption() const { return reel().caption; }
    QString categoryText() const;
    std::vector<DockEntry> dockEntries() const;
    QVariantList dock() const;
    const QList<CaptionCue>& cues() const { return cues_; }
    QString followText() const;
    QString veilTitle() const;
    QString veilText() const;
    QString veilShow() const;
    ReelTextLayerModel& textLayer() const { return *textLayer_; }
    QObject* textLayerObject() const;

    // The video output of the card; the page's player draws into it while it holds one.
    Q_INVOKABLE void attachVideo(QObject* sink);
    // The card's output is going: its player stops drawing there. Another card's output that
    // took over meanwhile stays.
    Q_INVOKABLE void detachVideo(QObject* sink);

    // A tap on the card: one tap toggles pause once the double-tap interval passed without a
    // second; a second tap within it likes instead.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void showSensitive();
    Q_INVOKABLE void toggleCaptions();
    Q_INVOKABLE void act(const QString& dockKey);
    Q_INVOKABLE void openAuthor();

    // Pauses before another screen or sheet of the page takes over.
    void pauseFor();

    QCoro::Task<void> toggleLike();
    QCoro::Task<void> follow();
    QCoro::Task<void> loadCaptions();

signals:
    void changed();

private:
    void open();
    void close(bool rebuild);
    QCoro::Task<void> openVideo();
    void singleTap();
    void doubleTap();
    void startViewTimer(std::chrono::microseconds length);
    void holdViewTimer();
    void cancelViewTimer();
    QCoro::Task<void> runViewTimer(int generation, std::chrono::microseconds length);
    void viewTimerFired();
    ReelWatch& watch();
    // The layer follows the player's position, the cues and the captions switch.
    void syncTextLayer();

    ReelPageContext& ctx_;
    SharedReelPtr reel_;
    bool active_ = false;
    bool suspended_ = false;
    bool opened_ = false;
    bool paused_ = false;
    bool viewed_ = false;
    std::optional<bool> veiled_;
    QPointer<VideoPlayer> player_;
    QPointer<QVideoSink> sink_;
    std::unique_ptr<ReelWatch> watch_;
    QList<CaptionCue> cues_;
    ReelTextLayerModel* textLayer_;
    bool captionsRequested_ = false;
    int photoIndex_ = 0;

    // The view timer: a generation cancels a sleeping wait; remaining is kept on hold.
    bool timerRunning_ = false;
    int timerGeneration_ = 0;
    std::chrono::microseconds timerRemaining_{0};
    int64_t timerStartedMicros_ = 0;

    // Taps: a pending single tap waits out the double-tap interval.
    int tapGeneration_ = 0;
    bool tapPending_ = false;

    // The newest toggle of each kind; older answers are dropped.
    int likeSeq_ = 0;
    int followSeq_ = 0;
};
