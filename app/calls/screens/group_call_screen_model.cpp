/*
 * Presents the group call held by a GroupCallManager as properties for a screen and turns button
 * presses back into manager calls. The session is not copied: text, tiles, controls and the people
 * list are derived from it on each read, and `changed` tells the screen to read again. That signal
 * follows the manager's own changes and, while the call is live, the ticks of life_. When the call
 * has ended or is gone, onChanged() hands over to life_, which runs the closing and finally leads
 * to closeRequested.
 */
#include "calls/screens/group_call_screen_model.h"

#include "calls/group/group_call_manager.h"
#include "calls/room/video_track.h"
#include "calls/screens/call_screen_shared.h"
#include "chat/avatar.h"
#include "l10n/calls/calls_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>

namespace {

// A guarded pointer: it becomes null by itself when the model is destroyed, so opened() turns
// false without an explicit reset.
QPointer<GroupCallScreenModel> groupScreenOpen;

} // namespace

GroupCallScreenModel::GroupCallScreenModel(GroupCallManager* manager, CallNames names,
                                           CallsContext context, const Clock& clock, Timers& timers,
                                           NativeChannels* channels, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , names_(std::move(names))
    , context_(std::move(context))
    , clock_(clock)
    , life_(new CallPageLife(timers, channels, this)) {
    if (manager_)
        connect(manager_, &GroupCallManager::changed, this, &GroupCallScreenModel::onChanged);
    // The tick makes the screen read the running time in status() again. It is dropped once the
    // call is no longer live, as an ended call's status has no clock.
    connect(life_, &CallPageLife::tick, this, [this] {
        if (live())
            emit changed();
    });
    connect(life_, &CallPageLife::closed, this, &GroupCallScreenModel::closeRequested);
    // If the call is already over, the manager may have no further change to report, and the
    // screen would stay. The check is run once from the event loop instead of here, so the creator
    // can first connect to closeRequested.
    if (!call() || call()->state == GroupCallState::ended)
        QTimer::singleShot(0, this, &GroupCallScreenModel::onChanged);
}

GroupCallScreenModel::~GroupCallScreenModel() = default;

bool GroupCallScreenModel::closing() const {
    return life_->closing();
}

bool GroupCallScreenModel::opened() {
    return !groupScreenOpen.isNull();
}

void GroupCallScreenModel::setOpened(GroupCallScreenModel* model) {
    groupScreenOpen = model;
}

// Points at the session the manager holds, so the result is good only for immediate use. Fetch it
// again after anything that may change or dismiss the call, above all after a suspension.
const GroupCallSession* GroupCallScreenModel::call() const {
    return manager_ && manager_->call ? &*manager_->call : nullptr;
}

const CallsL10n& GroupCallScreenModel::texts() const {
    return context_.texts();
}

// Account and device joined by a colon, the form in which peers are identified too. Taking the
// part before the first colon therefore gives the account for any tile or person.
QString GroupCallScreenModel::ownIdentity() const {
    return names_.accountId + u':' + names_.deviceId;
}

QString GroupCallScreenModel::view() const {
    const GroupCallSession* c = call();
    if (!c)
        return QStringLiteral("empty");
    // A call that ended before connecting stays in the ringing view, so a declined invitation does
    // not jump to the in-call layout just before closing.
    if (c->state == GroupCallState::ringing ||
        (c->state == GroupCallState::ended && !c->connectedAt))
        return QStringLiteral("ringing");
    return QStringLiteral("inCall");
}

QString GroupCallScreenModel::name() const {
    const GroupCallSession* c = call();
    if (!c)
        return {};
    return groupCallName(names_.groupTitle ? names_.groupTitle(c->conversationId) : std::nullopt,
                         texts());
}

// Needs a current call, which status() has checked before coming here. An error, if there is one,
// is told in preference to the plain end reason.
QString GroupCallScreenModel::endedText() const {
    const GroupCallSession* c = call();
    return c->error ? groupCallErrorText(texts(), *c->error) : endText(c->end, texts());
}

QString GroupCallScreenModel::status() const {
    const GroupCallSession* c = call();
    if (!c)
        return {};
    const CallsL10n& t = texts();
    // Ended has to be tested first: view() also answers "ringing" for a call that ended before it
    // connected, and the other order would show that one as still coming in.
    if (c->state == GroupCallState::ended)
        return endedText();
    if (view() == QLatin1String("ringing"))
        return c->video ? t.statusIncomingVideo() : t.statusIncomingVoice();
    if (c->state != GroupCallState::active)
        return t.statusConnecting();
    // With three peers this counts four people, as peopleCount() includes the user.
    return t.groupPeople(peopleCount()) + QStringLiteral(" · ") + groupCallClock(*c, clock_.now());
}

QString GroupCallScreenModel::startedBy() const {
    const GroupCallSession* c = call();
    // Empty for a call the user started, where naming the starter would say nothing new.
    if (!c || c->outgoing)
        return {};
    return texts().groupStartedBy(names_.nameInOf(c->conversationId, c->startedBy));
}

QString GroupCallScreenModel::encrypted() const {
    return texts().endToEndEncrypted();
}

bool GroupCallScreenModel::live() const {
    return call() && call()->state != GroupCallState::ended;
}

QString GroupCallScreenModel::minimizeTip() const {
    return texts().minimizeCall();
}

QString GroupCallScreenModel::peopleTip() const {
    return texts().participants();
}

bool GroupCallScreenModel::videoFull() const {
    return call() && call()->videoFull;
}

QString GroupCallScreenModel::videoFullText() const {
    return texts().videoFull();
}

bool GroupCallScreenModel::waiting() const {
    // True when the user is in the call alone. While connecting, an empty peer list does not count
    // as waiting.
    return call() && call()->state == GroupCallState::active && call()->peers.isEmpty();
}

QString GroupCallScreenModel::waitingText() const {
    return texts().groupWaiting();
}

int GroupCallScreenModel::peopleCount() const {
    // The one added is this device, which is not in `peers`. Zero stands for no call at all, so a
    // call without peers gives 1.
    return call() ? int(call()->peers.size()) + 1 : 0;
}

QList<GroupTile> GroupCallScreenModel::tileList() const {
    const GroupCallSession* c = call();
    if (!c)
        return {};
    GroupTile own;
    own.id = ownIdentity();
    own.name = texts().you();
    own.camera = c->camera;
    own.muted = c->muted;
    // Without a room the own tile is still listed, just with no track to show.
    if (manager_->room())
        own.track = manager_->room()->localVideo();
    const QString conversation = c->conversationId;
    return groupTiles(own, c->peers, [&](const QString& account) {
        return names_.nameInOf(conversation, account);
    });
}

QVariantList GroupCallScreenModel::tiles() const {
    QVariantList out;
    const GroupCallSession* c = call();
    if (!c)
        return out;
    const CallsL10n& t = texts();
    for (const GroupTile& tile : tileList()) {
        // Both sides are full identities with the device part, so of two devices on one account
        // only the speaking one is marked. Speaking takes precedence over muted in the label.
        const bool speaking = c->activeSpeaker == tile.id;
        const QString label = speaking     ? t.speaking(tile.name)
                              : tile.muted ? t.tileMuted(tile.name)
                                           : tile.name;
        // "video" needs both the tile's flag and an actual track, so a camera that is on but has
        // delivered no track yet does not count as a picture. The fill is taken from the account
        // part, "a1" of "a1:d2", so all devices of a person share a colour.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("tile-") + tile.id},
                           {QStringLiteral("id"), tile.id},
                           {QStringLiteral("name"), tile.name},
                           {QStringLiteral("initials"), initials_.of(tile.name)},
                           {QStringLiteral("fill"), avatarFill(tile.id.section(u':', 0, 0))},
                           {QStringLiteral("video"), tile.video && tile.track},
                           {QStringLiteral("muted"), tile.muted},
                           {QStringLiteral("mirror"), tile.mirror},
                           {QStringLiteral("speaking"), speaking},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("track"),
                            QVariant::fromValue(static_cast<QObject*>(tile.track.data()))}};
    }
    return out;
}

