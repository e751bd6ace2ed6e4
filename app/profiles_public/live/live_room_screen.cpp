/*
 * Runs one live on screen, for its host or for a viewer. start() gets the address and token, makes
 * the room, connects its signals, joins and, for a host, turns on microphone and camera. After
 * that the room's signals change the track, viewer count, hearts and gifts, while act() turns the
 * view's keys into coroutines. leave() is the one way out: it runs once, when the navigator closes
 * the page or the screen is destroyed, and hands the room to a task that outlives the screen.
 * Coroutines must check their QPointer after a wait, and left_ too where they go on using the room
 * or timers.
 */
#include "profiles_public/live/live_room_screen.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/reel_controls/report_reel.h"
#include "discover/ui/reel_sheets.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/gifts.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <algorithm>
#include <chrono>

namespace {

// Only this much of a data message is read.
constexpr qsizetype kMaxMessage = 256;

// Made on first use and shared by the screens that were given no timers of their own.
Timers& systemTimers() {
    static SystemTimers timers;
    return timers;
}

QVariantMap dockEntry(const QString& key, const QString& icon, const QString& count,
                      const QString& label, bool enabled, bool highlighted, bool accent) {
    return {{QStringLiteral("key"), key},         {QStringLiteral("icon"), icon},
            {QStringLiteral("count"), count},     {QStringLiteral("label"), label},
            {QStringLiteral("enabled"), enabled}, {QStringLiteral("highlighted"), highlighted},
            {QStringLiteral("mirrored"), false},  {QStringLiteral("accent"), accent}};
}

// Leaves the room: the disconnection finishes before the room goes.
QCoro::Task<void> disposeRoom(std::unique_ptr<LiveRoom> room) {
    LiveRoom* r = room.get();
    auto leaving = r->disconnect();
    co_await std::move(leaving);
}

} // namespace

// One replaceable gift sheet for the whole program: while it holds a callable, sendGift() asks
// that instead of openGiftSheet().
LiveGiftSheet& liveGiftSheet() {
    static LiveGiftSheet sheet;
    return sheet;
}

