/*
 * Runs the media side of a call on a webrtc::Stack: microphone, camera or screen, peer connection,
 * frame cryptors and audio routes. createOffer and acceptOffer first await open(), which builds
 * key provider, connection and microphone in that order, then settle the video path and return the
 * local SDP. Later camera and screen changes only swap the track on that one video sender, through
 * putOnVideo. Since close() can run while a step is suspended, setup code stores what it got and
 * then calls stopIfClosed(). Keys and candidates that arrive early wait in pendingKey_ and
 * queuedCandidates_.
 */
#include "calls/media/stack_call_media.h"

#include "calls/http_calls_api.h"
#include "calls/media/frame_salts.h"
#include "chat/chat_errors.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <atomic>

namespace {

const QString kCallService = QStringLiteral("tambrisol/call_service");
const QString kBluetooth = QStringLiteral("tambrisol/bluetooth");

// Once per process, set before the request goes out, so a failing request is not repeated.
std::atomic<bool> gBluetoothAsked{false};

// States outside these, such as "checking", give nothing, and the handler in open() then emits no
// link signal.
std::optional<MediaLink> linkOf(const QString& state) {
    if (state == QLatin1String("connected") || state == QLatin1String("completed"))
        return MediaLink::connected;
    if (state == QLatin1String("disconnected"))
        return MediaLink::interrupted;
    if (state == QLatin1String("failed"))
        return MediaLink::failed;
    return std::nullopt;
}

std::optional<webrtc::Handle> firstOfKind(const std::optional<webrtc::Stream>& s,
                                          const QString& kind) {
    if (!s)
        return std::nullopt;
    const QList<webrtc::Track> tracks = s->ofKind(kind);
    if (tracks.isEmpty())
        return std::nullopt;
    return tracks.first().id;
}

} // namespace

namespace webrtc {

QList<Track> Stream::ofKind(const QString& kind) const {
    QList<Track> out;
    for (const Track& t : tracks)
        if (t.kind == kind)
            out << t;
    return out;
}

Stack::~Stack() = default;

} // namespace webrtc

// QByteArray reads kDirect up to its terminator, giving the 17 salt bytes that FrameKeyRing also
// uses in direct mode.
webrtc::KeyProviderSettings StackCallMedia::keySettings() {
    webrtc::KeyProviderSettings s;
    s.ratchetSalt = QByteArray(frameSalts::kDirect);
    return s;
}

StackCallMedia::StackCallMedia(std::shared_ptr<HttpCallsApi> api,
                               std::shared_ptr<webrtc::Stack> stack, NativeChannels& channels,
                               QObject* parent)
    : WebRtcCallMedia(std::move(api), parent)
    , stack_(std::move(stack))
    , channels_(channels) {}

StackCallMedia::~StackCallMedia() = default;

// Called after an await, when close() may already have released what it could see. Releasing again
// catches whatever was stored since, and the throw ends the caller's work.
QCoro::Task<void> StackCallMedia::stopIfClosed() {
    if (!closed_)
        co_return;
    auto releasing = releaseAll();
    co_await std::move(releasing);
    throw MediaClosed();
}