// The keys given out here are the ones press() compares against, so both have to be changed
// together.
QList<CallControl> GroupCallScreenModel::controlList() const {
    const GroupCallSession* c = call();
    if (!c || c->state == GroupCallState::ended)
        return {};
    const CallsL10n& t = texts();
    const QString highlight = QStringLiteral("highlight");
    const QString plain = QStringLiteral("plain");
    // Ended calls have returned above, so this is a call that is really ringing, and it offers
    // nothing but decline and accept.
    if (view() == QLatin1String("ringing"))
        return {{QStringLiteral("group-call-decline"),
                 t.declineCall(),
                 {},
                 QStringLiteral("call-off"),
                 QStringLiteral("red")},
                {QStringLiteral("group-call-accept"),
                 t.joinCall(),
                 {},
                 c->video ? QStringLiteral("video") : QStringLiteral("call"),
                 QStringLiteral("teal")}};
    QList<CallControl> out;
    out.push_back({QStringLiteral("group-call-mute"),
                   c->muted ? t.unmute() : t.mute(),
                   {},
                   c->muted ? QStringLiteral("mic-off") : QStringLiteral("mic"),
                   c->muted ? highlight : plain});
    out.push_back({QStringLiteral("group-call-camera"), t.camera(),
                   c->camera ? t.cameraOffHint() : t.cameraOnHint(),
                   c->camera ? QStringLiteral("video") : QStringLiteral("video-off"),
                   c->camera ? highlight : plain});
    // Switching cameras makes sense only while one is running, so the bar has five controls with
    // the camera on and four with it off.
    if (c->camera)
        out.push_back({QStringLiteral("group-call-flip"),
                       t.switchCamera(),
                       {},
                       QStringLiteral("swap"),
                       plain});
    out.push_back({QStringLiteral("group-call-speaker"),
                   t.audioSpeaker(),
                   {},
                   c->speaker ? QStringLiteral("speaker") : QStringLiteral("call"),
                   c->speaker ? highlight : plain});
    out.push_back({QStringLiteral("group-call-leave"),
                   t.leaveCall(),
                   {},
                   QStringLiteral("call-off"),
                   QStringLiteral("red")});
    return out;
}

