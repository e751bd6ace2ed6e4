/*
 * Drives one reel on screen. A page that is active, uncovered and unveiled opens, which starts the
 * watch and then either the photo view timer or a pooled video player; closing it undoes this.
 * State changes end in the changed signal, from which the bindings and the text layer refresh.
 * Toggles write the expected result to the shared record first and correct it once the answer is
 * in. Slow work runs in detached coroutines, so after a wait they check that the page still exists
 * and that their generation, toggle number or player is still the current one.
 */
#include "discover/viewer/reel_page.h"

#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_actions/reel_actions.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/view_reports.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_player.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <QVideoSink>

using namespace std::chrono_literals;

namespace {

// Runs from opening for photos and from the end of initialisation for a video; time spent
// suspended does not count.
constexpr auto kViewAfter = 2s;

// A like, save or follow sent for one record; only the newest toggle's outcome applies.
QCoro::Task<void> sendLike(QPointer<DiscoverApi> client, SharedReelPtr record, int number,
                           bool target, bool wasLiked, int64_t likesBefore) {
    const QString id = record->reel().id;
    try {
        if (!client)
            throw ApiError::network();
        auto call = client->like(id, target);
        const int64_t count = co_await call;
        // With a like numbered 1 and an unlike numbered 2 in flight, the answer to 1 fails this
        // test, so its count cannot overwrite what the second toggle shows.
        if (record->isNewest(SharedReel::Toggle::like, number))
            record->update([&](Reel& r) { r.likes = count; });
    } catch (...) {
        // A failure puts back the values from before this toggle. A client that is already gone
        // ends here too, through the throw above.
        if (record->isNewest(SharedReel::Toggle::like, number))
            record->update([&](Reel& r) {
                r.liked = wasLiked;
                r.likes = likesBefore;
            });
    }
}

// Yields the service's answer, or false on a failure. Both a failure and a mere request set
// following back to false, which brings the follow button back, unless a newer toggle has taken
// over.
QCoro::Task<bool> sendFollow(QPointer<DiscoverApi> client, SharedReelPtr record, int number) {
    const Reel reel = record->reel();
    bool requested = false;
    try {
        if (!client)
            throw ApiError::network();
        auto call = client->follow(reel.author.handle, true, reel.id);
        requested = co_await call;
    } catch (...) {
        if (record->isNewest(SharedReel::Toggle::follow, number))
            record->update([](Reel& r) { r.following = false; });
        co_return false;
    }
    if (requested && record->isNewest(SharedReel::Toggle::follow, number))
        record->update([](Reel& r) { r.following = false; });
    co_return requested;
}

QCoro::Task<void> plainView(QPointer<DiscoverApi> client, QString id) {
    if (!client)
        co_return;
    auto call = client->view(id);
    co_await call;
}

} // namespace

CaptionsSwitch& CaptionsSwitch::instance() {
    static CaptionsSwitch captions;
    return captions;
}

void CaptionsSwitch::setOn(bool on) {
    // Every page forwards this signal as its own changed, so an unchanged value must not raise it.
    if (on_ == on)
        return;
    on_ = on;
    emit changed();
}

ReelPage::ReelPage(ReelPageContext& context, SharedReelPtr reel, QObject* parent)
    : QObject(parent)
    , ctx_(context)
    , reel_(std::move(reel))
    , textLayer_(new ReelTextLayerModel(this)) {
    connect(reel_.get(), &SharedReel::changed, this, &ReelPage::changed);
    connect(&CaptionsSwitch::instance(), &CaptionsSwitch::changed, this, &ReelPage::changed);
    // Connected before outside code can listen to the page, so on a direct emit the text layer is
    // in step by the time later listeners run.
    connect(this, &ReelPage::changed, this, &ReelPage::syncTextLayer);
    syncTextLayer();
}

void ReelPage::syncTextLayer() {
    // Player ticks come through here as well, so the overlays are handed over again only when they
    // differ, while position and switch are passed on each time.
    if (textLayer_->overlays() != reel().overlays)
        textLayer_->setOverlays(reel().overlays);
    textLayer_->setShowCaptions(captionsOn());
    textLayer_->setPositionMs(positionMs());
}

QObject* ReelPage::textLayerObject() const {
    return textLayer_;
}

ReelPage::~ReelPage() {
    // No changed signal from a page being destroyed, but the watch is still left and the player
    // still goes back to the pool.
    close(false);
}

