/*
 * Runs the account's group call, one session at a time, from a ring or a start through joining and
 * active to ended. Going in takes a fixed order: a room token from the server, the media key from
 * the chat, the room connection, then the microphone, and only then is the call active. Other work
 * can run during each wait, so coroutines keep the serial number of their session and compare it
 * afterwards. Endings go through finish(), which writes the log record and lets the room go. Chat
 * signals start and stop ringing, while other chat changes may bring a new key.
 */
#include "calls/group/group_call_manager.h"

#include "calls/call_log.h"
#include "calls/group/group_call_ports.h"
#include "chat/chat_types.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <openssl/rand.h>
#include <stdexcept>

namespace {

const QString kBusy = QStringLiteral("busy");
const QString kUnavailable = QStringLiteral("unavailable");

// Leaves a room that is no longer the call's; it goes once it has left.
QCoro::Task<void> leaveAndDrop(std::unique_ptr<LiveKitGroupRoom> room) {
    // Nobody waits for the result, so a failed leave is swallowed; the room is destroyed all the
    // same when this coroutine ends.
    try {
        auto leaving = room->leave();
        co_await std::move(leaving);
    } catch (...) {
    }
}

} // namespace

// what_ is built from text(), which reads code_, so code_ has to be declared before what_ in the
// class.
GroupCallRefused::GroupCallRefused(QString code)
    : code_(std::move(code))
    , what_(text().toStdString()) {}

QString GroupCallRefused::text() const {
    return QStringLiteral("GroupCallRefused(%1)").arg(code_);
}

GroupCallSession::GroupCallSession(QString callId, QString conversationId, bool outgoing,
                                   QString startedBy, GroupCallState state, bool video,
                                   Time startedAt)
    : callId(std::move(callId))
    , conversationId(std::move(conversationId))
    , startedBy(std::move(startedBy))
    , outgoing(outgoing)
    , video(video)
    , startedAt(startedAt)
    , state(state) {}

GroupCallManager::GroupCallManager(GroupCallChat* chat, std::shared_ptr<GroupCallServer> server,
                                   CallLog* log, RoomFactory rooms, Clock& clock, Timers& timers,
                                   QObject* parent)
    : QObject(parent)
    , chat_(chat)
    , server_(std::move(server))
    , log_(log)
    , rooms_(std::move(rooms))
    , clock_(clock)
    , timers_(timers) {
    // Without a chat nothing is connected, and start() and join() refuse with "not_ready".
    if (!chat_)
        return;
    chatLinks_ << connect(chat_, &GroupCallChat::signal, this, &GroupCallManager::handleSignal);
    // The signal does not say what changed, so maybeRekey() itself finds out whether the key epoch
    // moved.
    chatLinks_ << connect(chat_, &GroupCallChat::changed, this, [this] {
        detach(this, maybeRekey(), QStringLiteral("group call rekey"));
    });
}

GroupCallManager::~GroupCallManager() {
    dispose();
}

// Builds a random UUID of version 4 in its usual text form. Throws rather than use weak bytes when
// the random source fails.
QString GroupCallManager::newCallId() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        throw std::runtime_error("no random bytes");
    // Fixes the version and variant bits and keeps the other bits random: 0xAB becomes 0x4B here,
    // and 0xFF becomes 0xBF in byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b), sizeof b).toHex());
    // The 32 hex digits are cut 8-4-4-4-12, giving 36 characters with the dashes.
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) +
           u'-' + hex.mid(20);
}

// A call that is still ringing does not count as being in it.
bool GroupCallManager::inCallIn(const QString& conversationId) const {
    return call && call->conversationId == conversationId &&
           (call->state == GroupCallState::joining || call->state == GroupCallState::active);
}

// Counts this device's camera along with the peers', since the limit in setCamera() is on the
// whole call.
int GroupCallManager::camerasOn() const {
    if (!call)
        return 0;
    int n = call->camera ? 1 : 0;
    for (const GroupPeer& p : call->peers)
        n += p.camera ? 1 : 0;
    return n;
}

// The test to make after each wait. A new session, a dismissal and setCurrent() raise serial_, but
// finish() does not, so the ended state is tested as well. It reads members: where the manager
// itself may have gone, test the guarded pointer first.
bool GroupCallManager::alive(quint64 serial) const {
    return !disposed_ && serial == serial_ && call && call->state != GroupCallState::ended;
}

