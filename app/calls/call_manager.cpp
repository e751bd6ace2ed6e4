/*
 * Runs one-to-one calls as a state machine on the single session in call, and hands group signals
 * to the group manager. Signals from the chat enter through onSignal(), the user's actions through
 * the public operations, and link changes through onLink(); they create the session, move it on or
 * end it in finish(), which logs it and lets the media go. An await can let the call end or be
 * replaced, so steps that go on afterwards compare the call id, and often the media object, again.
 * Timers are not cancelled but outdated by raising a generation counter.
 */
#include "calls/call_manager.h"

#include "calls/call_chat.h"
#include "calls/call_log.h"
#include "chat/chat_errors.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <openssl/rand.h>
#include <stdexcept>

namespace {

const QString kRing = QStringLiteral("ring");

// Closes a media the manager has let go of; the task owns it until the close is done. It goes
// through the event loop: a call may end from inside one of the media's own signals.
QCoro::Task<void> closeDetached(std::unique_ptr<WebRtcCallMedia> media) {
    // Released from the smart pointer so that the object goes by deleteLater() and not with the
    // coroutine frame. A failure is kept until that is arranged and then passed on.
    WebRtcCallMedia* m = media.release();
    std::exception_ptr failure;
    try {
        auto closing = m->close();
        co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    m->deleteLater();
    if (failure)
        std::rethrow_exception(failure);
}

CallChat::Outgoing outgoing(const QString& conversationId, const QString& callId,
                            const QString& kind, bool video) {
    CallChat::Outgoing o;
    o.conversationId = conversationId;
    o.callId = callId;
    o.kind = kind;
    o.video = video;
    return o;
}

} // namespace

CallRecord CallRecord::of(const CallSession& s, Time now) {
    CallRecord r;
    r.id = s.callId;
    r.conversationId = s.conversationId;
    r.peer = s.peer;
    r.outgoing = s.outgoing;
    r.video = s.video;
    r.at = s.startedAt.toUtc();
    // A call that never connected gets no duration. One connected at 10:00:05 and finished at
    // 10:01:10 gets 65,000 ms, while its start is still the moment the session was made.
    if (s.connectedAt)
        r.duration = std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.connectedAt);
    r.end = s.end.value_or(CallEnd::hungUp);
    return r;
}

CallManager::CallManager(CallChat* chat, MediaFactory media,
                         std::unique_ptr<GroupCallManager> group, CallLog* log, Clock& clock,
                         Timers& timers, QObject* parent)
    : QObject(parent)
    , chat_(chat)
    , mediaFactory_(std::move(media))
    , group_(std::move(group))
    , log_(log)
    , clock_(clock)
    , timers_(timers) {
    if (chat_) {
        chatLinks_ << connect(chat_, &CallChat::signal, this, [this](const CallSignal& s) {
            // Peer data never reaches the event loop as an exception.
            detach(this, onSignal(s), QStringLiteral("call signal"));
        });
        chatLinks_ << connect(chat_, &CallChat::changed, this,
                              [this] { detach(this, maybeRekey(), QStringLiteral("call rekey")); });
    }
    if (group_) {
        // The counterpart of anyBusy(): it lets the group manager ask whether a one-to-one call is
        // running. It captures this, so dispose() clears it.
        group_->busyElsewhere = [this] { return call && call->state != CallState::ended; };
        connect(group_.get(), &GroupCallManager::changed, this, &CallManager::changed);
    }
}

CallManager::~CallManager() {
    closeMedia();
}

QString CallManager::newCallId() {
    unsigned char raw[16];
    // 16 bytes encode to 24 Base64 characters, two of them padding, so the id has 22. start()
    // calls this before it sets a session, so a failure here leaves no new call behind.
    if (RAND_bytes(raw, sizeof raw) != 1)
        throw std::runtime_error("no random bytes");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(raw), sizeof raw)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The test to repeat after an await. The id alone is not enough, since an ended session stays in
// call until it is dismissed or replaced.
bool CallManager::isRunning(const QString& callId) const {
    return call && call->callId == callId && call->state != CallState::ended;
}

bool CallManager::anyBusy() const {
    const bool one = call && call->state != CallState::ended;
    return one || (group_ && group_->hasRunningCall());
}

bool CallManager::canVideo() const {
    return call && media_ && media_->hasVideoPath() &&
           (call->state == CallState::connecting || call->state == CallState::active);
}

// --- signals in ---