ReelWatch& ReelPage::watch() {
    // Built on first use and then kept for the page's life, so leaving and coming back continue
    // with the same watch.
    if (!watch_)
        watch_ = std::make_unique<ReelWatch>(ctx_.client, reel(), ctx_.source, ctx_.clock);
    return *watch_;
}

bool ReelPage::veiled() const {
    // Unset until the viewer lifts the veil; until then the reel's own flag decides.
    return veiled_.value_or(reel().sensitive);
}

void ReelPage::setActive(bool on) {
    if (active_ == on)
        return;
    active_ = on;
    // A veiled or suspended page becomes active without opening. showSensitive() or
    // setSuspended(false) then opens it later.
    if (on && !veiled() && !suspended_)
        open();
    else if (!on)
        close(true);
    emit changed();
}

void ReelPage::setSuspended(bool on) {
    if (suspended_ == on)
        return;
    suspended_ = on;
    // A page that never opened has no player, watch or timer to hold; uncovering it may be the
    // moment it first opens.
    if (!opened_) {
        if (!on && active_ && !veiled())
            open();
        return;
    }
    if (on) {
        if (player_)
            player_->pause();
        if (watch_)
            watch_->leave(false, ctx_.reports);
        holdViewTimer();
    } else {
        watch().start();
        // A video the viewer paused stays paused. One still initialising is started by openVideo()
        // when it is ready.
        if (player_ && player_->initialized() && !paused_)
            player_->play();
        // The flag stays true while the timer is held, so this continues with the time left and
        // not with the full two seconds.
        if (timerRunning_)
            startViewTimer(timerRemaining_);
    }
    emit changed();
}

void ReelPage::open() {
    if (opened_)
        return;
    opened_ = true;
    watch().start();
    if (isPhotos()) {
        // Photos need no loading step, so their time on screen starts at once.
        if (!timerRunning_)
            startViewTimer(kViewAfter);
        return;
    }
    detach(this, openVideo(), QStringLiteral("reel page open"));
}

QCoro::Task<void> ReelPage::openVideo() {
    QPointer<ReelPage> self(this);
    // Runs beside the video, so slow captions do not delay playback.
    detach(this, loadCaptions(), QStringLiteral("reel captions"));
    const auto url = loadableMediaUrl(reel().videoUrl);
    // Without a loadable address or a player the page stays on cover and spinner, and no view
    // timer starts.
    if (!url)
        co_return;
    VideoPlayer* p = ctx_.pool ? ctx_.pool->acquire(*url) : nullptr;
    if (!p)
        co_return;
    // Stored before the wait so that close() can return the player to the pool while it is still
    // initialising.
    player_ = p;
    p->setVideoSink(sink_);
    try {
        auto opening = p->initialize(*url);
        co_await opening;
    } catch (...) {
        // The cover and the spinner stay; no view is counted.
        co_return;
    }
    // The page may have been destroyed or closed during the wait; close() clears player_, and the
    // player may by then serve another page.
    if (!self || player_ != p)
        co_return;
    p->setLooping(true);
    // Connected after initialisation and cut again by close(), so reopening does not leave two
    // connections to the same player.
    connect(p, &VideoPlayer::changed, this, [this] {
        if (player_) {
            watch().sample(std::chrono::milliseconds(player_->position()),
                           std::chrono::milliseconds(player_->duration()));
        }
        emit changed();
    });
    // Pause and suspension may both have changed during the wait, so they are read here and not
    // before it.
    if (!paused_ && !suspended_)
        p->play();
    if (!timerRunning_)
        startViewTimer(kViewAfter);
    emit changed();
}

// Also works on a page that never opened. The pause, the counted view and the loaded cues outlive
// closing, so a page paused by the viewer comes back paused.
void ReelPage::close(bool rebuild) {
    const bool wasOpen = opened_;
    opened_ = false;
    if (watch_)
        watch_->leave(viewed_, ctx_.reports);
    cancelViewTimer();
    if (VideoPlayer* p = player_.data()) {
        // Cleared and disconnected before the release, so the next user of the pooled player
        // cannot feed this page's watch.
        player_ = nullptr;
        disconnect(p, nullptr, this, nullptr);
        p->setVideoSink(nullptr);
        if (ctx_.pool)
            ctx_.pool->release(p);
    }
    if (rebuild && wasOpen)
        emit changed();
}