QVariantList GroupCallScreenModel::controls() const {
    QVariantList out;
    for (const CallControl& c : controlList())
        out << c.toMap();
    return out;
}

QString GroupCallScreenModel::peopleTitle() const {
    return texts().participants() + QStringLiteral(" · ") + QString::number(peopleCount());
}

QVariantList GroupCallScreenModel::people() const {
    QVariantList out;
    const GroupCallSession* c = call();
    if (!c)
        return out;
    const auto row = [this](const QString& id, const QString& name, bool muted, bool camera) {
        return QVariantMap{{QStringLiteral("key"), QStringLiteral("person-") + id},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("initials"), initials_.of(name)},
                           {QStringLiteral("fill"), avatarFill(id.section(u':', 0, 0))},
                           {QStringLiteral("muted"), muted},
                           {QStringLiteral("camera"), camera}};
    };
    // The user comes first, followed by the peers in the session's order. That makes as many rows
    // as peopleCount() reports in the title.
    out << row(ownIdentity(), texts().you(), c->muted, c->camera);
    for (const GroupPeer& p : c->peers)
        out << row(p.identity, names_.nameInOf(c->conversationId, p.identity.section(u':', 0, 0)),
                   p.muted, p.camera);
    return out;
}

QVariantMap GroupCallScreenModel::grid(double width, double height) const {
    const GridGeometry g = gridGeometry(peopleCount(), QSizeF(width, height));
    // The cells keep their shape and shrink until the grid, gaps included, fits the area.
    double scale = 0;
    // Without rows or with an empty cell the scale stays 0, which avoids dividing by zero and
    // yields cells of no size.
    if (g.rows > 0 && g.cell.width() > 0 && g.cell.height() > 0) {
        const double across = (width - GridGeometry::kGap * (g.columns - 1)) / g.columns;
        const double down = (height - GridGeometry::kGap * (g.rows - 1)) / g.rows;
        // The tighter direction decides. For a cell of 160 by 90 with 80 across and 90 down per
        // cell, the ratios are 0.5 and 1, so it becomes 80 by 45. An area smaller than its gaps
        // would give a negative ratio, which is raised to 0.
        scale = std::max(0.0, std::min(across / g.cell.width(), down / g.cell.height()));
    }
    return {{QStringLiteral("columns"), g.columns},
            {QStringLiteral("rows"), g.rows},
            {QStringLiteral("cellWidth"), g.cell.width() * scale},
            {QStringLiteral("cellHeight"), g.cell.height() * scale},
            {QStringLiteral("gap"), GridGeometry::kGap}};
}

