/*
 * Turns the manager's current call into what the one-to-one page draws, and the page's key strings
 * back into manager calls. The getters read the call afresh, and one changed signal, fired by
 * manager changes, the second tick, new media video and local state such as the sheet, tells QML
 * to read them again. A press starts a task on the manager, and its effect comes back through
 * onChanged. Once the call is gone or ended, onChanged starts the delayed close, whose end is
 * passed on as closeRequested.
 */
#include "calls/screens/call_screen_model.h"

#include "calls/call_manager.h"
#include "calls/room/video_track.h"
#include "calls/screens/call_screen_shared.h"
#include "calls/screens/group_call_view.h"
#include "chat/avatar.h"
#include "l10n/calls/calls_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QVariantMap>

namespace {

// The pushed one-to-one screen; gone with its model, so a disposed screen clears it.
QPointer<CallScreenModel> screenPushed;

// These strings serve twice: as icon names in audioRouteIcon and as the tail of the audio sheet's
// row keys. choose() rebuilds the same keys to find the picked route, so they must stay distinct;
// speaker, for instance, becomes "audio-route-speaker".
QString routeKey(AudioRoute route) {
    switch (route) {
    case AudioRoute::earpiece:
        return QStringLiteral("earpiece");
    case AudioRoute::speaker:
        return QStringLiteral("speaker");
    case AudioRoute::bluetooth:
        return QStringLiteral("bluetooth");
    case AudioRoute::headset:
        return QStringLiteral("headset");
    }
    return {};
}

QVariantMap sheetRow(const QString& key, const QString& icon, const QString& text,
                     const QString& note = {}, bool checked = false) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("text"), text},
            {QStringLiteral("note"), note},
            {QStringLiteral("checked"), checked}};
}

} // namespace

QVariantMap CallControl::toMap() const {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("hint"), hint},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("style"), style}};
}

QString audioRouteIcon(AudioRoute route) {
    // The earpiece is drawn as a handset; the other routes' icons carry their names.
    return route == AudioRoute::earpiece ? QStringLiteral("call") : routeKey(route);
}