LiveRoomScreen::LiveRoomScreen(ProfilesEnv env, LiveStream stream, bool host, LiveRoomFactory rooms,
                               Timers* timers, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , stream_(std::move(stream))
    , host_(host)
    , rooms_(std::move(rooms))
    , timers_(timers ? timers : &systemTimers())
    , sheets_(std::make_unique<ReelSheetHost>())
    , hearts_(stream_.hearts) {
    // Off the stack is gone, even while the page still slides away.
    if (env_.navigator)
        QObject::connect(env_.navigator, &AppNavigator::closed, this, [this](QObject* page) {
            // The signal comes for other pages as well, so only this page's own closing leaves the
            // room.
            if (page == this)
                leave();
        });
}

LiveRoomScreen::~LiveRoomScreen() {
    leave();
}

// Reached from the navigator's signal and again from the destructor; left_ lets only the first
// call through. It is set before anything else so that waiting coroutines see it when they resume.
void LiveRoomScreen::leave() {
    if (left_)
        return;
    left_ = true;
    ++giftGeneration_; // the gift timer changes nothing from now on
    if (!room_)
        return;
    // Cut before the room is let go: its disconnection could otherwise signal into a screen that
    // is being destroyed.
    QObject::disconnect(room_.get(), nullptr, this, nullptr);
    // The task owns the room, which may be gone before detach returns.
    detach(
        nullptr,
        [](std::unique_ptr<LiveRoom> room) -> QCoro::Task<void> {
            // The task has no context object and holds the room as its own argument, so leaving
            // can finish after the screen is gone.
            auto leaving = disposeRoom(std::move(room));
            co_await std::move(leaving);
        }(std::move(room_)),
        QStringLiteral("live room leave"));
    // Only the host's leaving ends the live for everybody. The client and a copy of the id are
    // passed as arguments, because the task must not read the screen's members later.
    if (host_ && env_.discover && !stream_.id.isEmpty())
        detach(
            nullptr,
            [](DiscoverApi* client, QString id) -> QCoro::Task<void> {
                auto ending = client->endLive(id);
                co_await std::move(ending);
            }(env_.discover, stream_.id),
            QStringLiteral("live end"));
}

QString LiveRoomScreen::statusText() const {
    const DiscoverL10n& t = env_.texts();
    // A failure is told before an end, so a room that never opened does not read as a finished
    // live once both flags are set.
    if (failed_)
        return t.liveFailed();
    if (ended_)
        return t.liveEnded();
    return connecting() ? t.liveConnecting() : QString();
}

QString LiveRoomScreen::onAirText() const {
    return env_.texts().onAirCount(viewers_);
}

QList<int> LiveRoomScreen::floatingIds() const {
    QList<int> ids;
    for (const Heart& h : floating_)
        ids << h.id;
    return ids;
}

// Works out each heart's place from its age alone. Halfway, at t = 0.5, the heart with id 0 has
// risen 160, drifted (0 - 2) * -18 * 0.5 = 18, shrunk from 38 to 34 and is half transparent. The
// id modulo 5 spreads neighbouring hearts over five paths, of which id 2 goes straight up.
QVariantList LiveRoomScreen::floatingHearts() const {
    QVariantList out;
    for (const Heart& h : floating_) {
        const double t = std::min(1.0, double(h.elapsedMs) / kHeartMs);
        out << QVariantMap{{QStringLiteral("id"), h.id},
                           {QStringLiteral("rise"), 320 * t},
                           {QStringLiteral("drift"), ((h.id % 5) - 2) * -18 * t},
                           {QStringLiteral("size"), 30 + 8 * (1 - t)},
                           {QStringLiteral("opacity"), 1 - t}};
    }
    return out;
}

QString LiveRoomScreen::shownGiftName() const {
    return gift_ ? giftName(env_.texts(), *gift_) : QString();
}

QString LiveRoomScreen::hostHandle() const {
    // The test before the question mark covers both parts: the host does not see its own handle,
    // and an empty handle stays empty and is not formatted.
    return host_ || stream_.host.handle.isEmpty() ? QString() : env_.handle(stream_.host.handle);
}

QString LiveRoomScreen::hostAvatar() const {
    return stream_.host.photoUrl.value_or(QString());
}

QString LiveRoomScreen::closeTip() const {
    return env_.texts().endLive();
}

QVariantList LiveRoomScreen::dock() const {
    const DiscoverL10n& t = env_.texts();
    QVariantList out;
    if (host_) {
        out << dockEntry(QStringLiteral("live-flip"), QStringLiteral("swap"), QString(),
                         t.flipCamera(), true, false, false);
        // Only a counter for the host: it is disabled, and act() has no branch for its key.
        out << dockEntry(QStringLiteral("live-hearts"), QStringLiteral("heart"),
                         shortCount(hearts_), QString::number(hearts_), false, false, true);
        return out;
    }
    // Hearts and gifts are switched off once the live has ended, while reporting stays possible.
    out << dockEntry(QStringLiteral("live-heart"), QStringLiteral("heart"), shortCount(hearts_),
                     t.sendHeart(), !ended_, false, true);
    out << dockEntry(QStringLiteral("live-gift"), QStringLiteral("gift"), t.giftShort(),
                     t.sendGift(), !ended_, true, false);
    out << dockEntry(QStringLiteral("live-report"), QStringLiteral("flag"), t.report(), t.report(),
                     true, false, false);
    return out;
}

QObject* LiveRoomScreen::sheetsObject() const {
    return sheets_.get();
}

void LiveRoomScreen::listen() {
    LiveRoom* r = room_.get();
    QObject::connect(r, &LiveRoom::trackSubscribed, this, [this](LiveVideoTrack* track) {
        track_ = track;
        emit changed();
    });
    QObject::connect(r, &LiveRoom::participantConnected, this, [this] { countViewers(); });
    QObject::connect(r, &LiveRoom::participantDisconnected, this, [this](const QString& who) {
        countViewers();
        // The host is known by the room identity "host". Its leaving ends the live for a viewer;
        // the ended_ test avoids a second signal if the end was already noticed.
        if (!host_ && who == QLatin1String("host") && !ended_) {
            ended_ = true;
            emit changed();
        }
    });
    QObject::connect(r, &LiveRoom::dataReceived, this, &LiveRoomScreen::onData);
    // A closed connection counts as the end for host and viewer alike. Leaving on purpose does not
    // come here, since leave() cuts the signals first.
    QObject::connect(r, &LiveRoom::disconnected, this, [this] {
        if (ended_)
            return;
        ended_ = true;
        emit changed();
    });
}

// Works once per screen; later calls return at once, even after a failure.
QCoro::Task<void> LiveRoomScreen::start() {
    if (started_)
        co_return;
    started_ = true;
    QPointer<LiveRoomScreen> self(this);
    try {
        std::optional<QString> url = stream_.url, token = stream_.token;
        // A host already has the address and token from starting the live, while a viewer must ask
        // the server for them.
        if (!host_) {
            auto joining = env_.discover->joinLive(stream_.id);
            const LiveStream joined = co_await std::move(joining);
            if (!self || left_)
                co_return;
            url = joined.url;
            token = joined.token;
        }
        room_ = rooms_();
        // Connected before joining, so that tracks and participants announced during the join are
        // not missed.
        listen();
        // Thrown into the catch below, which shows the failure. The room already exists here, so
        // leave() still gets past its room_ test and ends a host's live.
        if (!url || !token || url->isEmpty() || token->isEmpty())
            throw RoomUnavailable();
        // leave() may empty room_ during any wait below, so the checks for self and left_ must
        // come before r is used again.
        LiveRoom* r = room_.get();
        auto connecting = r->connect(*url, *token);
        co_await std::move(connecting);
        if (!self || left_)
            co_return;
        if (host_) {
            auto mic = r->setMicrophoneEnabled(true);
            co_await std::move(mic);
            if (!self || left_)
                co_return;
            auto camera = r->setCameraEnabled(true);
            LiveVideoTrack* track = co_await std::move(camera);
            if (!self || left_)
                co_return;
            // The host's own camera arrives as this result, and a viewer's picture through
            // trackSubscribed. Null means that nothing was published, and the live goes on without
            // a picture.
            if (track)
                track_ = track;
        }
        // Those who were in the room before the join are counted here; later changes come by
        // signal.
        countViewers();
    } catch (...) {
        if (!self)
            co_return;
        // Any failure from the join to the camera ends in this one state.
        failed_ = true;
    }
    if (self)
        emit changed();
}

void LiveRoomScreen::countViewers() {
    if (!room_)
        return;
    // The list holds only the others. A host counts them all and a viewer takes off one for the
    // host, so four others give 4 for the host and 3 for a viewer. The lower bound of 0 covers a
    // viewer whose list is still empty, which would give -1.
    const int n = int(room_->remoteParticipants().size()) - (host_ ? 0 : 1);
    viewers_ = std::max(0, n);
    emit changed();
}

void LiveRoomScreen::onData(const QByteArray& bytes) {
    // A longer message is dropped whole, not cut; anything that is neither a heart nor a gift is
    // ignored further down.
    if (bytes.size() > kMaxMessage)
        return;
    const QString text = QString::fromUtf8(bytes);
    if (text == QLatin1String("h")) {
        floatHeart();
        return;
    }
    if (text.startsWith(QLatin1String("g:"))) {
        // "g:abc" gives the id "abc".
        const QString id = text.mid(2);
        // A burst shows only the gifts the app draws and the ones charged in this room.
        if (knownGift(id) || knownGifts_.contains(id))
            showGift(id);
    }
}

// Serves hearts received and hearts sent from here alike.
void LiveRoomScreen::floatHeart() {
    const int id = nextHeart_++;
    ++hearts_;
    // A full screen limits only the drawing; the count above has already gone up.
    if (floating_.size() < kMaxFloating)
        floating_.append({id, 0});
    emit changed();
    emit heartsMoved();
    // One loop moves all the hearts. While it runs it also picks up new ones, so a second loop,
    // which would age them twice as fast, is never started.
    if (!heartsRunning_)
        detach(this, runHearts(), QStringLiteral("live hearts"));
}

QCoro::Task<void> LiveRoomScreen::runHearts() {
    heartsRunning_ = true;
    QPointer<LiveRoomScreen> self(this);
    // Ends by itself when the last heart has faded, so no timer runs in a quiet room; the next
    // heart starts it again.
    while (!floating_.isEmpty()) {
        auto waiting = timers_->sleep(std::chrono::milliseconds(kHeartTickMs));
        co_await std::move(waiting);
        if (!self || left_)
            co_return;
        for (Heart& h : floating_)
            h.elapsedMs += kHeartTickMs;
        floating_.erase(std::remove_if(floating_.begin(), floating_.end(),
                                       [](const Heart& h) { return h.elapsedMs >= kHeartMs; }),
                        floating_.end());
        emit heartsMoved();
    }
    heartsRunning_ = false;
}

void LiveRoomScreen::showGift(const QString& id) {
    gift_ = id;
    // Each gift gets a number, and its timer clears the burst only if that number is still the
    // current one. If gift 2 comes while gift 1 is shown, the timer of gift 1 finds 2 and does
    // nothing, so gift 2 keeps its full time.
    const int generation = ++giftGeneration_;
    emit changed();
    QPointer<LiveRoomScreen> self(this);
    detach(
        this,
        [](QPointer<LiveRoomScreen> self, Timers* timers, int generation) -> QCoro::Task<void> {
            auto waiting = timers->sleep(std::chrono::milliseconds(kGiftMs));
            co_await std::move(waiting);
            if (!self || self->left_ || self->giftGeneration_ != generation)
                co_return;
            self->gift_.reset();
            emit self->changed();
        }(self, timers_, generation),
        QStringLiteral("live gift"));
}

QCoro::Task<void> LiveRoomScreen::sendHeart() {
    // Shown and counted at once, without waiting for the room or the server.
    floatHeart();
    QPointer<LiveRoomScreen> self(this);
    try {
        if (room_ && room_->hasLocalParticipant()) {
            // Sent unreliably: a lost heart costs the others one small animation, whereas the gift
            // message below is sent reliably.
            auto publishing = room_->publishData(QByteArrayLiteral("h"), false);
            co_await std::move(publishing);
            if (!self)
                co_return;
        }
        DiscoverApi* client = env_.discover;
        auto hearting = client->heartLive(stream_.id);
        co_await std::move(hearting);
    } catch (...) {
        // A heart that did not go out is not told.
    }
}

QCoro::Task<void> LiveRoomScreen::sendGift() {
    QPointer<LiveRoomScreen> self(this);
    DiscoverApi* client = env_.discover;
    // The server client is needed only for the built-in sheet; one set through liveGiftSheet()
    // works without it.
    if (!liveGiftSheet() && !client)
        co_return;
    GiftTarget target;
    target.liveId = stream_.id;
    target.recipient = stream_.host.handle;
    auto asking =
        liveGiftSheet() ? liveGiftSheet()(this, stream_.id) : openGiftSheet(this, *client, target);
    const std::optional<QString> gift = co_await std::move(asking);
    // No value or an empty id means that no gift was chosen.
    if (!self || left_ || !gift || gift->isEmpty())
        co_return;
    // Remembered before showing, so that onData() also accepts this id from others when the app
    // has no drawing of its own for it.
    knownGifts_.insert(*gift);
    showGift(*gift);
    try {
        if (room_ && room_->hasLocalParticipant()) {
            auto publishing = room_->publishData(QStringLiteral("g:%1").arg(*gift).toUtf8(), true);
            co_await std::move(publishing);
        }
    } catch (...) {
        // The gift is paid; only the others' burst is lost.
    }
}

QCoro::Task<void> LiveRoomScreen::report() {
    QPointer<LiveRoomScreen> self(this);
    const DiscoverL10n& t = env_.texts();
    auto asking = askReportReason(*sheets_, t, t.reportTitle());
    const std::optional<QString> reason = co_await std::move(asking);
    if (!self || !reason)
        co_return;
    try {
        auto sending = env_.discover->reportLive(stream_.id, *reason);
        const bool endedIt = co_await std::move(sending);
        if (!self)
            co_return;
        env_.say(env_.texts().liveReported());
        // The server's answer says whether the report ended the live; if so the screen shows it
        // without waiting for the room to close.
        if (endedIt && !ended_) {
            ended_ = true;
            emit changed();
        }
    } catch (...) {
        if (self)
            env_.say(errorText(env_.texts(), std::current_exception()));
    }
}

// Gives true when the screen was told to close. A viewer leaves without a question, and only the
// host has to confirm.
QCoro::Task<bool> LiveRoomScreen::end() {
    QPointer<LiveRoomScreen> self(this);
    if (host_) {
        const DiscoverL10n& t = env_.texts();
        auto* dialog = new ConfirmDialogModel(t.endLiveConfirm(), t.liveCancel(), t.endLive(), true,
                                              sheets_.get());
        auto asking = sheets_->show(QStringLiteral("confirmDialog"), dialog);
        co_await std::move(asking);
        // The dialog is a child of sheets_ and goes with the screen, so it must not be read before
        // this check.
        if (!self)
            co_return false;
        const bool yes = dialog->confirmed();
        // Without this each answered dialog would stay with sheets_ until the screen goes.
        dialog->deleteLater();
        if (!yes)
            co_return false;
    }
    close();
    co_return true;
}

// If the navigator did not pop the page, whoever shows the screen is asked to close it through the
// signal.
void LiveRoomScreen::close() {
    if (!env_.pop(this))
        emit closeRequested();
}

QCoro::Task<void> LiveRoomScreen::flip() {
    // Only the host's own camera can be turned; a viewer's track is not local.
    if (!room_ || !track_ || !track_->local())
        co_return;
    QPointer<LiveRoomScreen> self(this);
    // Changed before the wait and changed back if the switch fails, so front_ again names the
    // camera in use.
    front_ = !front_;
    try {
        auto switching = room_->switchCamera(front_);
        co_await std::move(switching);
    } catch (...) {
        if (self)
            front_ = !front_;
    }
}

// Checks again what the dock already disables, since the key comes from the view and may be older
// than the state. Unknown keys do nothing.
void LiveRoomScreen::act(const QString& key) {
    if (key == QLatin1String("live-heart") && !ended_)
        detach(this, sendHeart(), QStringLiteral("live heart"));
    else if (key == QLatin1String("live-gift") && !ended_)
        detach(this, sendGift(), QStringLiteral("live gift"));
    else if (key == QLatin1String("live-report"))
        detach(this, report(), QStringLiteral("live report"));
    else if (key == QLatin1String("live-flip") && host_)
        detach(this, flip(), QStringLiteral("live flip"));
    else if (key == QLatin1String("live-close"))
        detach(
            this,
            [](QPointer<LiveRoomScreen> self) -> QCoro::Task<void> {
                // Wraps end(), whose bool answer nobody needs here, in a task without a result.
                if (!self)
                    co_return;
                auto ending = self->end();
                co_await std::move(ending);
            }(this),
            QStringLiteral("live close"));
}

void LiveRoomScreen::openHost() {
    if (host_ || !env_.navigator || stream_.host.handle.isEmpty())
        return;
    env_.navigator->push(QStringLiteral("publicProfile"),
                         new PublicProfileScreen(env_, stream_.host.handle), true);
}

// Only builds the screen; the caller must also call start(), as openLiveViewer() does.
LiveRoomScreen* makeLiveViewerScreen(ProfilesEnv env, LiveStream stream, LiveRoomFactory rooms,
                                     Timers* timers) {
    return new LiveRoomScreen(std::move(env), std::move(stream), false, std::move(rooms), timers);
}

QCoro::Task<void> openLiveViewer(ProfilesEnv env, LiveStream stream, LiveRoomFactory rooms,
                                 Timers* timers) {
    if (!env.navigator || !env.discover)
        co_return;
    auto* screen = makeLiveViewerScreen(env, std::move(stream), std::move(rooms), timers);
    // Joining begins before the page is pushed, so the page opens in its connecting state. env is
    // copied into the screen because pushAndWait() still uses it.
    detach(screen, screen->start(), QStringLiteral("live start"));
    auto opening = env.pushAndWait(QStringLiteral("liveRoom"), screen);
    co_await std::move(opening);
}