void GroupCallScreenModel::shown() {
    life_->shown();
}

// Runs on each change of the manager. A live call is simply passed on to the screen; anything
// else, including no call, begins the closing.
void GroupCallScreenModel::onChanged() {
    if (live()) {
        emit changed();
        return;
    }
    // The callback may run after the manager is gone, so it holds a guarded pointer of its own and
    // does not reach through this model.
    QPointer<GroupCallManager> manager = manager_;
    if (!life_->close([manager] {
            if (manager)
                manager->dismiss();
        }))
        return;
    // Reached only when close() returned true. The people list is shut here, as it cannot be
    // opened again once the call has ended.
    peopleOpen_ = false;
    emit changed();
}

// Turns the camera on or off and tells the user if that failed. A refusal keeps its own code, any
// other exception becomes "camera", and no exception leaves this coroutine.
QCoro::Task<void> GroupCallScreenModel::toggleCamera(bool on) {
    // The model can be destroyed while the coroutine is suspended. Locals live on in the
    // coroutine's frame, so this guard can still be asked afterwards, when members may no longer
    // exist.
    QPointer<GroupCallScreenModel> self(this);
    QPointer<GroupCallManager> manager = manager_;
    QString failure;
    try {
        auto turning = manager->setCamera(on);
        co_await std::move(turning);
    } catch (const GroupCallRefused& refused) {
        failure = refused.code();
    } catch (...) {
        failure = QStringLiteral("camera");
    }
    // The order of the tests counts: `self` has to be checked before context_, which is a member.
    // After this line the model is known to exist, so texts() can be used.
    if (failure.isEmpty() || !self || !context_.showSnack)
        co_return;
    context_.showSnack(failure == QLatin1String("camera") ? texts().cameraFailed()
                                                          : groupCallErrorText(texts(), failure));
}

// Ignores keys it does not know and any press after the call has ended. The toggles ask for the
// opposite of the session's present state: pressing mute while muted sends setMuted(false). The
// camera goes through toggleCamera() so that a failure gets a message, while the other actions go
// straight to the manager.
void GroupCallScreenModel::press(const QString& key) {
    const GroupCallSession* c = call();
    if (!c || !manager_ || !live())
        return;
    GroupCallManager* m = manager_;
    if (key == QLatin1String("group-call-decline"))
        detach(this, m->decline(), QStringLiteral("group decline"));
    else if (key == QLatin1String("group-call-accept"))
        detach(this, m->accept(), QStringLiteral("group accept"));
    else if (key == QLatin1String("group-call-mute"))
        detach(this, m->setMuted(!c->muted), QStringLiteral("group mute"));
    else if (key == QLatin1String("group-call-camera"))
        detach(this, toggleCamera(!c->camera), QStringLiteral("group camera"));
    else if (key == QLatin1String("group-call-flip"))
        detach(this, m->switchCamera(), QStringLiteral("group flip"));
    else if (key == QLatin1String("group-call-speaker"))
        detach(this, m->setSpeaker(!c->speaker), QStringLiteral("group speaker"));
    else if (key == QLatin1String("group-call-leave"))
        detach(this, m->leave(), QStringLiteral("group leave"));
}

// Asks for the screen to be closed without touching the call, which stays with the manager. After
// the end it does nothing, since life_ is then in charge of closing.
void GroupCallScreenModel::minimize() {
    if (live())
        emit closeRequested();
}

void GroupCallScreenModel::openPeople() {
    // The list opens only during a live call, and a repeated request emits nothing.
    if (!live() || peopleOpen_)
        return;
    peopleOpen_ = true;
    emit changed();
}

void GroupCallScreenModel::closePeople() {
    // Unlike opening, closing does not depend on the call's state. If onChanged() has already shut
    // the list, this does nothing.
    if (!peopleOpen_)
        return;
    peopleOpen_ = false;
    emit changed();
}