void GroupCallManager::notify() {
    if (!disposed_)
        emit changed();
}

// Outdates the timers and coroutines of the earlier session. It does not notify: callers first
// save the new serial_, because a receiver of the signal may change the call at once.
void GroupCallManager::replaceCall(GroupCallSession session) {
    // A replaced ended call may still hold a room being left; the new call starts clean.
    ++ringGeneration_;
    ++keyGeneration_;
    releaseRoom();
    call = std::move(session);
    ++serial_;
}

// Run before a start or join, and by start() again after its token wait. busyElsewhere is
// optional; unset, only this manager's own call counts.
void GroupCallManager::checkFree() const {
    if (hasRunningCall() || (busyElsewhere && busyElsewhere()))
        throw GroupCallRefused(kBusy);
}

// Asks the server for access to the room and turns its refusals into the codes used here.
// "calls_not_allowed" becomes "admins_only" or "calls_off" depending on the reason, four errors
// keep their own name, and other refusals become "unavailable".
QCoro::Task<SfuToken> GroupCallManager::token(QString callId, QString conversationId) {
    if (!server_)
        throw GroupCallRefused(kUnavailable);
    QString code;
    try {
        auto asking = server_->sfuToken(callId, conversationId);
        co_return co_await std::move(asking);
    } catch (const SfuRefused& refused) {
        const QString& e = refused.error();
        if (e == QLatin1String("calls_not_allowed"))
            code = refused.reason() == QLatin1String("admins_only") ? QStringLiteral("admins_only")
                                                                    : QStringLiteral("calls_off");
        else if (e == QLatin1String("not_member") || e == QLatin1String("group_calls_off") ||
                 e == QLatin1String("retry_later") || e == QLatin1String("call_id_in_use"))
            code = e;
        else
            code = kUnavailable;
    }
    // Remembered so that the next start() is refused without asking the server; refreshConfig()
    // can turn it on again.
    if (code == QLatin1String("group_calls_off") && groupCallsOn_) {
        groupCallsOn_ = false;
        notify();
    }
    throw GroupCallRefused(code);
}

// Gets the token before creating a session, so a refusal by the server leaves no call behind and
// rings nobody.
QCoro::Task<GroupCallSession> GroupCallManager::start(QString conversationId, bool video) {
    checkFree();
    if (!groupCallsOn_)
        throw GroupCallRefused(QStringLiteral("group_calls_off"));
    if (!chat_ || !chat_->canStartGroupCall(conversationId))
        throw GroupCallRefused(chat_ && chat_->adminsOnly(conversationId)
                                   ? QStringLiteral("admins_only")
                                   : QStringLiteral("not_ready"));
    // The conversation already has a call, so this becomes a join instead of a second call beside
    // it.
    if (chat_->runningGroupCall(conversationId)) {
        auto joining = join(conversationId);
        co_return co_await std::move(joining);
    }
    QPointer<GroupCallManager> self(this);
    QString id = newCallId();
    std::optional<SfuToken> room;
    bool again = false;
    try {
        auto asking = token(id, conversationId);
        room = co_await std::move(asking);
    } catch (const GroupCallRefused& refused) {
        if (refused.code() != QLatin1String("call_id_in_use"))
            throw;
        // A coroutine cannot wait inside a catch block, so the retry is only noted here. It is
        // made once, with a fresh id; a second clash is thrown to the caller.
        again = true;
    }
    if (again && self) {
        id = newCallId();
        auto asking = token(id, conversationId);
        room = co_await std::move(asking);
    }
    if (!self || disposed_)
        throw GroupCallRefused(kUnavailable);
    // A ring or a one-to-one call may have come in during the wait.
    checkFree();
    replaceCall(GroupCallSession(id, conversationId, true, chat_->accountId(),
                                 GroupCallState::joining, video, clock_.now()));
    const quint64 serial = serial_;
    notify();
    bool rang = true;
    try {
        // The others are rung before this device enters the room. If the ring cannot be sent, the
        // call ends as failed and the room is never entered.
        auto ringing = chat_->sendGroupCallSignal(conversationId, id, QStringLiteral("ring"),
                                                  std::nullopt, video);
        co_await std::move(ringing);
    } catch (...) {
        rang = false;
    }
    if (!self)
        throw GroupCallRefused(kUnavailable);
    if (!rang) {
        if (alive(serial))
            finish(CallEnd::failed, kUnavailable);
        throw GroupCallRefused(kUnavailable);
    }
    GroupCallSession placed = *call;
    if (alive(serial)) {
        // Passes false because the ring has already told the others about this call, so no "join"
        // follows.
        auto entering = enter(serial, *room, false);
        co_await std::move(entering);
        // The serial still matches if the call failed or was hung up meanwhile, so the caller then
        // gets the ended session with its reason.
        if (self && call && serial == serial_)
            placed = *call;
    }
    co_return placed;
}