QCoro::Task<void> CallManager::onSignal(CallSignal s) {
    if (disposed_ || !chat_)
        co_return;
    if (s.group) {
        if (group_)
            group_->handleSignal(s);
        co_return;
    }
    if (s.kind == kRing) {
        auto ringing = onRing(s);
        co_await std::move(ringing);
        co_return;
    }
    if (!isRunning(s.callId))
        co_return;
    const QString me = chat_->accountId();
    const bool fromPeer = s.from == call->peer;
    // Another device of this account: answering or declining there stops the ringing here, and
    // nothing is sent. The device check leaves out signals of this device itself.
    const bool fromMine = s.from == me && s.fromDevice != chat_->deviceId();
    const QString id = s.callId;
    const CallState state = call->state;
    if (fromMine && state == CallState::ringingIn && s.kind == QLatin1String("accept")) {
        finish(CallEnd::answeredElsewhere);
    } else if (fromMine && state == CallState::ringingIn && s.kind == QLatin1String("decline")) {
        finish(CallEnd::declined);
    } else if (!fromPeer) {
        co_return;
    } else if (s.kind == QLatin1String("accept") && call->outgoing &&
               state == CallState::ringingOut) {
        // The state leaves ringingOut before the first await, so a second accept, say from another
        // of the peer's devices, no longer matches this branch. Raising the generation outdates
        // the ring timer.
        call->state = CallState::connecting;
        ++ringGeneration_;
        emit changed();
        auto starting = startMedia(id);
        co_await std::move(starting);
        // The call may have ended while the media started, and without a media factory there is no
        // media at all.
        if (!isRunning(id) || !media_)
            co_return;
        QPointer<WebRtcCallMedia> media = media_.get();
        auto offering = media->createOffer(call->video);
        const QString offer = co_await std::move(offering);
        if (!isRunning(id) || media_.get() != media)
            co_return;
        auto sending = signal(id, QStringLiteral("offer"), offer);
        const bool sent = co_await std::move(sending);
        // A failed send has already ended the call inside signal(), so the audio route is chosen
        // only after a successful one.
        if (sent) {
            auto routing = defaultAudioRoute(id);
            co_await std::move(routing);
        }
    } else if (s.kind == QLatin1String("offer") && !call->outgoing &&
               state == CallState::connecting) {
        // accept() starts the media before it sends its signal, so the offer that follows finds
        // media and key ready.
        if (!media_)
            co_return;
        QPointer<WebRtcCallMedia> media = media_.get();
        auto answering = media->acceptOffer(s.sdp.value_or(QString()), call->video);
        const QString answer = co_await std::move(answering);
        if (!isRunning(id) || media_.get() != media)
            co_return;
        auto sending = signal(id, QStringLiteral("answer"), answer);
        const bool sent = co_await std::move(sending);
        if (sent) {
            auto routing = defaultAudioRoute(id);
            co_await std::move(routing);
        }
    } else if (s.kind == QLatin1String("answer") && call->outgoing &&
               state == CallState::connecting) {
        if (!media_)
            co_return;
        auto applying = media_->acceptAnswer(s.sdp.value_or(QString()));
        co_await std::move(applying);
    } else if (s.kind == QLatin1String("ice")) {
        if (!media_ || !s.candidate)
            co_return;
        auto adding = media_->addCandidate(*s.candidate);
        co_await std::move(adding);
    } else if (s.kind == QLatin1String("media")) {
        // A value the signal does not carry leaves the flag as it was.
        if (s.camera)
            call->remoteCamera = *s.camera;
        if (s.screen)
            call->remoteScreen = *s.screen;
        emit changed();
    } else if (s.kind == QLatin1String("decline")) {
        finish(CallEnd::declined);
    } else if (s.kind == QLatin1String("busy")) {
        finish(CallEnd::busy);
    } else if (s.kind == QLatin1String("end")) {
        // A caller who gives up while this side still rings leaves a missed call: the log's
        // unseenMissed() counts noAnswer but not remoteEnded.
        finish(state == CallState::ringingIn ? CallEnd::noAnswer : CallEnd::remoteEnded);
    }
}