// Starts or resumes the wait. For example, a 2 s timer held after 0.5 s keeps 1.5 s, and
// uncovering calls this with 1.5 s.
void ReelPage::startViewTimer(std::chrono::microseconds length) {
    timerRunning_ = true;
    timerRemaining_ = length;
    timerStartedMicros_ = ctx_.clock.now().micros;
    if (suspended_)
        return; // held from the start: it runs once uncovered
    // A fresh number turns any earlier wait that is still sleeping into a no-op when it wakes.
    const int generation = ++timerGeneration_;
    detach(this, runViewTimer(generation, length), QStringLiteral("reel view timer"));
}

QCoro::Task<void> ReelPage::runViewTimer(int generation, std::chrono::microseconds length) {
    QPointer<ReelPage> self(this);
    Timers& timers = ctx_.timers;
    auto sleeping = timers.sleep(length);
    co_await sleeping;
    // The order matters: timerGeneration_ may be read only once the page is known to exist.
    if (!self || generation != timerGeneration_)
        co_return;
    timerRunning_ = false;
    viewTimerFired();
}

void ReelPage::holdViewTimer() {
    if (!timerRunning_)
        return;
    // The sleeping wait is not stopped; it wakes, finds another generation and ends without
    // counting a view.
    ++timerGeneration_;
    const auto elapsed = std::chrono::microseconds(ctx_.clock.now().micros - timerStartedMicros_);
    // If 2.1 s passed before a 2 s wait got to run, the rest is 0 and not negative, and the view
    // fires soon after uncovering.
    timerRemaining_ = std::max(std::chrono::microseconds(0), timerRemaining_ - elapsed);
}

void ReelPage::cancelViewTimer() {
    ++timerGeneration_;
    timerRunning_ = false;
}

void ReelPage::viewTimerFired() {
    if (viewed_ || !active_)
        return;
    // Set before the request goes out, so a page asks for its view once at most, even if the
    // request fails or the page is reopened.
    viewed_ = true;
    detach(this, plainView(&ctx_.client, reel().id), QStringLiteral("reel view"));
}

bool ReelPage::showVideo() const {
    return player_ && player_->initialized();
}

bool ReelPage::showSpinner() const {
    // Stays on after a failed load too, since the player then never reports itself initialized.
    return !isPhotos() && active_ && !veiled() && !showVideo();
}

QString ReelPage::coverSource() const {
    const auto url = reel().coverUrl ? loadableMediaUrl(*reel().coverUrl) : std::nullopt;
    return url ? url->toString() : QString();
}

QStringList ReelPage::photoSources() const {
    QStringList out;
    for (const QString& p : reel().photoUrls) {
        const auto url = loadableMediaUrl(p);
        // An address the app may not load keeps its place as an empty box.
        out << (url ? url->toString() : QString());
    }
    return out;
}

void ReelPage::setPhotoIndex(int index) {
    const int n = static_cast<int>(reel().photoUrls.size());
    // With 3 photos an index of 5 becomes 2. With none the upper bound would be -1, so it is
    // raised to 0 to keep the clamp's range valid.
    index = std::clamp(index, 0, std::max(0, n - 1));
    if (index == photoIndex_)
        return;
    photoIndex_ = index;
    emit changed();
}

QString ReelPage::photoCounter() const {
    const int n = static_cast<int>(reel().photoUrls.size());
    // The index counts from 0 and the text from 1: the first of three photos gives photoOf(1, 3).
    // A single photo has no counter.
    return n > 1 ? ctx_.texts.photoOf(photoIndex_ + 1, n) : QString();
}

bool ReelPage::captionsOn() const {
    return CaptionsSwitch::instance().on();
}

QString ReelPage::captionsTooltip() const {
    return captionsOn() ? ctx_.texts.captionsHide() : ctx_.texts.captionsShow();
}

QString ReelPage::captionLine() const {
    if (!captionsOn() || cues_.isEmpty())
        return {};
    const int64_t at = positionMs();
    QStringList lines;
    // The end is exclusive: a cue from 1000 to 2000 shows at 1000 but not at 2000, where a
    // following cue can take over. Cues that overlap are shown on separate lines.
    for (const CaptionCue& cue : cues_)
        if (cue.startMs <= at && at < cue.endMs)
            lines << cue.text;
    return lines.join(QLatin1Char('\n'));
}

qint64 ReelPage::positionMs() const {
    return player_ ? player_->position() : 0;
}

bool ReelPage::showFollow() const {
    return !reel().following && !reel().mine;
}

QString ReelPage::handle() const {
    return QLatin1Char('@') + reel().author.handle;
}