QCoro::Task<GroupCallSession> GroupCallManager::join(QString conversationId) {
    checkFree();
    if (!chat_ || !chat_->canJoinGroupCall(conversationId))
        throw GroupCallRefused(QStringLiteral("not_ready"));
    const std::optional<GroupCallInfo> running = chat_->runningGroupCall(conversationId);
    if (!running)
        throw GroupCallRefused(QStringLiteral("not_running"));
    // Id, starter, video and start time come from the running call, so the log record names
    // whoever began it.
    replaceCall(GroupCallSession(running->call, conversationId, false, running->by,
                                 GroupCallState::joining, running->video, running->at));
    const quint64 serial = serial_;
    // Copied before the signal and the wait, so there is a session to return even if another one
    // takes its place.
    GroupCallSession joined = *call;
    notify();
    QPointer<GroupCallManager> self(this);
    auto entering = joinRoom(serial);
    co_await std::move(entering);
    if (self && call && serial == serial_)
        joined = *call;
    co_return joined;
}

// The shared way in for join() and accept(); call must already be set to joining. The ids are
// copied first because call may be replaced during the wait.
QCoro::Task<void> GroupCallManager::joinRoom(quint64 serial) {
    const QString id = call->callId;
    const QString conversationId = call->conversationId;
    QPointer<GroupCallManager> self(this);
    std::optional<SfuToken> room;
    try {
        auto asking = token(id, conversationId);
        room = co_await std::move(asking);
    } catch (const GroupCallRefused& refused) {
        // The session takes the refusal only if it is still the current one. The throw happens
        // either way: join() passes it on, accept() swallows it.
        if (self && alive(serial))
            finish(CallEnd::failed, refused.code());
        throw;
    }
    if (!self || !alive(serial))
        co_return;
    auto entering = enter(serial, *room, true);
    co_await std::move(entering);
}