QCoro::Task<void> CallManager::onRing(CallSignal s) {
    if (s.from == chat_->accountId() || !chat_->acceptsCallFrom(s.from))
        co_return;
    // A repeated ring of the current call is ignored; another one is logged as busy and answered
    // so, without touching the running call. The reply goes straight to chat_->send(), because
    // signal() refuses an id that is not the current call's.
    if (anyBusy()) {
        if (call && call->callId == s.callId)
            co_return;
        CallRecord busy;
        busy.id = s.callId;
        busy.conversationId = s.conversationId;
        busy.peer = s.from;
        busy.video = s.video;
        busy.at = clock_.now().toUtc();
        busy.end = CallEnd::busy;
        if (log_)
            log_->add(busy);
        const CallChat::Outgoing reply =
            outgoing(s.conversationId, s.callId, QStringLiteral("busy"), false);
        try {
            auto sending = chat_->send(reply);
            co_await std::move(sending);
        } catch (...) {
        }
        co_return;
    }
    CallSession session;
    session.callId = s.callId;
    session.startedAt = clock_.now();
    session.conversationId = s.conversationId;
    session.peer = s.from;
    session.video = s.video;
    session.camera = s.video;
    session.remoteCamera = s.video;
    session.state = CallState::ringingIn;
    closeMedia();
    call = session;
    startRingTimer(session.callId);
    emit changed();
}

// --- operations ---

