/*
 * Shows a sponsored reel as a full page or as a search card and reports one impression for its ad.
 * The base class reads its texts and picture from the shared reel on demand and forwards the
 * reel's changed signal, so it keeps no copy that could go stale. The page and the card decide
 * when the one-second impression wait starts and, through mayReport, whether the report may still
 * go out when it ends. The page also ties a pooled video player to the same open and close steps
 * as the wait.
 */
#include "discover/ads/sponsored.h"

#include "discover/ads/ad_actions.h"
#include "discover/ads/ads_memory.h"
#include "discover/discover_ads.h"
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/ui/shared_reel.h"
#include "l10n/ads/ads_l10n.h"
#include "media/video_player.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVideoSink>

SponsoredBase::SponsoredBase(DiscoverApi& client, std::shared_ptr<SharedReel> reel, Timers& timers,
                             const AdsL10n& ads, QObject* parent)
    : QObject(parent)
    , client_(&client)
    , reel_(std::move(reel))
    , timers_(timers)
    , ads_(ads) {
    connect(reel_.get(), &SharedReel::changed, this, &SponsoredBase::changed);
}

SponsoredBase::~SponsoredBase() = default;

QString SponsoredBase::sponsoredText() const {
    return ads_.adsSponsored();
}

// The ad's own name wins; an ad without one, or a reel without an ad, falls back to the author's
// display name.
QString SponsoredBase::advertiserName() const {
    const Reel& r = reel_->reel();
    if (r.ad && !r.ad->advertiserName.isEmpty())
        return r.ad->advertiserName;
    return r.author.displayName;
}

bool SponsoredBase::verified() const {
    return reel_->reel().author.verified;
}

QString SponsoredBase::caption() const {
    return reel_->reel().caption;
}

QString SponsoredBase::buttonIcon() const {
    const Reel& r = reel_->reel();
    return r.ad ? adButtonIcon(*r.ad) : QString();
}

QString SponsoredBase::buttonLabel() const {
    const Reel& r = reel_->reel();
    return r.ad ? adButtonLabel(ads_, *r.ad) : QString();
}

QString SponsoredBase::optionsTooltip() const {
    return ads_.adsOptions();
}

// An unloadable first photo gives an empty URL; the cover is tried only when there are no photos
// at all.
QUrl SponsoredBase::picture() const {
    const Reel& r = reel_->reel();
    const QString text =
        !r.photoUrls.isEmpty() ? r.photoUrls.first() : r.coverUrl.value_or(QString());
    return loadableMediaUrl(text).value_or(QUrl());
}

// The wait carries the generation it was started with. Start, cancel, start within one second
// gives generations 1, 2 and 3, so the first wait wakes with 1, finds 3 and stops, and only the
// second may report.
void SponsoredBase::startImpressionTimer() {
    if (pending_)
        return;
    pending_ = true;
    detach(this, runImpressionTimer(++generation_), QStringLiteral("ad impression timer"));
}

void SponsoredBase::cancelImpressionTimer() {
    pending_ = false;
    ++generation_;
}

QCoro::Task<void> SponsoredBase::runImpressionTimer(int generation) {
    QPointer<SponsoredBase> self(this);
    auto waiting = timers_.sleep(kImpressionAfter);
    co_await waiting;
    // A stale wait must return before pending_ is cleared, since the flag may by now belong to a
    // newer wait.
    if (!self || generation != generation_)
        co_return;
    pending_ = false;
    const Reel& r = reel_->reel();
    if (!r.ad || r.ad->impressionSent || !mayReport() || !client_)
        co_return;
    // The id is copied first because r refers into the reel that update is about to change.
    const QString adId = r.ad->id;
    // Marked before the report: a failure does not send it again.
    reel_->update([](Reel& reel) { reel.ad->impressionSent = true; });
    // The client is the context here, not this object, because the page may close while the report
    // is on its way.
    detach(client_.data(), DiscoverAds(*client_).adImpression(adId),
           QStringLiteral("Reporting an ad impression"), [](const DetachFailure&) {});
}

SponsoredReelPage::SponsoredReelPage(DiscoverApi& client, std::shared_ptr<SharedReel> reel,
                                     bool current, int topInset, Timers& timers,
                                     VideoPlayerPool* pool, const AdsL10n& ads, QObject* parent)
    : SponsoredBase(client, std::move(reel), timers, ads, parent)
    , pool_(pool)
    , topInset_(topInset)
    , current_(current) {
    if (current_)
        open();
}