// A second call while the first is suspended returns at once, which is why createOffer and
// acceptOffer test connection_ and microphone_ afterwards. With video the camera is only captured
// here; its track goes on the sender once there is a video path.
QCoro::Task<void> StackCallMedia::open(bool video) {
    if (connection_ || opening_)
        co_return;
    if (closed_)
        throw MediaClosed();
    opening_ = true;
    // Without TURN the connection still has the host candidates.
    QList<IceServer> servers;
    if (api()) {
        try {
            auto asking = api()->iceServers();
            servers = co_await std::move(asking);
        } catch (...) {
            servers.clear();
        }
    }
    auto check1 = stopIfClosed();
    co_await std::move(check1);

    auto providing = stack_->createKeyProvider(keySettings());
    // Stored before the check, so that releaseAll() finds the new handle if the call was closed
    // meanwhile. The connection and microphone below follow the same order.
    keyProvider_ = co_await std::move(providing);
    auto check2 = stopIfClosed();
    co_await std::move(check2);
    // setKey() ran before there was a provider; the key goes in now under the index it set, ahead
    // of the first cryptor.
    if (pendingKey_) {
        const Bytes key = *std::exchange(pendingKey_, std::nullopt);
        auto keying = stack_->setSharedKey(*keyProvider_, keyIndex_, key);
        co_await std::move(keying);
    }

    webrtc::Configuration config;
    for (const IceServer& s : servers)
        config.iceServers << webrtc::IceServerConfig{s.urls, s.username, s.credential};
    webrtc::PeerHandlers handlers;
    // The handlers can outlive this object; the QPointer reads null once it is destroyed.
    const QPointer<StackCallMedia> self(this);
    handlers.iceConnectionState = [self](const QString& state) {
        if (!self || self->closed_)
            return;
        if (const std::optional<MediaLink> l = linkOf(state))
            emit self->link(*l);
    };
    handlers.iceCandidate = [self](const std::optional<QString>& candidate) {
        if (self && !self->closed_ && candidate)
            emit self->localCandidate(*candidate);
    };
    handlers.track = [self](const webrtc::TrackEvent& event) {
        if (self && !self->closed_)
            detach(self, self->onTrack(event), QStringLiteral("remote track"));
    };
    auto connecting = stack_->createPeerConnection(config, handlers);
    connection_ = co_await std::move(connecting);
    auto check3 = stopIfClosed();
    co_await std::move(check3);

    webrtc::Constraints mic;
    mic.audio = true;
    auto capturing = stack_->getUserMedia(mic);
    microphone_ = co_await std::move(capturing);
    auto check4 = stopIfClosed();
    co_await std::move(check4);
    for (const webrtc::Track& t : microphone_->ofKind(QStringLiteral("audio"))) {
        // setMuted() may have been called before there was a microphone; muted_ carries that wish
        // to here.
        stack_->setTrackEnabled(t.id, !muted_);
        auto adding = stack_->addTrack(*connection_, t.id, microphone_->id);
        const webrtc::Handle sender = co_await std::move(adding);
        auto check = stopIfClosed();
        co_await std::move(check);
        auto encrypting = encrypt(sender, QStringLiteral("local-") + t.id);
        co_await std::move(encrypting);
    }
    if (video) {
        auto starting = startCamera();
        co_await std::move(starting);
        auto check5 = stopIfClosed();
        co_await std::move(check5);
    }
    opening_ = false;
    auto telling = tellCallService();
    co_await std::move(telling);
}

QCoro::Task<QString> StackCallMedia::createOffer(bool video) {
    auto opening = open(video);
    co_await std::move(opening);
    if (!connection_ || !microphone_)
        throw StateError(QStringLiteral("media still opening"));
    const QStringList streams{microphone_->id};
    // Added even for an audio call: setCamera and setScreenShare only replace the track on this
    // sender and make no new offer, so the path has to be negotiated from the start. Naming the
    // microphone's stream puts audio and video in one stream for the far side.
    auto adding = stack_->addVideoTransceiver(*connection_, webrtc::Direction::sendRecv, streams);
    videoPath_ = co_await std::move(adding);
    auto check = stopIfClosed();
    co_await std::move(check);
    if (const std::optional<webrtc::Handle> track = firstOfKind(localVideo_, "video")) {
        auto putting = putOnVideo(track);
        co_await std::move(putting);
    }
    auto describing = describeLocally(QStringLiteral("offer"));
    co_return co_await std::move(describing);
}

QCoro::Task<QString> StackCallMedia::acceptOffer(QString sdp, bool video) {
    auto opening = open(video);
    co_await std::move(opening);
    if (!connection_ || !microphone_)
        throw StateError(QStringLiteral("media still opening"));
    auto applying = stack_->setRemoteDescription(*connection_, QStringLiteral("offer"), sdp);
    co_await std::move(applying);
    auto check0 = stopIfClosed();
    co_await std::move(check0);
    auto listing = stack_->transceivers(*connection_);
    const QList<webrtc::Transceiver> all = co_await std::move(listing);
    auto check = stopIfClosed();
    co_await std::move(check);
    for (const webrtc::Transceiver& t : all) {
        if (t.receiverKind != QLatin1String("video"))
            continue;
        // Only the first video transceiver is used. Its direction is set to sendRecv even without
        // a camera, so that video can be turned on later without a new offer.
        videoPath_ = t;
        auto direction = stack_->setDirection(t.id, webrtc::Direction::sendRecv);
        co_await std::move(direction);
        auto checkDirection = stopIfClosed();
        co_await std::move(checkDirection);
        auto streams = stack_->setStreams(t.sender, QStringList{microphone_->id});
        co_await std::move(streams);
        auto checkStreams = stopIfClosed();
        co_await std::move(checkStreams);
        if (const std::optional<webrtc::Handle> track = firstOfKind(localVideo_, "video")) {
            auto putting = putOnVideo(track);
            co_await std::move(putting);
        }
        break;
    }
    if (!videoPath_)
        stopCamera();
    auto flushing = flushCandidates();
    co_await std::move(flushing);
    auto describing = describeLocally(QStringLiteral("answer"));
    co_return co_await std::move(describing);
}