CallScreenModel::CallScreenModel(CallManager* manager, CallNames names, CallsContext context,
                                 const Clock& clock, Timers& timers, NativeChannels* channels,
                                 QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , names_(std::move(names))
    , context_(std::move(context))
    , clock_(clock)
    , life_(new CallPageLife(timers, channels, this)) {
    // Without a manager the model still works: call() returns null and the getters give their
    // no-call values.
    if (manager_) {
        connect(manager_, &CallManager::changed, this, &CallScreenModel::onChanged);
        renderersReady_ = manager_->media() != nullptr;
        followMedia();
    }
    // The running call time in status() depends on the clock alone, so without this tick it would
    // stand still between manager changes.
    connect(life_, &CallPageLife::tick, this, [this] {
        if (hasCall())
            emit changed();
    });
    connect(life_, &CallPageLife::closed, this, &CallScreenModel::closeRequested);
    // A page opened on a missing or ended call must still close, though no further manager change
    // may come. The zero timer puts this off until the event loop runs, so the creator can connect
    // to the signals first.
    if (!call() || call()->state == CallState::ended)
        QTimer::singleShot(0, this, &CallScreenModel::onChanged);
}

CallScreenModel::~CallScreenModel() = default;

bool CallScreenModel::closing() const {
    return life_->closing();
}

bool CallScreenModel::pushed() {
    return !screenPushed.isNull();
}

void CallScreenModel::setPushed(CallScreenModel* model) {
    screenPushed = model;
}

const CallsL10n& CallScreenModel::texts() const {
    return context_.texts();
}

// Points at the manager's own session, not a copy. Take it again after a co_await instead of
// keeping it, since the call can be gone by then.
const CallSession* CallScreenModel::call() const {
    return manager_ && manager_->call ? &*manager_->call : nullptr;
}

bool CallScreenModel::hasCall() const {
    return call() != nullptr;
}

QString CallScreenModel::peerId() const {
    return call() ? call()->peer : QString();
}

QString CallScreenModel::peerName() const {
    return call() ? names_.displayNameOf(call()->peer) : QString();
}

// The photo callback is optional, and calling an empty std::function throws, hence the test before
// the call.
QString CallScreenModel::peerPhoto() const {
    return call() && names_.photo ? names_.photo(call()->peer) : QString();
}

QString CallScreenModel::peerInitials() const {
    return callInitials(peerName());
}

QColor CallScreenModel::peerFill() const {
    return avatarFill(peerId());
}

// The order of the checks sets what wins. Own sharing hides every other text until the call ends,
// and the peer's sharing hides the clock and the reconnecting text. With both sides sharing in an
// active call, the line says that you are sharing.
QString CallScreenModel::status() const {
    const CallSession* c = call();
    if (!c)
        return {};
    const CallsL10n& t = texts();
    if (c->screen && c->state != CallState::ended)
        return t.youAreSharing();
    if (c->state == CallState::active && c->remoteScreen)
        return t.peerIsSharing(peerName());
    switch (c->state) {
    case CallState::ringingOut:
        return t.statusCalling();
    case CallState::ringingIn:
        return c->video ? t.statusIncomingVideo() : t.statusIncomingVoice();
    case CallState::connecting:
        return t.statusConnecting();
    case CallState::active:
        return c->reconnecting ? t.statusReconnecting() : callClock(*c, clock_.now());
    case CallState::ended:
        return endText(c->end, t);
    }
    return {};
}

QString CallScreenModel::encrypted() const {
    return texts().endToEndEncrypted();
}

// A shared screen counts as video just like a camera. showAvatar() is the reverse of this while
// there is a call, so the page shows either the picture or the avatar.
bool CallScreenModel::remoteVideo() const {
    const CallSession* c = call();
    return c && c->state == CallState::active && renderersReady_ &&
           (c->remoteCamera || c->remoteScreen);
}

bool CallScreenModel::remoteFitWhole() const {
    return remoteVideo() && call()->remoteScreen;
}

// Unlike the peer's video, the own picture may already show while connecting. It also widens
// sideMargin() from 16 to 136 and decides whether flip() does anything.
bool CallScreenModel::preview() const {
    const CallSession* c = call();
    return c && (c->state == CallState::connecting || c->state == CallState::active) && c->camera &&
           renderersReady_;
}

bool CallScreenModel::minimizable() const {
    return call() && call()->state != CallState::ended;
}

bool CallScreenModel::ringingIn() const {
    return call() && call()->state == CallState::ringingIn;
}

// An unset route reads as the earpiece. controlList(), sheetItems() and nextRoute() use the same
// default, and they have to agree or the button's name, icon, tick and next step would drift
// apart.
QString CallScreenModel::routeName(std::optional<AudioRoute> route) const {
    const CallsL10n& t = texts();
    switch (route.value_or(AudioRoute::earpiece)) {
    case AudioRoute::earpiece:
        return t.audioEarpiece();
    case AudioRoute::speaker:
        return t.audioSpeaker();
    case AudioRoute::bluetooth:
        return t.audioBluetooth();
    case AudioRoute::headset:
        return t.audioHeadset();
    }
    return {};
}

// Builds the buttons in list order, with the keys press() understands. An incoming ring gives two,
// decline and accept. Other live states give mute, audio, more and end, with the camera in front
// when canVideo() holds: five with a video path, four without. No call or an ended one gives an
// empty list.
QList<CallControl> CallScreenModel::controlList() const {
    const CallSession* c = call();
    if (!c || c->state == CallState::ended)
        return {};
    const CallsL10n& t = texts();
    const QString hangUp = QStringLiteral("call-off");
    if (c->state == CallState::ringingIn)
        return {
            {QStringLiteral("call-decline"), t.declineCall(), {}, hangUp, QStringLiteral("red")},
            {QStringLiteral("call-accept"),
             t.acceptCall(),
             {},
             c->video ? QStringLiteral("video") : QStringLiteral("call"),
             QStringLiteral("teal")}};
    QList<CallControl> out;
    const QString highlight = QStringLiteral("highlight");
    const QString plain = QStringLiteral("plain");
    if (canVideo())
        out.push_back({QStringLiteral("call-camera"), t.camera(),
                       c->camera ? t.cameraOffHint() : t.cameraOnHint(),
                       c->camera ? QStringLiteral("video") : QStringLiteral("video-off"),
                       c->camera ? highlight : plain});
    out.push_back({QStringLiteral("call-mute"),
                   c->muted ? t.unmute() : t.mute(),
                   {},
                   c->muted ? QStringLiteral("mic-off") : QStringLiteral("mic"),
                   c->muted ? highlight : plain});
    const AudioRoute route = c->audioRoute.value_or(AudioRoute::earpiece);
    out.push_back({QStringLiteral("call-audio"),
                   routeName(route),
                   {},
                   audioRouteIcon(route),
                   route == AudioRoute::speaker ? highlight : plain});
    // Lit while the own screen is shared, because the row that stops the sharing sits in the sheet
    // behind this button.
    out.push_back({QStringLiteral("call-more"),
                   t.moreActions(),
                   {},
                   QStringLiteral("more"),
                   c->screen ? highlight : plain});
    out.push_back({QStringLiteral("call-end"), t.end(), {}, hangUp, QStringLiteral("red")});
    return out;
}

QVariantList CallScreenModel::controls() const {
    QVariantList out;
    for (const CallControl& c : controlList())
        out << c.toMap();
    return out;
}

VideoTrack* CallScreenModel::localTrack() const {
    return localTrack_.data();
}

VideoTrack* CallScreenModel::remoteTrack() const {
    return remoteTrack_.data();
}

// QML gets the track only while the preview is due; localTrack_ itself is kept, so turning the
// camera back on can show it again without a new track.
QObject* CallScreenModel::localTrackObject() const {
    return preview() ? localTrack_.data() : nullptr;
}

QObject* CallScreenModel::remoteTrackObject() const {
    return remoteVideo() ? remoteTrack_.data() : nullptr;
}

QString CallScreenModel::minimizeTip() const {
    return texts().minimizeCall();
}

QString CallScreenModel::flipTip() const {
    return texts().switchCamera();
}

// Rows are built on each read, so an open sheet follows the call: the screen row switches between
// share and stop, and the tick moves with the current route. The audio rows come from the list
// chooseAudio() stored when it opened the sheet.
QVariantList CallScreenModel::sheetItems() const {
    QVariantList out;
    const CallSession* c = call();
    if (!c)
        return out;
    const CallsL10n& t = texts();
    if (sheet_ == QLatin1String("more")) {
        if (canVideo()) {
            if (c->screen)
                out << sheetRow(QStringLiteral("more-screen"), QStringLiteral("screen-stop"),
                                t.stopSharing());
            else
                out << sheetRow(QStringLiteral("more-screen"), QStringLiteral("screen-share"),
                                t.shareScreen(), t.shareScreenNote());
        }
        if (c->camera)
            out << sheetRow(QStringLiteral("more-flip"), QStringLiteral("swap"), t.switchCamera());
        const AudioRoute route = c->audioRoute.value_or(AudioRoute::earpiece);
        out << sheetRow(QStringLiteral("more-audio"), audioRouteIcon(route), routeName(route));
    } else if (sheet_ == QLatin1String("audio")) {
        const AudioRoute current = c->audioRoute.value_or(AudioRoute::earpiece);
        for (AudioRoute r : sheetRoutes_)
            out << sheetRow(QStringLiteral("audio-route-") + routeKey(r), audioRouteIcon(r),
                            routeName(r), {}, r == current);
    }
    return out;
}

void CallScreenModel::setTracks(VideoTrack* local, VideoTrack* remote) {
    if (localTrack_ == local && remoteTrack_ == remote)
        return;
    localTrack_ = local;
    remoteTrack_ = remote;
    emit changed();
}

// Until setVideoPath() is used the manager decides. After that the stored value decides, but true
// still needs a connecting or active call: with true set while ringing out, there is no camera
// button yet.
bool CallScreenModel::canVideo() const {
    if (!videoPath_)
        return manager_ && manager_->canVideo();
    const CallSession* c = call();
    return *videoPath_ && c && (c->state == CallState::connecting || c->state == CallState::active);
}

void CallScreenModel::setVideoPath(bool on) {
    videoPath_ = on;
    emit changed();
}

// Runs on manager changes and on the media's own signal, and can be repeated freely: the link is
// renewed only when the media object differs. The stored connection lets the old link be cut
// without touching others.
void CallScreenModel::followMedia() {
    WebRtcCallMedia* media = manager_ ? manager_->media() : nullptr;
    if (media != followed_) {
        disconnect(followedLink_);
        followed_ = media;
        if (media)
            followedLink_ = connect(media, &WebRtcCallMedia::videoChanged, this, [this] {
                followMedia();
                emit changed();
            });
    }
    // The videos as the media has them; a host that set its own tracks keeps them.
    if (media) {
        if (VideoTrack* remote = media->remoteVideo())
            remoteTrack_ = remote;
        if (VideoTrack* local = media->previewVideo())
            localTrack_ = local;
    }
}

void CallScreenModel::setRenderersReady(bool ready) {
    if (renderersReady_ == ready)
        return;
    renderersReady_ = ready;
    emit changed();
}

void CallScreenModel::shown() {
    life_->shown();
}

// A live call refreshes the page and returns. Anything else, no call or an ended one, starts the
// close. close() starts it once, so further changes during the delay stop at its false result.
void CallScreenModel::onChanged() {
    const CallSession* c = call();
    if (c && c->state != CallState::ended) {
        // Readiness is only ever raised here; media going away does not lower it.
        if (manager_->media() && !renderersReady_)
            renderersReady_ = true;
        followMedia();
        emit changed();
        return;
    }
    // Only an ended call is dismissed; a call that rang meanwhile stays.
    QPointer<CallManager> manager = manager_;
    if (!life_->close([manager] {
            if (manager)
                manager->dismiss();
        }))
        return;
    // An open sheet would offer choices for a call that is over. The signal also lets QML see
    // closing() turn true.
    sheet_.clear();
    emit changed();
}

// Awaits the action and turns any exception into a snack with the given text, so the failure goes
// no further. Both parameters are taken by value because the coroutine outlives the caller's
// expression.
QCoro::Task<void> CallScreenModel::attempt(QCoro::Task<void> action, QString failure) {
    QPointer<CallScreenModel> self(this);
    bool failed = false;
    try {
        co_await std::move(action);
    } catch (...) {
        failed = true;
    }
    // The model may have been destroyed during the await, so self is tested before context_, which
    // is a member, is touched.
    if (failed && self && context_.showSnack)
        context_.showSnack(failure);
}

// Keys are checked against the state at the moment of the press, since QML may still show older
// buttons. While a call rings in, only accept and decline pass; afterwards those two match
// nothing. Camera and mute send the opposite of the session's present value.
void CallScreenModel::press(const QString& key) {
    const CallSession* c = call();
    if (!c || !manager_ || closing())
        return;
    const auto run = [this](QCoro::Task<void> task, const QString& what) {
        detach(this, std::move(task), what);
    };
    if (key == QLatin1String("call-accept") && c->state == CallState::ringingIn)
        run(manager_->accept(), QStringLiteral("accept call"));
    else if (key == QLatin1String("call-decline") && c->state == CallState::ringingIn)
        run(manager_->decline(), QStringLiteral("decline call"));
    else if (c->state == CallState::ringingIn)
        return;
    else if (key == QLatin1String("call-camera") && canVideo())
        run(attempt(manager_->setCamera(!c->camera), texts().cameraFailed()),
            QStringLiteral("call camera"));
    else if (key == QLatin1String("call-mute"))
        run(manager_->setMuted(!c->muted), QStringLiteral("call mute"));
    else if (key == QLatin1String("call-audio"))
        run(chooseAudio(), QStringLiteral("call audio"));
    else if (key == QLatin1String("call-more")) {
        sheet_ = QStringLiteral("more");
        emit changed();
    } else if (key == QLatin1String("call-end"))
        run(manager_->hangUp(), QStringLiteral("hang up"));
}

// Leaves the page while the call goes on: nothing is dismissed or hung up, and the closing delay
// is not used.
void CallScreenModel::minimize() {
    if (minimizable())
        emit closeRequested();
}

void CallScreenModel::flip() {
    if (manager_ && preview())
        detach(this, manager_->switchCamera(), QStringLiteral("call flip"));
}

void CallScreenModel::choose(const QString& key) {
    // The sheet is cleared before the choice is handled, so an empty key simply closes it.
    // Clearing it afterwards could wipe the audio sheet that "more-audio" opens through
    // chooseAudio().
    const QString was = std::exchange(sheet_, QString());
    emit changed();
    const CallSession* c = call();
    if (!c || !manager_ || key.isEmpty())
        return;
    if (was == QLatin1String("more")) {
        if (key == QLatin1String("more-screen"))
            detach(this, attempt(manager_->setScreenShare(!c->screen), texts().screenFailed()),
                   QStringLiteral("call screen share"));
        else if (key == QLatin1String("more-flip"))
            detach(this, manager_->switchCamera(), QStringLiteral("call flip"));
        else if (key == QLatin1String("more-audio"))
            detach(this, chooseAudio(), QStringLiteral("call audio"));
        return;
    }
    if (was == QLatin1String("audio")) {
        // Takes the stored routes out while searching them, so the list is used for one choice and
        // the next sheet brings a fresh one.
        for (AudioRoute r : std::exchange(sheetRoutes_, {}))
            if (key == QStringLiteral("audio-route-") + routeKey(r))
                detach(this, manager_->setAudioRoute(r), QStringLiteral("call audio route"));
    }
}

// Switches between speaker and earpiece. With earpiece and speaker on offer, an unset route or the
// earpiece gives speaker, and speaker gives earpiece; without an earpiece in the list, speaker
// stays.
AudioRoute CallScreenModel::nextRoute(const QList<AudioRoute>& routes,
                                      std::optional<AudioRoute> current) {
    if (current.value_or(AudioRoute::earpiece) == AudioRoute::speaker)
        return routes.contains(AudioRoute::earpiece) ? AudioRoute::earpiece : AudioRoute::speaker;
    return AudioRoute::speaker;
}

// Refreshes the routes first, so the decision rests on the present devices. More than two routes
// open the sheet, two or fewer switch at once: earpiece, speaker and bluetooth ask, earpiece and
// speaker just toggle.
QCoro::Task<void> CallScreenModel::chooseAudio() {
    QPointer<CallScreenModel> self(this);
    if (!manager_)
        co_return;
    QPointer<CallManager> manager = manager_;
    auto refreshing = manager->refreshAudioRoutes();
    co_await std::move(refreshing);
    // During the refresh the page, the manager or the call may have gone; each is tested before
    // the lines below use it.
    if (!self || !manager || !manager->call)
        co_return;
    const QList<AudioRoute> routes = manager->call->audioRoutes;
    const std::optional<AudioRoute> current = manager->call->audioRoute;
    if (routes.size() > 2) {
        sheetRoutes_ = routes;
        sheet_ = QStringLiteral("audio");
        emit changed();
        co_return;
    }
    auto setting = manager->setAudioRoute(nextRoute(routes, current));
    co_await std::move(setting);
}
