#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

class AdsL10n;
class DiscoverApi;
class QVideoSink;
class SharedReel;
class Timers;
class VideoPlayer;
class VideoPlayerPool;

// What the sponsored page and card share: the ad's advertiser line, caption and button.
class SponsoredBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sponsoredText READ sponsoredText CONSTANT)
    Q_PROPERTY(QString advertiserName READ advertiserName NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QString optionsTooltip READ optionsTooltip CONSTANT)
    Q_PROPERTY(QUrl picture READ picture NOTIFY changed)
public:
    static constexpr std::chrono::seconds kImpressionAfter{1};

    SponsoredBase(DiscoverApi& client, std::shared_ptr<SharedReel> reel, Timers& timers,
                  const AdsL10n& ads, QObject* parent);
    ~SponsoredBase() override;

    const std::shared_ptr<SharedReel>& reel() const { return reel_; }
    QString sponsoredText() const;
    QString advertiserName() const;
    bool verified() const;
    QString caption() const;
    QString buttonIcon() const;
    QString buttonLabel() const;
    QString optionsTooltip() const;
    // The first photo, else the cover; nothing when the address is not loadable.
    QUrl picture() const;
    bool impressionPending() const { return pending_; }

signals:
    void changed();
    // The ad button and the options were pressed; the screen runs the actions.
    void buttonPressed();
    void optionsPressed();
    void advertiserPressed();

protected:
    // One 1 s wait at a time; a newer start or a cancel makes an older one do nothing.
    void startImpressionTimer();
    void cancelImpressionTimer();
    // Whether the impression may go out when the timer fires.
    virtual bool mayReport() const = 0;

    QPointer<DiscoverApi> client_;
    std::shared_ptr<SharedReel> reel_;
    Timers& timers_;
    const AdsL10n& ads_;

private:
    QCoro::Task<void> runImpressionTimer(int generation);
    bool pending_ = false;
    int generation_ = 0;
};

// The full-height page of a sponsored reel in the viewer. It opens while current and not
// suspended: the impression goes out after one second of that, once per ad record, and a
// video ad borrows a player from the viewer's pool until it closes.
class SponsoredReelPage final : public SponsoredBase {
    Q_OBJECT
    Q_PROPERTY(bool current READ current NOTIFY changed)
    Q_PROPERTY(int topInset READ topInset CONSTANT)
    Q_PROPERTY(bool isVideo READ isVideo CONSTANT)
    // Scaled to fit whole (an image ad) or to fill.
    Q_PROPERTY(bool fitWhole READ fitWhole CONSTANT)
    Q_PROPERTY(bool videoReady READ videoReady NOTIFY changed)
    Q_PROPERTY(bool spinnerShown READ spinnerShown NOTIFY changed)
    Q_PROPERTY(bool playMarkShown READ paused NOTIFY changed)
public:
    SponsoredReelPage(DiscoverApi& client, std::shared_ptr<SharedReel> reel, bool current,
                      int topInset, Timers& timers, VideoPlayerPool* pool, const AdsL10n& ads,
                      QObject* parent = nullptr);
    ~SponsoredReelPage() override;

    void setCurrent(bool on);
    // Covered, another tab or a hidden window: not current for the impression.
    void setSuspended(bool on);
    Q_INVOKABLE void tap();
    // Before leaving the page for the ad button or the advertiser.
    Q_INVOKABLE void pause();
    Q_INVOKABLE void setVideoSink(QVideoSink* sink);

    bool current() const { return current_; }
    int topInset() const { return topInset_; }
    // An image ad or a photo post shows a picture and never asks for a player.
    bool isVideo() const;
    bool fitWhole() const;
    bool videoReady() const;
    bool spinnerShown() const;
    bool paused() const { return paused_; }
    bool opened() const { return opened_; }
    VideoPlayer* player() const;

protected:
    bool mayReport() const override { return current_ && !suspended_; }

private:
    void open();
    void close(bool rebuild);
    QCoro::Task<void> openVideo();

    VideoPlayerPool* pool_;
    int topInset_;
    bool current_;
    bool suspended_ = false;
    bool opened_ = false;
    bool paused_ = false;
    bool ready_ = false;
    QPointer<VideoPlayer> player_;
    QPointer<QVideoSink> sink_;
};

// The sponsored card on top of search results: shown while its ad is not gone, with its own
// impression second from creation.
class SponsoredCard final : public SponsoredBase {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    SponsoredCard(DiscoverApi& client, std::shared_ptr<SharedReel> reel, Timers& timers,
                  const AdsL10n& ads, QObject* parent = nullptr);
    ~SponsoredCard() override;

    bool shown() const;
    // The thumbnail opens the reel in the viewer on its own.
    Q_INVOKABLE void openThumbnail() { emit thumbnailOpened(); }

signals:
    void thumbnailOpened();

protected:
    bool mayReport() const override { return shown(); }
};