// A type other than "offer" makes an answer. The SDP returned is the very text set locally, so
// what the caller passes on matches the connection's own state.
QCoro::Task<QString> StackCallMedia::describeLocally(QString type) {
    auto making = type == QLatin1String("offer") ? stack_->createOffer(*connection_)
                                                 : stack_->createAnswer(*connection_);
    const QString sdp = co_await std::move(making);
    auto check = stopIfClosed();
    co_await std::move(check);
    auto setting = stack_->setLocalDescription(*connection_, type, sdp);
    co_await std::move(setting);
    auto check2 = stopIfClosed();
    co_await std::move(check2);
    co_return sdp;
}

QCoro::Task<void> StackCallMedia::acceptAnswer(QString sdp) {
    if (!connection_)
        throw StateError(QStringLiteral("no connection"));
    auto applying = stack_->setRemoteDescription(*connection_, QStringLiteral("answer"), sdp);
    co_await std::move(applying);
    auto check = stopIfClosed();
    co_await std::move(check);
    auto flushing = flushCandidates();
    co_await std::move(flushing);
}

QCoro::Task<void> StackCallMedia::encrypt(webrtc::Handle sender, QString participant) {
    if (closed_ || !keyProvider_)
        throw MediaClosed();
    auto making = stack_->createSenderCryptor(sender, participant, *keyProvider_);
    const webrtc::Handle cryptor = co_await std::move(making);
    // This cryptor is not in cryptors_ yet, so a close() during the await could not dispose it;
    // that has to happen here.
    if (closed_) {
        auto disposing = stack_->disposeCryptor(cryptor);
        co_await std::move(disposing);
        throw MediaClosed();
    }
    // Listed before the index is set: if setKey() runs during the next await, its loop reaches
    // this cryptor too.
    cryptors_ << cryptor;
    auto indexing = stack_->setCryptorKeyIndex(cryptor, keyIndex_);
    co_await std::move(indexing);
    auto enabling = stack_->setCryptorEnabled(cryptor, true);
    co_await std::move(enabling);
}

// Switches all encodings of the video sender on or off together. Errors are swallowed, so a caller
// cannot tell whether it worked; putOnVideo also disables the track itself.
QCoro::Task<void> StackCallMedia::setSending(bool active) {
    if (!videoPath_)
        co_return;
    try {
        auto reading = stack_->encodingsActive(videoPath_->sender);
        QList<bool> flags = co_await std::move(reading);
        for (bool& f : flags)
            f = active;
        auto writing = stack_->setEncodingsActive(videoPath_->sender, flags);
        co_await std::move(writing);
    } catch (...) {
    }
}

// The cryptor is made for the sender, not for the track, so it is created once, with the first
// real track; later swaps are a plain replaceTrack. Clearing a sender that never had a track takes
// the short way too and creates no cryptor.
QCoro::Task<void> StackCallMedia::putOnVideo(std::optional<webrtc::Handle> track) {
    if (!videoPath_)
        throw StateError(QStringLiteral("no video path"));
    const webrtc::Handle sender = videoPath_->sender;
    if (!track || videoSenderEncrypted_) {
        auto replacing = stack_->replaceTrack(sender, track);
        co_await std::move(replacing);
        co_return;
    }
    // The first real track: no frame leaves before the sender's cryptor is on.
    auto pausing = setSending(false);
    co_await std::move(pausing);
    auto check = stopIfClosed();
    co_await std::move(check);
    stack_->setTrackEnabled(*track, false);
    auto replacing = stack_->replaceTrack(sender, track);
    co_await std::move(replacing);
    auto check2 = stopIfClosed();
    co_await std::move(check2);
    auto encrypting = encrypt(sender, QStringLiteral("local-video"));
    co_await std::move(encrypting);
    // Set only after encrypt() has finished, so that a failure sends the next track through the
    // full sequence again.
    videoSenderEncrypted_ = true;
    stack_->setTrackEnabled(*track, true);
    auto resuming = setSending(true);
    co_await std::move(resuming);
}