QString ReelPage::categoryText() const {
    return categoryLabel(ctx_.texts, reel().category);
}

std::vector<DockEntry> ReelPage::dockEntries() const {
    const Reel& r = reel();
    const DiscoverL10n& t = ctx_.texts;
    std::vector<DockEntry> out;
    // With likes off, others get no like entry, while the owner still sees the count on a disabled
    // one.
    if (!r.likesOff || r.mine) {
        // The values follow DockEntry's field order; the last four are enabled, highlighted,
        // mirrored and accent.
        out.push_back({QStringLiteral("dock-like"),
                       r.liked ? QStringLiteral("heart-filled") : QStringLiteral("heart"),
                       shortCount(r.likes), r.liked ? t.unlike() : t.like(), !r.likesOff, false,
                       false, r.liked});
    }
    // Comments without a value drop the entry; a count of zero keeps it.
    if (r.comments) {
        out.push_back({QStringLiteral("dock-comments"), QStringLiteral("comment"),
                       shortCount(*r.comments), t.comments(), true, false, false, false});
    }
    if (!r.mine) {
        out.push_back({QStringLiteral("dock-gift"), QStringLiteral("gift"), t.giftShort(),
                       t.sendGift(), true, true, false, false});
        out.push_back({QStringLiteral("dock-repost"), QStringLiteral("repeat"),
                       r.reposts < 1 ? QString() : shortCount(r.reposts),
                       r.reposted ? t.unrepost() : t.repost(), true, false, false, r.reposted});
    }
    out.push_back({QStringLiteral("dock-share"), QStringLiteral("forward"), QString(), t.share(),
                   true, false, true, false});
    out.push_back({QStringLiteral("dock-more"), QStringLiteral("more"), QString(), t.more(), true,
                   false, false, false});
    return out;
}

QVariantList ReelPage::dock() const {
    QVariantList out;
    for (const DockEntry& e : dockEntries()) {
        // These names are what the card reads, and the key is what it passes back to act().
        out << QVariantMap{{QStringLiteral("key"), e.key},
                           {QStringLiteral("icon"), e.icon},
                           {QStringLiteral("count"), e.count},
                           {QStringLiteral("label"), e.label},
                           {QStringLiteral("enabled"), e.enabled},
                           {QStringLiteral("highlighted"), e.highlighted},
                           {QStringLiteral("mirrored"), e.mirrored},
                           {QStringLiteral("accent"), e.accent}};
    }
    return out;
}

void ReelPage::tap() {
    // Second tap in time: clearing the flag and moving the generation on both keep the waiting
    // single tap from also toggling pause.
    if (tapPending_) {
        tapPending_ = false;
        ++tapGeneration_;
        doubleTap();
        return;
    }
    tapPending_ = true;
    const int generation = ++tapGeneration_;
    QPointer<ReelPage> self(this);
    // The lambda captures nothing and takes all it needs as parameters, because the closure is
    // gone after this statement while the coroutine's copies live on in its frame.
    detach(
        this,
        [](QPointer<ReelPage> self, Timers& timers, std::chrono::milliseconds wait,
           int generation) -> QCoro::Task<void> {
            auto sleeping = timers.sleep(wait);
            co_await sleeping;
            if (!self || !self->tapPending_ || self->tapGeneration_ != generation)
                co_return;
            self->tapPending_ = false;
            self->singleTap();
        }(self, ctx_.timers, ctx_.doubleTapInterval, generation),
        QStringLiteral("reel tap"));
}

void ReelPage::singleTap() {
    if (!player_ || !player_->initialized())
        return;
    paused_ = !paused_;
    if (paused_)
        player_->pause();
    else if (!suspended_)
        player_->play();
    emit changed();
}

void ReelPage::doubleTap() {
    const Reel& r = reel();
    // A double tap only ever adds a like.
    if (r.liked || veiled() || (r.likesOff && !r.mine))
        return;
    detach(this, toggleLike(), QStringLiteral("reel like"));
}

// Shows the result before asking. From 10 likes the record goes to 11 at once, then to the
// service's count, or back to 10 on failure.
QCoro::Task<void> ReelPage::toggleLike() {
    // A copy, because the update below changes the record and a failure needs the old values.
    const Reel before = reel();
    if (before.likesOff && !before.mine)
        co_return;
    const bool target = !before.liked;
    const int number = reel_->beginToggle(SharedReel::Toggle::like);
    reel_->update([&](Reel& r) {
        r.liked = target;
        r.likes = target ? r.likes + 1 : std::max<int64_t>(0, r.likes - 1);
    });
    // Gets the shared record and a guarded client pointer but nothing of the page, so the answer
    // is still applied for other holders of the record if the page goes.
    auto sending = sendLike(&ctx_.client, reel_, number, target, before.liked, before.likes);
    co_await sending;
}