// Takes the session from joining to active, or ends it with a code and throws. announce is true
// for someone who joins and false for the starter, and also decides what is sent on failure.
QCoro::Task<void> GroupCallManager::enter(quint64 serial, SfuToken token, bool announce) {
    QPointer<GroupCallManager> self(this);
    // Kept for the goodbye on failure, when call may already be ended or replaced.
    const GroupCallSession before = *call;
    std::optional<QString> failure;
    try {
        if (!rooms_)
            throw GroupCallRefused(kUnavailable);
        releaseRoom();
        room_ = rooms_();
        // Numbers the room apart from the session. After each wait a changed number means that the
        // local room pointer no longer belongs to the room in use and must not be touched.
        const quint64 roomSerial = ++roomSerial_;
        LiveKitGroupRoom* room = room_.get();
        auto deriving = chat_->callKey(before.conversationId, before.callId);
        const GroupCallChat::Key key = co_await std::move(deriving);
        if (!self || !alive(serial) || roomSerial != roomSerial_)
            co_return;
        call->keyEpoch = key.epoch;
        // Linked before connecting, so a change or a close during the connection is not missed.
        roomLinks_ << connect(room, &LiveKitGroupRoom::changes, this,
                              [this, serial] { roomChanged(serial); });
        roomLinks_ << connect(room, &LiveKitGroupRoom::closed, this,
                              [this, serial] { roomClosed(serial); });
        const Bytes bytes(key.key.constData(), key.key.size());
        // The key index is the low four bits of the epoch, 0 to 15: epoch 18 gives 2. maybeRekey()
        // has to use the same rule.
        auto connecting = room->connect(token.url, token.token, bytes, int(key.epoch & 15));
        co_await std::move(connecting);
        if (!self || !alive(serial) || roomSerial != roomSerial_)
            co_return;
        // The peers are known only once connected. Testing here, before the microphone goes on,
        // means that somebody over the limit is never heard.
        if (room->peers().size() > kMaxRemotePeers)
            throw GroupCallRefused(QStringLiteral("full"));
        auto speaking = room->setMicrophone(true);
        co_await std::move(speaking);
        if (!self || !alive(serial) || roomSerial != roomSerial_)
            co_return;
    } catch (const GroupCallRefused& refused) {
        failure = refused.code();
    } catch (...) {
        failure = kUnavailable;
    }
    if (!self)
        co_return;
    if (failure) {
        if (alive(serial))
            finish(CallEnd::failed, *failure);
        // The starter has already rung the others, so an "end" has to stop their ringing. Someone
        // joining has announced nothing yet and sends nothing.
        if (!announce) {
            auto saying = sayLeft(before, true);
            co_await std::move(saying);
        }
        throw GroupCallRefused(*failure);
    }
    // No wait lies between the last check and here, so call and room_ are still the ones tested.
    // connectedAt is what finish() measures the duration from.
    call->state = GroupCallState::active;
    call->connectedAt = clock_.now();
    call->peers = room_->peers();
    notify();
    bool loud = true;
    try {
        auto setting = room_->setSpeaker(true);
        co_await std::move(setting);
    } catch (...) {
        loud = false;
    }
    if (!self || !alive(serial))
        co_return;
    // A loudspeaker that cannot be set does not end the call; only the flag is corrected.
    if (!loud) {
        call->speaker = false;
        notify();
    }
    if (call->video) {
        // With too many cameras on, setCamera() marks videoFull and throws. The call then goes on
        // without this camera.
        try {
            auto turning = setCamera(true);
            co_await std::move(turning);
        } catch (...) {
        }
    }
    if (!self || !alive(serial) || !announce)
        co_return;
    // Sent last, once this device is really in the room. The account's other devices stop ringing
    // when they receive it.
    auto announcing = sendQuietly(*call, QStringLiteral("join"), std::nullopt);
    co_await std::move(announcing);
}

// Takes the session by value, so ending or replacing the call during the send does not alter the
// message. Failures are dropped because the local state does not wait on them.
QCoro::Task<void> GroupCallManager::sendQuietly(GroupCallSession session, QString kind,
                                                std::optional<int64_t> seconds) {
    if (!chat_)
        co_return;
    try {
        auto sending = chat_->sendGroupCallSignal(session.conversationId, session.callId, kind,
                                                  seconds, session.video);
        co_await std::move(sending);
    } catch (...) {
    }
}

// Says "leave" while others remain, or "end" with the length of the whole call when the last one
// goes.
QCoro::Task<void> GroupCallManager::sayLeft(GroupCallSession session, bool last) {
    if (!chat_)
        co_return;
    if (!last) {
        auto leaving = sendQuietly(session, QStringLiteral("leave"), std::nullopt);
        co_await std::move(leaving);
        co_return;
    }
    const std::optional<GroupCallInfo> running = chat_->runningGroupCall(session.conversationId);
    // Measured from the start of the call, not from this device's entry: begun at 10:00:00, joined
    // at 10:04:00 and left at 10:05:30 gives 330 seconds. A start time ahead of this clock gives
    // 0, not a negative length.
    const Time began = running ? running->at : session.startedAt;
    const int64_t seconds = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - began).count());
    auto ending = sendQuietly(session, QStringLiteral("end"), seconds);
    co_await std::move(ending);
}

QCoro::Task<void> GroupCallManager::accept() {
    if (!rings())
        co_return;
    // Outdates the ring timer. The state also changes before the first wait, so a second accept()
    // finds nothing ringing and returns.
    ++ringGeneration_;
    call->state = GroupCallState::joining;
    const quint64 serial = serial_;
    notify();
    try {
        auto joining = joinRoom(serial);
        co_await std::move(joining);
    } catch (const GroupCallRefused&) {
        // The call has ended with the refusal as its error.
    }
}