// The stream is published only after the receiver's cryptor has its key index and is enabled. On a
// closed call this disposes the new cryptor and returns, where encrypt() throws.
QCoro::Task<void> StackCallMedia::onTrack(webrtc::TrackEvent event) {
    if (!keyProvider_)
        co_return;
    auto making = stack_->createReceiverCryptor(
        event.receiver, QStringLiteral("remote-") + event.track.id, *keyProvider_);
    const webrtc::Handle cryptor = co_await std::move(making);
    if (closed_) {
        auto disposing = stack_->disposeCryptor(cryptor);
        co_await std::move(disposing);
        co_return;
    }
    cryptors_ << cryptor;
    auto indexing = stack_->setCryptorKeyIndex(cryptor, keyIndex_);
    co_await std::move(indexing);
    auto enabling = stack_->setCryptorEnabled(cryptor, true);
    co_await std::move(enabling);
    if (!event.streams.isEmpty()) {
        remoteStream_ = event.streams.first();
        if (onRemoteStream)
            onRemoteStream(*remoteStream_);
        emit videoChanged();
    }
}

VideoTrack* StackCallMedia::remoteVideo() const {
    if (!remoteStream_ || closed_)
        return nullptr;
    for (const webrtc::Track& t : remoteStream_->ofKind(QStringLiteral("video")))
        if (VideoTrack* track = stack_->videoTrack(t.id))
            return track;
    return nullptr;
}

VideoTrack* StackCallMedia::previewVideo() const {
    if (closed_ || !camera_)
        return nullptr;
    const std::optional<webrtc::Handle> track = firstOfKind(localVideo_, "video");
    return track ? stack_->videoTrack(*track) : nullptr;
}

// A running camera is reused, so repeated calls do not capture twice. An empty result means that
// close() came during the capture or that the stream has no video track.
QCoro::Task<std::optional<webrtc::Handle>> StackCallMedia::startCamera() {
    if (!localVideo_) {
        webrtc::Constraints c;
        c.video = true;
        c.facingMode = QStringLiteral("user");
        auto capturing = stack_->getUserMedia(c);
        webrtc::Stream camera = co_await std::move(capturing);
        if (closed_) {
            for (const webrtc::Track& t : camera.tracks)
                stack_->stopTrack(t.id);
            stack_->disposeStream(camera.id);
            co_return std::nullopt;
        }
        localVideo_ = camera;
    }
    camera_ = true;
    emit videoChanged();
    co_return firstOfKind(localVideo_, "video");
}

void StackCallMedia::stopCamera() {
    // Both members are cleared before the signal, so a listener that asks previewVideo() already
    // gets null. The local copy still names the tracks to stop, and a second call finds nothing to
    // do.
    std::optional<webrtc::Stream> s = std::exchange(localVideo_, std::nullopt);
    const bool was = std::exchange(camera_, false);
    if (was)
        emit videoChanged();
    if (!s)
        return;
    for (const webrtc::Track& t : s->tracks)
        stack_->stopTrack(t.id);
    stack_->disposeStream(s->id);
}

void StackCallMedia::stopScreen() {
    std::optional<webrtc::Stream> s = std::exchange(screenStream_, std::nullopt);
    screen_ = false;
    if (!s)
        return;
    for (const webrtc::Track& t : s->tracks)
        stack_->stopTrack(t.id);
    stack_->disposeStream(s->id);
}

QCoro::Task<void> StackCallMedia::setCamera(bool on) {
    if (!videoPath_)
        throw StateError(QStringLiteral("no video path"));
    if (on) {
        if (screen_) {
            auto clearing = putOnVideo(std::nullopt);
            co_await std::move(clearing);
            stopScreen();
        }
        auto starting = startCamera();
        const std::optional<webrtc::Handle> track = co_await std::move(starting);
        auto putting = putOnVideo(track);
        co_await std::move(putting);
    } else {
        auto clearing = putOnVideo(std::nullopt);
        co_await std::move(clearing);
        stopCamera();
    }
    auto telling = tellCallService();
    co_await std::move(telling);
}