QCoro::Task<void> ReelPage::follow() {
    QPointer<ReelPage> self(this);
    const int number = reel_->beginToggle(SharedReel::Toggle::follow);
    reel_->update([](Reel& r) { r.following = true; });
    auto sending = sendFollow(&ctx_.client, reel_, number);
    const bool requested = co_await sending;
    // The record is already settled by now; the page is needed just for the message, so it is
    // checked before ctx_ is used.
    if (requested && self && ctx_.say)
        ctx_.say(ctx_.texts.requestSent());
}

QCoro::Task<void> ReelPage::loadCaptions() {
    if (captionsRequested_ || !reel().captionsReady)
        co_return;
    captionsRequested_ = true;
    QPointer<ReelPage> self(this);
    try {
        auto asking = ctx_.client.captions(reel().id);
        const CaptionsReply reply = co_await asking;
        if (!self)
            co_return;
        // Any other state leaves captionsRequested_ set, so this page does not ask again; only a
        // thrown error allows another try.
        if (reply.state == CaptionsState::ready) {
            cues_ = parseVtt(reply.vtt);
            // syncTextLayer() passes overlays, switch and position but no cues, so they are handed
            // over here.
            textLayer_->setCues(cues_);
            emit changed();
        }
    } catch (...) {
        // Asked again at the next opening.
        if (self)
            captionsRequested_ = false;
    }
}

void ReelPage::pauseFor() {
    if (player_)
        player_->pause();
    // Set without a player as well, so a video still initialising does not start under the other
    // screen.
    paused_ = true;
    emit changed();
}

void ReelPage::showSensitive() {
    if (!veiled())
        return;
    // Must come before open(): the page counts as veiled until this is set.
    veiled_ = false;
    emit changed();
    if (active_ && !suspended_)
        open();
}

void ReelPage::toggleCaptions() {
    CaptionsSwitch::instance().flip();
}

void ReelPage::openAuthor() {
    if (ctx_.openProfile)
        ctx_.openProfile(reel().author.handle);
}

void ReelPage::act(const QString& key) {
    if (key == QLatin1String("dock-like")) {
        // The entry of an own reel with likes off shows its count but does nothing.
        if (!reel().likesOff)
            detach(this, toggleLike(), QStringLiteral("reel like"));
    } else if (key == QLatin1String("dock-comments")) {
        if (ctx_.openComments)
            ctx_.openComments(reel_);
    } else if (key == QLatin1String("dock-gift")) {
        // Sound and picture stop before the gift screen covers the reel; the comments entry leaves
        // the video running.
        pauseFor();
        if (ctx_.openGift)
            ctx_.openGift(reel_);
    } else if (key == QLatin1String("dock-repost")) {
        detach(this, actOnReel(this, QStringLiteral("repost")), QStringLiteral("reel repost"));
    } else if (key == QLatin1String("dock-share")) {
        detach(this, shareReel(this), QStringLiteral("reel share"));
    } else if (key == QLatin1String("dock-more")) {
        detach(this, moreOnReel(this), QStringLiteral("reel more"));
    } else if (key == QLatin1String("follow")) {
        detach(this, follow(), QStringLiteral("reel follow"));
    }
}

QString ReelPage::followText() const {
    return ctx_.texts.follow();
}

QString ReelPage::veilTitle() const {
    return ctx_.texts.sensitiveTitle();
}

QString ReelPage::veilText() const {
    return ctx_.texts.sensitiveText();
}

QString ReelPage::veilShow() const {
    return ctx_.texts.sensitiveShow();
}

void ReelPage::attachVideo(QObject* sink) {
    // Remembered even without a player, since openVideo() gives it to the one it acquires later.
    // An object of another type becomes null.
    sink_ = qobject_cast<QVideoSink*>(sink);
    if (player_)
        player_->setVideoSink(sink_);
}

void ReelPage::detachVideo(QObject* sink) {
    if (!sink || sink_ != sink)
        return;
    sink_ = nullptr;
    if (player_)
        player_->setVideoSink(nullptr);
}