QCoro::Task<void> GroupCallManager::decline() {
    if (!rings())
        co_return;
    // Ends the call here first and sends afterwards from the copy, so a slow or failed send does
    // not keep it ringing. The account's other devices stop ringing on the "decline".
    const GroupCallSession declined = *call;
    finish(CallEnd::declined);
    auto sending = sendQuietly(declined, QStringLiteral("decline"), std::nullopt);
    co_await std::move(sending);
}

QCoro::Task<void> GroupCallManager::leave() {
    if (!hasRunningCall())
        co_return;
    // Leaving a call that still rings means declining it.
    if (rings()) {
        auto declining = decline();
        co_await std::move(declining);
        co_return;
    }
    // Both values are read before finish(), which lets the room go and with it the list of peers.
    const GroupCallSession left = *call;
    const bool last = !room_ || room_->peers().isEmpty();
    finish(CallEnd::hungUp);
    if (!left.connectedAt)
        co_return;
    auto saying = sayLeft(left, last);
    co_await std::move(saying);
}

void GroupCallManager::dismiss() {
    if (!call || call->state != GroupCallState::ended)
        return;
    call.reset();
    // Work still waiting for the old session now holds an outdated number.
    ++serial_;
    notify();
}

// Rings open a session or are logged as busy; the other kinds matter only while this same call
// rings. The account's own messages arrive here too, and the device id tells another device's from
// this one's.
void GroupCallManager::handleSignal(const CallSignal& s) {
    if (disposed_ || !s.group || !chat_)
        return;
    const bool same = call && call->callId == s.callId && call->state != GroupCallState::ended;
    const bool mine = s.from == chat_->accountId();
    const bool otherDevice = mine && s.fromDevice != chat_->deviceId();
    const bool ringing = same && call->state == GroupCallState::ringing;
    if (s.kind == QLatin1String("ring")) {
        // Skips rings from this account and a repeated ring for the call already in hand.
        if (mine || same)
            return;
        // These rings are dropped without a trace: no session and no log record.
        if (chat_->isBlocked(s.from) || !chat_->acceptsCallFrom(s.from) ||
            !chat_->canJoinGroupCall(s.conversationId))
            return;
        // An ended call that was not dismissed yet does not count as busy and is replaced.
        if (!hasRunningCall() && !(busyElsewhere && busyElsewhere())) {
            replaceCall(GroupCallSession(s.callId, s.conversationId, false, s.from,
                                         GroupCallState::ringing, s.video, s.at));
            const quint64 serial = serial_;
            detach(this, ringTimer(serial, ++ringGeneration_), QStringLiteral("group ring timer"));
            notify();
            return;
        }
        // The call in progress is left alone and nothing is sent back; the ring is only kept in
        // the log, under the time it was received here.
        if (log_) {
            CallRecord busy;
            busy.id = s.callId;
            busy.conversationId = s.conversationId;
            busy.peer = s.from;
            busy.outgoing = false;
            busy.group = true;
            busy.video = s.video;
            busy.at = clock_.now();
            busy.end = CallEnd::busy;
            log_->add(busy);
        }
        return;
    }
    // An "end" signal therefore does not stop a call that is joining or active; that ends through
    // the room or the user.
    if (!ringing)
        return;
    // A "join" or "decline" counts only from another device of this account, since other members
    // may answer as they like. An "end" counts from anyone.
    if (s.kind == QLatin1String("join") && otherDevice)
        finish(CallEnd::answeredElsewhere);
    else if (s.kind == QLatin1String("decline") && otherDevice)
        finish(CallEnd::declined);
    else if (s.kind == QLatin1String("end"))
        finish(CallEnd::noAnswer);
}

QCoro::Task<void> GroupCallManager::ringTimer(quint64 serial, quint64 generation) {
    QPointer<GroupCallManager> self(this);
    auto waiting = timers_.sleep(ringTimeout);
    co_await std::move(waiting);
    // Accepting, finishing or a newer ring raises the generation, so an old timer wakes and does
    // nothing.
    if (self && generation == ringGeneration_ && alive(serial) && rings())
        finish(CallEnd::noAnswer);
}