// Turning sharing on asks for permission, tells the call service, captures, swaps the track and
// only then stops the camera. A refusal throws before any state has changed.
QCoro::Task<void> StackCallMedia::setScreenShare(bool on) {
    if (!videoPath_)
        throw StateError(QStringLiteral("no video path"));
    if (!on) {
        auto putting = putOnVideo(camera_ ? firstOfKind(localVideo_, "video") : std::nullopt);
        co_await std::move(putting);
        stopScreen();
        auto telling = tellCallService();
        co_await std::move(telling);
        co_return;
    }
    auto asking = stack_->requestScreenCapture();
    const bool granted = co_await std::move(asking);
    if (!granted)
        throw StateError(QStringLiteral("screen capture refused"));
    // Set and announced before the capture starts, so the call service has been told of the screen
    // when getDisplayMedia runs; the failure branch takes it back.
    screen_ = true;
    auto telling = tellCallService();
    co_await std::move(telling);
    std::optional<webrtc::Stream> display;
    // co_await is not allowed inside a catch block, so the exception is kept and rethrown after
    // the service has been told.
    std::exception_ptr failure;
    try {
        webrtc::Constraints c;
        c.video = true;
        auto capturing = stack_->getDisplayMedia(c);
        display = co_await std::move(capturing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        screen_ = false;
        auto untelling = tellCallService();
        co_await std::move(untelling);
        std::rethrow_exception(failure);
    }
    screenStream_ = display;
    auto putting = putOnVideo(firstOfKind(screenStream_, "video"));
    co_await std::move(putting);
    if (camera_)
        stopCamera();
    auto settled = tellCallService();
    co_await std::move(settled);
}

// Only disables the audio tracks; the microphone stays captured, so unmuting needs no new capture.
// Before open() has a microphone the value is just remembered.
QCoro::Task<void> StackCallMedia::setMuted(bool muted) {
    muted_ = muted;
    if (microphone_)
        for (const webrtc::Track& t : microphone_->ofKind(QStringLiteral("audio")))
            stack_->setTrackEnabled(t.id, !muted);
    co_return;
}

QCoro::Task<void> StackCallMedia::switchCamera() {
    if (const std::optional<webrtc::Handle> track = firstOfKind(localVideo_, "video")) {
        auto switching = stack_->switchCamera(*track);
        co_await std::move(switching);
    }
}

// Checked here even when it is only queued, so a malformed candidate fails for the caller that
// passed it and not later in the middle of flushCandidates().
QCoro::Task<void> StackCallMedia::addCandidate(QString candidate) {
    // A candidate that is not JSON goes to the caller.
    const Json parsed = parseObjectStrict(candidate.toUtf8());
    requireString(parsed, "candidate");
    if (!connection_ || !remoteDescriptionSet_) {
        queuedCandidates_ << candidate;
        co_return;
    }
    auto adding = addNow(candidate);
    co_await std::move(adding);
}

QCoro::Task<void> StackCallMedia::addNow(QString candidate) {
    const Json parsed = parseObjectStrict(candidate.toUtf8());
    // A missing index stays empty instead of becoming 0, because 0 names the first media section
    // of the SDP.
    const std::optional<int64_t> index = getInt64(parsed, "sdpMLineIndex");
    auto adding = stack_->addCandidate(*connection_, requireString(parsed, "candidate"),
                                       getString(parsed, "sdpMid"),
                                       index ? std::optional<int>(int(*index)) : std::nullopt);
    co_await std::move(adding);
}

// The flag is set before the queue is taken: a candidate that arrives during the awaits below goes
// straight to addNow() instead of into a queue that has already been emptied. Such a candidate can
// overtake queued ones.
QCoro::Task<void> StackCallMedia::flushCandidates() {
    remoteDescriptionSet_ = true;
    const QStringList queued = std::exchange(queuedCandidates_, {});
    for (const QString& c : queued) {
        auto check = stopIfClosed();
        co_await std::move(check);
        auto adding = addNow(c);
        co_await std::move(adding);
    }
}

// Epoch 18 selects index 18 & 15 = 2, the same rule as FrameKeyRing::setKey. Without a provider
// only the latest key is kept, for open() to install. Otherwise the key is stored first and the
// cryptors move after, so none is switched to an index before its key is there.
QCoro::Task<void> StackCallMedia::setKey(int64_t epoch, Bytes key) {
    keyIndex_ = int(epoch & 15);
    if (!keyProvider_) {
        pendingKey_ = key;
        co_return;
    }
    auto keying = stack_->setSharedKey(*keyProvider_, keyIndex_, key);
    co_await std::move(keying);
    // A copy, because onTrack() or releaseAll() can change cryptors_ while the loop is suspended.
    // A cryptor added meanwhile reads the new keyIndex_ by itself.
    const QList<webrtc::Handle> cryptors = cryptors_;
    for (const webrtc::Handle& c : cryptors) {
        auto indexing = stack_->setCryptorKeyIndex(c, keyIndex_);
        co_await std::move(indexing);
    }
}

// Device ids without a known route are skipped, and several ids of one route count once. The
// second loop fixes the order: headset, speaker, headset from the stack becomes speaker, headset.
QCoro::Task<QList<AudioRoute>> StackCallMedia::audioRoutes() {
    // exchange returns the old value, so a single caller in the process sees false and asks. A
    // failure is ignored and the list is built from what the stack reports.
    if (!gBluetoothAsked.exchange(true)) {
        try {
            auto asking = channels_.invoke(kBluetooth, QStringLiteral("request"));
            co_await std::move(asking);
        } catch (...) {
        }
    }
    auto listing = stack_->audioOutputIds();
    const QStringList ids = co_await std::move(listing);
    QList<AudioRoute> found;
    for (const QString& id : ids)
        if (const std::optional<AudioRoute> r = audioRouteOfDeviceId(id))
            found << *r;
    QList<AudioRoute> out;
    for (AudioRoute r :
         {AudioRoute::earpiece, AudioRoute::speaker, AudioRoute::bluetooth, AudioRoute::headset})
        if (found.contains(r))
            out << r;
    co_return out;
}

QCoro::Task<void> StackCallMedia::setAudioRoute(AudioRoute route) {
    auto selecting = stack_->selectAudioOutput(audioRouteDeviceId(route));
    co_await std::move(selecting);
}

// Sends the current values of both flags, so it has to be called after they change. A failure is
// ignored: the call goes on without the service.
QCoro::Task<void> StackCallMedia::tellCallService() {
    try {
        ChannelMap flags{{QStringLiteral("camera"), camera_}, {QStringLiteral("screen"), screen_}};
        auto telling = channels_.invoke(kCallService, QStringLiteral("update"), flags);
        co_await std::move(telling);
    } catch (...) {
    }
}

// closed_ is set before the first await, so a setup coroutine that resumes later sees it in
// stopIfClosed() or its own test. A failing stop request does not keep the media from being
// released.
QCoro::Task<void> StackCallMedia::close() {
    closed_ = true;
    try {
        auto stopping = channels_.invoke(kCallService, QStringLiteral("stop"));
        co_await std::move(stopping);
    } catch (...) {
    }
    auto releasing = releaseAll();
    co_await std::move(releasing);
}

// Runs from close() and from stopIfClosed(), and the two can overlap. Each handle is taken out of
// its member before it is disposed, so a second run does not dispose it again. Cryptors go first,
// and the key provider they were made with goes last.
QCoro::Task<void> StackCallMedia::releaseAll() {
    const QList<webrtc::Handle> cryptors = std::exchange(cryptors_, {});
    for (const webrtc::Handle& c : cryptors) {
        auto disposing = stack_->disposeCryptor(c);
        co_await std::move(disposing);
    }
    stopCamera();
    stopScreen();
    if (std::optional<webrtc::Stream> mic = std::exchange(microphone_, std::nullopt)) {
        for (const webrtc::Track& t : mic->tracks)
            stack_->stopTrack(t.id);
        stack_->disposeStream(mic->id);
    }
    if (std::optional<webrtc::Handle> pc = std::exchange(connection_, std::nullopt)) {
        auto closing = stack_->closeConnection(*pc);
        co_await std::move(closing);
    }
    if (std::optional<webrtc::Handle> p = std::exchange(keyProvider_, std::nullopt)) {
        auto disposing = stack_->disposeKeyProvider(*p);
        co_await std::move(disposing);
    }
    videoPath_.reset();
    videoSenderEncrypted_ = false;
}