QCoro::Task<CallSession> CallManager::start(QString conversationId, bool video) {
    if (anyBusy())
        throw StateError(QStringLiteral("already in a call"));
    if (!chat_ || !chat_->isReadyDirect(conversationId))
        throw StateError(QStringLiteral("1:1 calls only, in a ready chat"));
    if (!chat_->callsAllowed(conversationId))
        throw StateError(QStringLiteral("calls are off in this chat"));
    CallSession session;
    session.callId = newCallId();
    session.startedAt = clock_.now();
    session.conversationId = conversationId;
    session.peer = chat_->peerOf(conversationId);
    session.outgoing = true;
    session.video = video;
    session.camera = video;
    session.remoteCamera = video;
    session.state = CallState::ringingOut;
    closeMedia();
    // Set before the ring is sent, so that a second start is refused and hangUp() works while the
    // send is under way.
    call = session;
    emit changed();
    const QString id = session.callId;
    std::exception_ptr failure;
    try {
        const CallChat::Outgoing ring = outgoing(conversationId, id, kRing, video);
        auto sending = chat_->send(ring);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // The caller gets the error in either case; the session is finished here only if nothing ended
    // it during the send.
    if (failure) {
        if (isRunning(id))
            finish(CallEnd::failed);
        std::rethrow_exception(failure);
    }
    // The ring time counts from the completed send. If the peer has accepted by then, the timer
    // finds no ringing state when it wakes and does nothing.
    if (isRunning(id))
        startRingTimer(id);
    co_return session;
}

QCoro::Task<void> CallManager::accept() {
    if (!ringsIncoming())
        co_return;
    const QString id = call->callId;
    // Leaving ringingIn here also means that an accept or decline from this account's other
    // devices no longer ends the call on this one.
    call->state = CallState::connecting;
    // The ring timer would no longer act; it goes now.
    ++ringGeneration_;
    emit changed();
    auto starting = startMedia(id);
    co_await std::move(starting);
    if (!isRunning(id))
        co_return;
    auto sending = signal(id, QStringLiteral("accept"));
    co_await std::move(sending);
}

QCoro::Task<void> CallManager::decline() {
    if (!ringsIncoming())
        co_return;
    const QString id = call->callId;
    // Finished first, so the ringing stops without waiting for the network.
    finish(CallEnd::declined);
    auto sending = signal(id, QStringLiteral("decline"));
    co_await std::move(sending);
}

QCoro::Task<void> CallManager::hangUp() {
    if (!call || call->state == CallState::ended)
        co_return;
    const QString id = call->callId;
    // Hung up while still ringing out, the call is hungUp here and, through the end signal,
    // noAnswer at a peer that still rings.
    finish(CallEnd::hungUp);
    auto sending = signal(id, QStringLiteral("end"));
    co_await std::move(sending);
}

void CallManager::dismiss() {
    if (!call || call->state != CallState::ended)
        return;
    call.reset();
    emit changed();
}

QCoro::Task<void> CallManager::setMuted(bool muted) {
    if (!call)
        co_return;
    // Kept in the session even while there is no media; startMedia() applies it to the new one.
    call->muted = muted;
    if (media_) {
        auto applying = media_->setMuted(muted);
        co_await std::move(applying);
    }
    emit changed();
}

QCoro::Task<void> CallManager::setCamera(bool on) {
    if (!canVideo() || call->camera == on)
        co_return;
    const QString id = call->callId;
    QPointer<WebRtcCallMedia> media = media_.get();
    // Camera and screen share one video sender, so the screen share stops before the camera
    // starts.
    if (on && call->screen) {
        auto stopping = media->setScreenShare(false);
        co_await std::move(stopping);
        if (!isRunning(id))
            co_return;
        call->screen = false;
    }
    auto applying = media->setCamera(on);
    co_await std::move(applying);
    if (!isRunning(id))
        co_return;
    call->camera = on;
    // Turning the camera on moves the sound from the earpiece to the speaker; a headset or
    // Bluetooth route is left alone. If that fails, the route stays as it was and the camera stays
    // on.
    if (on && call->audioRoute == AudioRoute::earpiece && media) {
        try {
            auto routing = media->setAudioRoute(AudioRoute::speaker);
            co_await std::move(routing);
            if (isRunning(id))
                call->audioRoute = AudioRoute::speaker;
        } catch (...) {
        }
    }
    emit changed();
    auto telling = sendMediaFlags(id);
    co_await std::move(telling);
}

QCoro::Task<void> CallManager::setScreenShare(bool on) {
    if (!canVideo() || call->screen == on)
        co_return;
    const QString id = call->callId;
    auto applying = media_->setScreenShare(on);
    co_await std::move(applying);
    if (!isRunning(id))
        co_return;
    // Sharing takes the video sender: the media has stopped the camera.
    if (on && call->camera)
        call->camera = false;
    call->screen = on;
    emit changed();
    auto telling = sendMediaFlags(id);
    co_await std::move(telling);
}

QCoro::Task<void> CallManager::switchCamera() {
    if (!call || !call->camera || !media_)
        co_return;
    auto switching = media_->switchCamera();
    co_await std::move(switching);
}

QCoro::Task<void> CallManager::setAudioRoute(AudioRoute route) {
    if (!call || !media_ || call->state == CallState::ended)
        co_return;
    const QString id = call->callId;
    auto routing = media_->setAudioRoute(route);
    co_await std::move(routing);
    if (!isRunning(id))
        co_return;
    call->audioRoute = route;
    emit changed();
}

QCoro::Task<void> CallManager::refreshAudioRoutes() {
    if (!call || !media_)
        co_return;
    const QString id = call->callId;
    auto listing = media_->audioRoutes();
    const QList<AudioRoute> routes = co_await std::move(listing);
    if (!call || call->callId != id)
        co_return;
    call->audioRoutes = routes;
    emit changed();
}

QCoro::Task<void> CallManager::resumePendingRing() {
    if (!chat_ || disposed_)
        co_return;
    auto taking = chat_->takePendingRing();
    const std::optional<CallSignal> ring = co_await std::move(taking);
    if (!ring)
        co_return;
    if (ring->group) {
        if (group_)
            group_->handleSignal(*ring);
        co_return;
    }
    // The same path as a live ring, so its checks apply too, such as who may call and whether a
    // call is running.
    auto handling = onSignal(*ring);
    co_await std::move(handling);
}

void CallManager::dispose() {
    if (disposed_)
        return;
    // Outdates both timers and cuts the chat's signals before the parts are closed. It does not
    // pass through finish(), so it adds no record and sends no end.
    disposed_ = true;
    ++ringGeneration_;
    ++connectGeneration_;
    for (const QMetaObject::Connection& c : std::as_const(chatLinks_))
        disconnect(c);
    chatLinks_.clear();
    closeMedia();
    if (group_) {
        disconnect(group_.get(), nullptr, this, nullptr);
        group_->busyElsewhere = nullptr;
        group_->dispose();
    }
}

void CallManager::setCurrent(std::optional<CallSession> session) {
    call = std::move(session);
    emit changed();
}

// --- the call's inner steps ---

QCoro::Task<void> CallManager::startMedia(QString id) {
    if (!mediaFactory_)
        co_return;
    closeMedia();
    media_ = mediaFactory_();
    WebRtcCallMedia* media = media_.get();
    mediaLinks_ << connect(media, &WebRtcCallMedia::link, this,
                           [this, id](MediaLink link) { onLink(id, link); });
    // Covers deriving the key as well as the connection setup. When the key cannot be derived, the
    // exception skips the remaining steps and this timer ends the call.
    startConnectTimer(id);
    if (call->muted) {
        auto muting = media->setMuted(true);
        co_await std::move(muting);
        if (!isRunning(id) || media_.get() != media)
            co_return;
    }
    auto keying = applyKey(id);
    co_await std::move(keying);
    if (!isRunning(id) || media_.get() != media)
        co_return;
    // Trickle: every candidate is its own signal, sent as soon as it is found.
    mediaLinks_ << connect(media, &WebRtcCallMedia::localCandidate, this,
                           [this, id](const QString& candidate) {
                               detach(this, signalQuietly(id, QStringLiteral("ice"), candidate),
                                      QStringLiteral("call candidate"));
                           });
}

QCoro::Task<bool> CallManager::signal(QString id, QString kind, std::optional<QString> sdp,
                                      std::optional<QString> candidate) {
    // True means the send completed; false means it failed or the id is not the current call's. An
    // ended session passes this check, which decline() and hangUp() rely on, as they finish the
    // call before they send.
    if (!chat_ || !call || call->callId != id)
        co_return false;
    CallChat::Outgoing out = outgoing(call->conversationId, id, kind, call->video);
    out.sdp = sdp;
    out.candidate = candidate;
    bool failed = false;
    try {
        auto sending = chat_->send(out);
        co_await std::move(sending);
    } catch (...) {
        failed = true;
    }
    if (!failed)
        co_return true;
    // A lost candidate or end does not break the call off; a failed accept, offer or answer does,
    // since the setup cannot go on without it.
    if (kind != QLatin1String("end") && kind != QLatin1String("ice") && isRunning(id))
        finish(CallEnd::failed);
    co_return false;
}

QCoro::Task<void> CallManager::signalQuietly(QString id, QString kind,
                                             std::optional<QString> candidate) {
    auto sending = signal(id, kind, std::nullopt, candidate);
    co_await std::move(sending);
}

QCoro::Task<void> CallManager::sendMediaFlags(QString id) {
    if (!chat_ || !isRunning(id))
        co_return;
    CallChat::Outgoing out =
        outgoing(call->conversationId, id, QStringLiteral("media"), call->video);
    // Both flags go out each time, so a later signal makes up for a lost one.
    out.camera = call->camera;
    out.screen = call->screen;
    try {
        auto sending = chat_->send(out);
        co_await std::move(sending);
    } catch (...) {
    }
}

void CallManager::onLink(const QString& id, MediaLink link) {
    if (!isRunning(id))
        return;
    switch (link) {
    case MediaLink::failed: {
        finish(CallEnd::failed);
        detach(this, signalQuietly(id, QStringLiteral("end")), QStringLiteral("call end"));
        return;
    }
    case MediaLink::interrupted:
        if (call->state == CallState::active) {
            call->reconnecting = true;
            emit changed();
        }
        return;
    case MediaLink::connected:
        ++connectGeneration_;
        // connectedAt is set on the first connection alone: connected at 12:00:00, interrupted at
        // 12:00:30, back at 12:00:40 and ended at 12:01:00, the call lasts 60,000 ms.
        if (call->state == CallState::connecting) {
            call->state = CallState::active;
            call->connectedAt = clock_.now();
        }
        call->reconnecting = false;
        emit changed();
        return;
    }
}

void CallManager::finish(CallEnd end) {
    // The first end wins; later ones return here, so a call is logged once. The session stays in
    // call with its end until it is dismissed or replaced.
    if (!call || call->state == CallState::ended)
        return;
    call->state = CallState::ended;
    call->end = end;
    if (log_)
        log_->add(CallRecord::of(*call, clock_.now()));
    call->reconnecting = false;
    ++ringGeneration_;
    ++connectGeneration_;
    closeMedia();
    emit changed();
}

void CallManager::closeMedia() {
    // Cut first, so nothing the media emits while closing reaches the manager. The move leaves
    // media_ empty, so a second call does nothing, and the close runs without a context object,
    // since the destructor calls this too.
    for (const QMetaObject::Connection& c : std::as_const(mediaLinks_))
        disconnect(c);
    mediaLinks_.clear();
    if (media_)
        detach(nullptr, closeDetached(std::move(media_)), QStringLiteral("call media close"));
}

QCoro::Task<void> CallManager::applyKey(QString id) {
    // A failure to derive or set the key is not caught here; it goes up through startMedia(). The
    // stored epoch is also what lets maybeRekey() act, so no rekey runs before the first key is
    // derived.
    auto deriving = chat_->callKey(call->conversationId, id);
    const CallChat::Key key = co_await std::move(deriving);
    if (!isRunning(id))
        co_return;
    call->keyEpoch = key.epoch;
    emit changed();
    if (media_) {
        auto keying = media_->setKey(key.epoch, key.key);
        co_await std::move(keying);
    }
}

QCoro::Task<void> CallManager::maybeRekey() {
    // Runs on each change of the chat, whatever it was, and compares epochs: with epoch 4 in use,
    // a commit to 5 sets a new key, and the next change at 5 sets none. rekeying_ keeps two runs
    // from overlapping.
    if (!chat_ || !call || !media_ || call->state == CallState::ended || rekeying_ ||
        !call->keyEpoch)
        co_return;
    const QString id = call->callId;
    rekeying_ = true;
    bool failed = false;
    try {
        auto deriving = chat_->callKey(call->conversationId, id);
        const CallChat::Key key = co_await std::move(deriving);
        if (isRunning(id) && media_ && call->keyEpoch != key.epoch) {
            call->keyEpoch = key.epoch;
            emit changed();
            auto keying = media_->setKey(key.epoch, key.key);
            co_await std::move(keying);
        }
    } catch (...) {
        failed = true;
    }
    rekeying_ = false;
    // A key that can no longer be derived ends the call; nothing is sent.
    if (failed && isRunning(id))
        finish(CallEnd::failed);
}

QCoro::Task<void> CallManager::defaultAudioRoute(QString id) {
    if (!media_)
        co_return;
    try {
        auto listing = media_->audioRoutes();
        const QList<AudioRoute> routes = co_await std::move(listing);
        if (!isRunning(id) || !media_)
            co_return;
        // First match wins: Bluetooth, headset, the speaker for video, the earpiece, else the
        // speaker. With earpiece and speaker alone, a voice call gets the earpiece and a video
        // call the speaker.
        AudioRoute route = AudioRoute::speaker;
        if (routes.contains(AudioRoute::bluetooth))
            route = AudioRoute::bluetooth;
        else if (routes.contains(AudioRoute::headset))
            route = AudioRoute::headset;
        else if (call->video)
            route = AudioRoute::speaker;
        else if (routes.contains(AudioRoute::earpiece))
            route = AudioRoute::earpiece;
        auto routing = media_->setAudioRoute(route);
        co_await std::move(routing);
        if (!isRunning(id))
            co_return;
        call->audioRoutes = routes;
        call->audioRoute = route;
        emit changed();
    } catch (...) {
    }
}

void CallManager::startRingTimer(const QString& id) {
    // Each timer carries the number it was started with. If that is 4 and the call is accepted,
    // the counter becomes 5; the sleeper wakes, sees 4 against 5 and leaves.
    detach(this, ringTimer(id, ++ringGeneration_), QStringLiteral("ring timer"));
}

void CallManager::startConnectTimer(const QString& id) {
    detach(this, connectTimer(id, ++connectGeneration_), QStringLiteral("connect timer"));
}

QCoro::Task<void> CallManager::ringTimer(QString id, int generation) {
    // The sleep can outlast the manager, so self is tested before a member is read.
    const QPointer<CallManager> self(this);
    auto sleeping = timers_.sleep(ringTimeout);
    co_await std::move(sleeping);
    if (!self || generation != ringGeneration_ || !isRunning(id))
        co_return;
    // An unanswered incoming ring ends here in silence; an outgoing one also sends end, which
    // stops the ringing at the peer.
    if (call->state == CallState::ringingIn) {
        finish(CallEnd::noAnswer);
    } else if (call->state == CallState::ringingOut) {
        finish(CallEnd::noAnswer);
        auto sending = signal(id, QStringLiteral("end"));
        co_await std::move(sending);
    }
}

QCoro::Task<void> CallManager::connectTimer(QString id, int generation) {
    const QPointer<CallManager> self(this);
    auto sleeping = timers_.sleep(connectTimeout);
    co_await std::move(sleeping);
    // onLink() raises the generation on a connection, so a timer that gets past this test belongs
    // to a setup that did not connect in time.
    if (!self || generation != connectGeneration_ || !isRunning(id) ||
        call->state != CallState::connecting)
        co_return;
    finish(CallEnd::failed);
    auto sending = signal(id, QStringLiteral("end"));
    co_await std::move(sending);
}