// Takes over the peers and picks the active speaker: this device if it speaks unmuted, else the
// first speaking peer in the list, else whoever spoke last, so the highlight does not vanish at
// each pause.
void GroupCallManager::roomChanged(quint64 serial) {
    if (!alive(serial) || !room_)
        return;
    call->peers = room_->peers();
    const QString me = chat_->accountId() + u':' + chat_->deviceId();
    std::optional<QString> speaker = call->activeSpeaker;
    if (room_->localSpeaking() && !call->muted) {
        speaker = me;
    } else {
        for (const GroupPeer& p : call->peers)
            if (p.speaking) {
                speaker = p.identity;
                break;
            }
    }
    // A last speaker who has left the room is cleared. This device is exempt because it is not
    // looked up among the peers.
    if (speaker && *speaker != me) {
        const bool present =
            std::any_of(call->peers.begin(), call->peers.end(),
                        [&](const GroupPeer& p) { return p.identity == *speaker; });
        if (!present)
            speaker.reset();
    }
    call->activeSpeaker = speaker;
    notify();
}

void GroupCallManager::roomClosed(quint64 serial) {
    if (!alive(serial))
        return;
    // Read before finish() so the goodbye is right: with no peers left it is an "end", otherwise a
    // "leave".
    const bool alone = call->peers.isEmpty();
    const GroupCallSession closed = *call;
    finish(CallEnd::failed, kUnavailable);
    detach(this, sayLeft(closed, alone), QStringLiteral("group call goodbye"));
}

// The one place that ends a session. A second call finds nothing running and returns, which keeps
// the log at one record per ending.
void GroupCallManager::finish(CallEnd end, std::optional<QString> error) {
    if (!hasRunningCall())
        return;
    call->state = GroupCallState::ended;
    call->end = end;
    call->error = std::move(error);
    const Time now = clock_.now();
    if (log_) {
        CallRecord r;
        r.id = call->callId;
        r.conversationId = call->conversationId;
        r.peer = call->startedBy;
        r.outgoing = call->outgoing;
        r.video = call->video;
        r.group = true;
        // A call that connected is logged from that moment, with its duration: connected at
        // 12:00:05 and ended at 12:01:35 gives 90000 ms. One that never connected keeps its start
        // time and gets no duration.
        r.at = call->connectedAt ? *call->connectedAt : call->startedAt;
        if (call->connectedAt)
            r.duration =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - *call->connectedAt);
        r.end = end;
        log_->add(r);
    }
    // Stops the ring and key timers and the room before the signal, so receivers see the call
    // fully ended.
    ++ringGeneration_;
    ++keyGeneration_;
    releaseRoom();
    notify();
}

void GroupCallManager::releaseRoom() {
    // Unlinked before leaving, so the room closing on purpose is not taken for a failure.
    for (const QMetaObject::Connection& c : std::exchange(roomLinks_, {}))
        disconnect(c);
    // Ownership moves into the coroutine, which leaves room_ empty at once: a new room can be made
    // while the old one is still leaving.
    if (room_)
        detach(this, leaveAndDrop(std::move(room_)), QStringLiteral("group room leave"));
    room_.reset();
}

// Runs on each chat change during an active call and does its work only when the key epoch has
// moved.
QCoro::Task<void> GroupCallManager::maybeRekey() {
    if (disposed_ || !call || !room_ || call->state != GroupCallState::active || !chat_)
        co_return;
    const quint64 serial = serial_;
    const quint64 roomSerial = roomSerial_;
    QPointer<GroupCallManager> self(this);
    bool failed = false;
    try {
        auto deriving = chat_->callKey(call->conversationId, call->callId);
        const GroupCallChat::Key key = co_await std::move(deriving);
        if (!self || !alive(serial) || !room_ || roomSerial != roomSerial_)
            co_return;
        if (call->keyEpoch == key.epoch)
            co_return;
        // Recorded before the next wait, so another chat change meanwhile does not add the same
        // key again.
        call->keyEpoch = key.epoch;
        const int index = int(key.epoch & 15);
        auto adding = room_->addKey(key.key, index);
        co_await std::move(adding);
        if (!self || !alive(serial) || roomSerial != roomSerial_)
            co_return;
        // The new key is added at once but used for sending only after keySwitchDelay, which
        // leaves the others time to add it too. If epoch 8 follows 7 within that delay, the raised
        // generation cancels the switch to 7.
        detach(this, keySwitchTimer(roomSerial, ++keyGeneration_, index),
               QStringLiteral("group key switch"));
        notify();
    } catch (...) {
        failed = true;
    }
    // If the new key cannot be had or added, the call ends instead of going on with the old one.
    if (failed && self && alive(serial))
        finish(CallEnd::failed, QStringLiteral("not_member"));
}