// The argument is false so that no changed signal goes out during destruction; the player still
// returns to the pool.
SponsoredReelPage::~SponsoredReelPage() {
    close(false);
}

bool SponsoredReelPage::isVideo() const {
    const Reel& r = reel_->reel();
    return !(r.ad && r.ad->media == QLatin1String("image")) && !r.isPhotos();
}

bool SponsoredReelPage::fitWhole() const {
    const Reel& r = reel_->reel();
    return r.ad && r.ad->media == QLatin1String("image");
}

bool SponsoredReelPage::videoReady() const {
    return ready_ && player_;
}

// A reel with an empty video address shows no spinner, as no video would ever end it.
bool SponsoredReelPage::spinnerShown() const {
    return isVideo() && current_ && !videoReady() && !reel_->reel().videoUrl.isEmpty();
}

VideoPlayer* SponsoredReelPage::player() const {
    return player_.data();
}

// A page made current while suspended only records it; setSuspended(false) opens it later.
void SponsoredReelPage::setCurrent(bool on) {
    if (on == current_)
        return;
    current_ = on;
    if (on && !suspended_)
        open();
    else if (!on)
        close(true);
    emit changed();
}

void SponsoredReelPage::setSuspended(bool on) {
    if (on == suspended_)
        return;
    suspended_ = on;
    if (!current_)
        return;
    // A covered page starts its second afresh once shown again.
    if (on)
        close(true);
    else
        open();
}

void SponsoredReelPage::open() {
    if (opened_)
        return;
    opened_ = true;
    startImpressionTimer();
    if (isVideo())
        detach(this, openVideo(), QStringLiteral("sponsored page video"));
}

QCoro::Task<void> SponsoredReelPage::openVideo() {
    QPointer<SponsoredReelPage> self(this);
    const auto url = loadableMediaUrl(reel_->reel().videoUrl);
    if (!url || !pool_)
        co_return;
    // The player is borrowed: close gives it back, also after a failed initialize, because player_
    // is left set in that case.
    VideoPlayer* p = pool_->acquire(*url);
    if (!p)
        co_return;
    player_ = p;
    p->setVideoSink(sink_);
    try {
        auto opening = p->initialize(*url);
        co_await opening;
    } catch (...) {
        // The picture stays; the button and menu still work.
        co_return;
    }
    // The page may have closed during the wait, which clears player_ and hands p back to the pool.
    // Touching p after that could disturb its next user.
    if (!self || player_ != p)
        co_return;
    p->setLooping(true);
    ready_ = true;
    if (!paused_)
        p->play();
    emit changed();
}

// Undoes open and may be called on a closed page. It leaves paused_ alone, so a page paused before
// closing does not start playing when it reopens.
void SponsoredReelPage::close(bool rebuild) {
    const bool wasOpen = opened_;
    opened_ = false;
    cancelImpressionTimer();
    ready_ = false;
    if (VideoPlayer* p = player_.data()) {
        player_ = nullptr;
        p->setVideoSink(nullptr);
        if (pool_)
            pool_->release(p);
    }
    if (rebuild && wasOpen)
        emit changed();
}

void SponsoredReelPage::tap() {
    // Nothing before the video is ready.
    if (!videoReady())
        return;
    paused_ = !paused_;
    if (paused_)
        player_->pause();
    else
        player_->play();
    emit changed();
}

// The flag is set even without a player, so a video still opening stays still once it is ready.
void SponsoredReelPage::pause() {
    if (player_)
        player_->pause();
    paused_ = true;
    emit changed();
}

// The sink is remembered because it may arrive before the player does, and a reopened page needs
// it again.
void SponsoredReelPage::setVideoSink(QVideoSink* sink) {
    sink_ = sink;
    if (player_)
        player_->setVideoSink(sink);
}

// The ads memory is watched as well as the reel, since shown depends on both. A reel without an ad
// starts no wait.
SponsoredCard::SponsoredCard(DiscoverApi& client, std::shared_ptr<SharedReel> reel, Timers& timers,
                             const AdsL10n& ads, QObject* parent)
    : SponsoredBase(client, std::move(reel), timers, ads, parent) {
    connect(&adsMemory(client), &AdsMemory::changed, this, &SponsoredBase::changed);
    if (reel_->reel().ad)
        startImpressionTimer();
}

SponsoredCard::~SponsoredCard() = default;

bool SponsoredCard::shown() const {
    return reel_->reel().ad && client_ && !adsMemory(*client_).gone(reel_->reel());
}