QCoro::Task<void> GroupCallManager::keySwitchTimer(quint64 roomSerial, quint64 generation,
                                                   int index) {
    QPointer<GroupCallManager> self(this);
    auto waiting = timers_.sleep(keySwitchDelay);
    co_await std::move(waiting);
    // The switch is dropped if a newer key, the end of the call or another room came during the
    // delay.
    if (!self || generation != keyGeneration_ || roomSerial != roomSerial_ || !room_)
        co_return;
    try {
        auto switching = room_->sendWithKey(index);
        co_await std::move(switching);
    } catch (...) {
    }
}

// Signals only when the answer differs; if the server cannot be asked, the last known answer
// stays.
QCoro::Task<void> GroupCallManager::refreshConfig() {
    if (!server_ || disposed_)
        co_return;
    QPointer<GroupCallManager> self(this);
    try {
        auto asking = server_->groupCallsOn();
        const bool on = co_await std::move(asking);
        if (self && on != groupCallsOn_) {
            groupCallsOn_ = on;
            notify();
        }
    } catch (...) {
    }
}

QCoro::Task<void> GroupCallManager::setCamera(bool on) {
    if (!call || !room_ || call->state != GroupCallState::active || on == call->camera)
        co_return;
    // This camera is off at this point, so the count is of the peers' cameras. Turning off skips
    // the limit. The flag is set and signalled before the throw, so the screen can show it even if
    // the caller ignores the refusal.
    if (on && camerasOn() >= kMaxCameras) {
        call->videoFull = true;
        notify();
        throw GroupCallRefused(QStringLiteral("video_full"));
    }
    const quint64 serial = serial_;
    QPointer<GroupCallManager> self(this);
    auto turning = room_->setCamera(on);
    co_await std::move(turning);
    if (!self || !alive(serial))
        co_return;
    // Set only after the room has done it: if the room throws, the flag keeps telling the real
    // state.
    call->camera = on;
    if (on)
        call->videoFull = false;
    notify();
}

// Needs a room but not an active call, so it also works while joining. The flag follows the
// microphone and stays as it was if the room throws.
QCoro::Task<void> GroupCallManager::setMuted(bool muted) {
    if (!call || !room_)
        co_return;
    const quint64 serial = serial_;
    QPointer<GroupCallManager> self(this);
    auto turning = room_->setMicrophone(!muted);
    co_await std::move(turning);
    if (!self || !alive(serial))
        co_return;
    call->muted = muted;
    notify();
}

QCoro::Task<void> GroupCallManager::setSpeaker(bool on) {
    if (!call || !room_)
        co_return;
    const quint64 serial = serial_;
    QPointer<GroupCallManager> self(this);
    auto setting = room_->setSpeaker(on);
    co_await std::move(setting);
    if (!self || !alive(serial))
        co_return;
    call->speaker = on;
    notify();
}

// Changes nothing in the session, so no signal follows.
QCoro::Task<void> GroupCallManager::switchCamera() {
    if (!call || !room_ || !call->camera)
        co_return;
    auto switching = room_->switchCamera();
    co_await std::move(switching);
}

// Shuts down without finish(), so no record is written and no goodbye is sent. disposed_ is set
// first, which silences notify() and makes alive() false for work still waiting. The destructor
// calls it too, hence the early return.
void GroupCallManager::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    ++ringGeneration_;
    ++keyGeneration_;
    for (const QMetaObject::Connection& c : std::exchange(chatLinks_, {}))
        disconnect(c);
    releaseRoom();
}

// Leaves room and timers as they are, but raises serial_ so that work begun for the earlier
// session no longer acts on this one.
void GroupCallManager::setCurrent(std::optional<GroupCallSession> session) {
    call = std::move(session);
    ++serial_;
    notify();
}
