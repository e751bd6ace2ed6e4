/*
 * Runs whole call rooms in memory, with real token checks and real frame encryption but pictures
 * of one plain colour. A client's connect checks its token and adds a Member to the room; later
 * changes go through that Member, and the other clients hear of them as room events. sendFrames
 * seals one frame per live camera with the sender's keys and forwards it, and each receiver opens
 * it with its own keys, so a key mismatch shows as a dropped frame. Clients hold a reference to
 * the service, which must outlive them.
 */
#include "kit/fake_room_service.h"

#include "calls/media/frame_crypto.h"
#include "calls/room/video_track.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstring>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdexcept>

namespace kit {

namespace {

const QByteArray kRoomMarker = QByteArrayLiteral("LK-ROCKS");
// JSON web tokens use the URL alphabet without padding, so signing and checking must both use
// these flags.
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray roomHmac(const QByteArray& key, const QByteArray& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()),
         reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out, &n);
    // HMAC puts the real length in `n`, 32 bytes for SHA-256; the buffer has room for the longest
    // digest.
    return QByteArray(reinterpret_cast<const char*>(out), int(n));
}

// A VP8 key frame: ten bytes the cryptor leaves in the clear, then who sent it and its colour.
QByteArray encodedFrame(const QString& from, quint64 sequence, const QColor& colour) {
    QByteArray f(10, '\0');
    // Bit 0 of the first byte is clear, which marks a key frame in VP8.
    f[0] = 0x10;
    // For example "alice:dA|7|#e53935"; colourOf takes this apart again at the receiver.
    f += (from + u'|' + QString::number(sequence) + u'|' + colour.name()).toUtf8();
    return f;
}

std::optional<QColor> colourOf(const QByteArray& frame) {
    // Exactly the clear header, or less, carries no text to read.
    if (frame.size() <= 10)
        return std::nullopt;
    const QList<QByteArray> parts = frame.mid(10).split('|');
    // Exactly three fields are required, so an identity holding a '|' would make its frames
    // unreadable.
    if (parts.size() != 3)
        return std::nullopt;
    const QColor c(QString::fromUtf8(parts[2]));
    return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
}

QVideoFrame patternFrame(const QColor& colour) {
    QVideoFrame frame(QVideoFrameFormat(QSize(32, 24), QVideoFrameFormat::Format_RGBA8888));
    // A frame that can't be mapped is returned without a picture being drawn.
    if (!frame.map(QVideoFrame::WriteOnly))
        return frame;
    const QImage image = [&] {
        QImage i(32, 24, QImage::Format_RGBA8888);
        i.fill(colour);
        return i;
    }();
    // The frame's rows may be longer than the picture's 32 * 4 = 128 bytes, so each row is placed
    // by the frame's own stride.
    for (int y = 0; y < 24; ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), 32 * 4);
    frame.unmap();
    return frame;
}

// Only a view: the byte array must outlive the span and stay unchanged while it is used.
std::span<const uint8_t> spanOf(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())};
}

} // namespace

FakeRoomService::FakeRoomService(QByteArray roomKey, const Clock& clock, QObject* parent)
    : QObject(parent)
    , key_(std::move(roomKey))
    , clock_(clock) {}

FakeRoomService::~FakeRoomService() = default;

std::unique_ptr<RoomClient> FakeRoomService::client() {
    auto c = std::make_unique<FakeRoomClient>(*this);
    // The service keeps a guarded pointer only; the caller owns the client and may destroy it at
    // any time.
    clients_ << c.get();
    return c;
}

// Takes the key as an argument instead of using the service's own, so a test can also make a token
// that check refuses.
QString FakeRoomService::token(const QByteArray& key, const QString& room, const QString& identity,
                               qint64 expSeconds) {
    nlohmann::ordered_json header{{"alg", "HS256"}, {"typ", "JWT"}};
    nlohmann::ordered_json claims{{"iss", "varnok-calls"},
                                  {"sub", identity.toStdString()},
                                  {"room", room.toStdString()},
                                  {"iat", expSeconds - 600},
                                  {"exp", expSeconds}};
    // The signature covers the encoded text "header.claims", not the JSON, so check must compute
    // it over the same encoded parts.
    const QByteArray signedPart = QByteArray::fromStdString(header.dump()).toBase64(kB64) + '.' +
                                  QByteArray::fromStdString(claims.dump()).toBase64(kB64);
    return QString::fromLatin1(signedPart + '.' + roomHmac(key, signedPart).toBase64(kB64));
}

// Gives the room and identity, or two empty strings for any refusal; connect tells the two apart
// by the empty room.
std::pair<QString, QString> FakeRoomService::check(const QString& token) const {
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return {};
    const QByteArray mac = roomHmac(key_, parts[0] + '.' + parts[1]);
    const QByteArray given = QByteArray::fromBase64(parts[2], kB64);
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides.
    if (mac.size() != given.size() ||
        CRYPTO_memcmp(mac.constData(), given.constData(), size_t(mac.size())) != 0)
        return {};
    // With exceptions off, malformed JSON yields a discarded value, which the is_object test below
    // then refuses.
    const auto claims =
        nlohmann::json::parse(QByteArray::fromBase64(parts[1], kB64).toStdString(), nullptr, false);
    if (!claims.is_object() || !claims.contains("room") || !claims["room"].is_string() ||
        !claims.contains("sub") || !claims["sub"].is_string() || !claims.contains("exp") ||
        !claims["exp"].is_number_integer())
        return {};
    // Expiry is in seconds and the clock in microseconds. A token that expires at this very moment
    // is refused: exp 100 fails once the clock reads 100,000,000.
    if (claims["exp"].get<int64_t>() * 1'000'000 <= clock_.now().micros)
        return {};
    return {QString::fromStdString(claims["room"].get<std::string>()),
            QString::fromStdString(claims["sub"].get<std::string>())};
}

// The pointer leads into the room's own list, so it is good only until someone joins or leaves.
FakeRoomService::Member* FakeRoomService::member(const QString& room, const QString& identity) {
    auto it = rooms_.find(room);
    if (it == rooms_.end())
        return nullptr;
    for (Member& m : *it)
        if (m.identity == identity)
            return &m;
    return nullptr;
}

void FakeRoomService::join(FakeRoomClient* client) {
    Member m;
    m.identity = client->identity_;
    m.client = client;
    static const QColor palette[] = {QColor(0xE5, 0x39, 0x35), QColor(0x43, 0xA0, 0x47),
                                     QColor(0x1E, 0x88, 0xE5), QColor(0xFB, 0x8C, 0x00),
                                     QColor(0x8E, 0x24, 0xAA), QColor(0x00, 0x89, 0x7B)};
    // Colours go round the palette across all rooms: the seventh member to join gets the first
    // colour again.
    m.colour = palette[colours_++ % 6];
    rooms_[client->room_].push_back(m);
    // Told after the member is listed, so a client that asks for the participants on this event
    // finds the newcomer.
    tell(client->room_, client->identity_, RoomEvent::participantConnected);
}

void FakeRoomService::leave(FakeRoomClient* client) {
    auto it = rooms_.find(client->room_);
    if (it == rooms_.end())
        return;
    // Matches by client, not by identity, so another client that joined under the same identity
    // keeps its place. Removal comes before the event, so listeners no longer see the one who
    // left.
    it->removeIf([client](const Member& m) { return m.client == client; });
    tell(client->room_, client->identity_, RoomEvent::participantDisconnected);
}

void FakeRoomService::tell(const QString& room, const QString& except, RoomEvent event) {
    // Works on a copy, because a listener may join or leave during the event and change the room's
    // list.
    const QList<Member> members = rooms_.value(room);
    for (const Member& m : members)
        if (m.client && m.identity != except)
            emit m.client->roomEvent(event);
}

QList<RemoteParticipant> FakeRoomService::othersOf(const FakeRoomClient& client) const {
    QList<RemoteParticipant> out;
    for (const Member& m : rooms_.value(client.room_)) {
        if (m.identity == client.identity_)
            continue;
        RemoteParticipant p;
        p.identity = m.identity;
        p.speaking = m.speaking;
        if (m.camera) {
            RemotePublication v;
            v.kind = TrackKind::video;
            v.source = TrackSource::camera;
            v.muted = m.cameraMuted;
            // Both answers are kept per identity, so they hold for every viewer and every room.
            v.subscriptionAllowed = !forbidden_.contains(m.identity);
            v.subscribed = !unsubscribed_.contains(m.identity);
            // The track is made the first time it is asked for, which changes the client; the cast
            // allows that from this const query.
            v.track = const_cast<FakeRoomClient&>(client).trackOf(m.identity);
            p.publications << v;
        }
        if (m.microphone) {
            RemotePublication a;
            a.kind = TrackKind::audio;
            a.source = TrackSource::microphone;
            a.muted = m.microphoneMuted;
            // Audio is listed as subscribed without a track, since no sound is carried here.
            a.subscribed = true;
            p.publications << a;
        }
        out << p;
    }
    return out;
}

void FakeRoomService::forward(const QString& room, const QString& from, const QByteArray& bytes) {
    // Copied for the same reason as in `tell`: a receiver may react by changing the room.
    const QList<Member> members = rooms_.value(room);
    for (const Member& m : members)
        if (m.client && m.identity != from)
            m.client->receive(from, bytes);
}

void FakeRoomService::sendFrames() {
    for (auto it = rooms_.begin(); it != rooms_.end(); ++it) {
        const QString room = it.key();
        // By reference, so that the raised sequence number stays with the member. Members added by
        // `fill` have no client and are skipped.
        for (Member& m : *it) {
            if (!m.client || !m.camera || m.cameraMuted)
                continue;
            const QByteArray frame = encodedFrame(m.identity, ++m.sequence, m.colour);
            // The sender's own preview gets the picture directly and never passes through
            // encryption.
            if (m.client->local_)
                m.client->local_->push(patternFrame(m.colour));
            // A new cryptor for each frame takes the key ring and send index as they are now, so a
            // key change takes effect with the next frame.
            frames::FrameCryptor sealer(m.client->keys_->ring(),
                                        frames::FrameCryptor::Direction::send,
                                        frames::FrameKind::video, m.identity.toStdString());
            sealer.setKeyIndex(m.client->keys_->sendIndex());
            sealer.setEnabled(true);
            const std::optional<frames::FrameBytes> sealed = sealer.transform(spanOf(frame));
            // A frame that could not be sealed is not sent at all, so receivers do not count it as
            // dropped.
            if (!sealed)
                continue;
            forward(room, m.identity,
                    QByteArray(reinterpret_cast<const char*>(sealed->data()), int(sealed->size())));
        }
    }
}

// Sends a frame with the marker at its end straight to `forward`, unsealed, so receivers get
// readable bytes where ciphertext is expected. It works whether or not the camera is on.
void FakeRoomService::injectMarkerFrame(const QString& identity) {
    for (auto it = rooms_.begin(); it != rooms_.end(); ++it)
        for (Member& m : *it)
            if (m.identity == identity)
                forward(it.key(), identity,
                        encodedFrame(identity, ++m.sequence, m.colour) + kRoomMarker);
}

void FakeRoomService::setSpeaking(const QString& identity, bool on) {
    for (auto it = rooms_.begin(); it != rooms_.end(); ++it)
        for (Member& m : *it)
            if (m.identity == identity) {
                m.speaking = on;
                // Everyone is told, the speaker included, which is why this does not use `tell`.
                // The flag is set first so that listeners read the new state.
                const QList<Member> members = *it;
                for (const Member& other : members)
                    if (other.client)
                        emit other.client->roomEvent(RoomEvent::activeSpeakersChanged);
                // Leaves at once: listeners may have changed the list, and the loop must not step
                // on through it.
                return;
            }
}

void FakeRoomService::muteCamera(const QString& identity, bool muted) {
    for (auto it = rooms_.begin(); it != rooms_.end(); ++it)
        for (Member& m : *it)
            if (m.identity == identity) {
                m.cameraMuted = muted;
                // Only the others are told; the member whose camera it is gets no event.
                tell(it.key(), identity, muted ? RoomEvent::trackMuted : RoomEvent::trackUnmuted);
                return;
            }
}

void FakeRoomService::fill(const QString& room, int n) {
    for (int i = 0; i < n; ++i) {
        Member m;
        // Numbered by the room's current size: with two people present, the next are "idle-2:d2"
        // and "idle-3:d3". They have no client, so they count as participants but neither receive
        // events nor send frames.
        m.identity = QStringLiteral("idle-%1:d%1").arg(rooms_.value(room).size());
        rooms_[room].push_back(m);
    }
    // One event for the whole batch, and with an empty exception nobody real is left out.
    tell(room, QString(), RoomEvent::participantConnected);
}

void FakeRoomService::dropAll(const QString& room) {
    // The room is taken away before anyone is told, so a listener that looks up its people during
    // the signal finds none.
    const QList<Member> members = rooms_.take(room);
    for (const Member& m : members)
        if (m.client) {
            m.client->room_.clear();
            emit m.client->disconnected();
        }
}

QStringList FakeRoomService::people(const QString& room) const {
    QStringList out;
    for (const Member& m : rooms_.value(room))
        out << m.identity;
    return out;
}

QList<FakeRoomClient*> FakeRoomService::clients() const {
    QList<FakeRoomClient*> out;
    for (const QPointer<FakeRoomClient>& c : clients_)
        if (c)
            out << c.data();
    return out;
}

// Skips clients that are gone or not connected, so after a reconnect with a new client the test
// gets the live one.
FakeRoomClient* FakeRoomService::clientOf(const QString& identity) const {
    for (const QPointer<FakeRoomClient>& c : clients_)
        if (c && c->identity_ == identity && c->connected())
            return c.data();
    return nullptr;
}

FakeRoomClient::FakeRoomClient(FakeRoomService& service)
    : service_(service) {}

FakeRoomClient::~FakeRoomClient() {
    // A connected client must leave before it dies, so that the others hear of it and its place in
    // the room is cleared.
    if (connected())
        service_.leave(this);
    // The remote tracks are plain pointers owned by this map; `trackOf` makes them and nothing
    // else deletes them.
    qDeleteAll(remote_);
}

QCoro::Task<void> FakeRoomClient::connect(QString, QString token, RoomSettings settings,
                                          std::shared_ptr<RoomKeyProvider> keys) {
    settings_ = settings;
    keys_ = std::move(keys);
    // Taken before anything can fail, so a test can see whether keys were in place before the
    // join; 0 when no provider was given.
    keysAtJoin_ = keys_ ? keys_->keysSet() : 0;
    // Fails one connect only: the exchange clears the flag, so the next attempt goes on to the
    // token check.
    if (std::exchange(service_.failNext_, false))
        throw RoomUnavailable();
    const auto [room, identity] = service_.check(token);
    if (room.isEmpty())
        throw std::runtime_error("room token refused");
    // Both must be set before `join`, which reads them from the client.
    identity_ = identity;
    room_ = room;
    service_.join(this);
    co_return;
}

QCoro::Task<void> FakeRoomClient::disconnect() {
    if (connected()) {
        service_.leave(this);
        // Cleared after leaving, because `leave` finds the room by this name.
        room_.clear();
    }
    co_return;
}

QCoro::Task<void> FakeRoomClient::setCameraEnabled(bool on, CaptureSettings capture,
                                                   CameraPosition position) {
    // Settings are kept even when the client is in no room; the camera itself and the events need
    // a member.
    capture_ = capture;
    position_ = position;
    if (FakeRoomService::Member* m = service_.member(room_, identity_)) {
        m->camera = on;
        // Switching on twice keeps the track already made, so pointers handed out stay good until
        // the camera goes off.
        if (on && !local_)
            local_ = std::make_unique<VideoTrack>(identity_ + QStringLiteral("/camera"));
        if (!on)
            local_.reset();
        service_.tell(room_, identity_,
                      on ? RoomEvent::trackPublished : RoomEvent::trackUnpublished);
        emit roomEvent(on ? RoomEvent::localTrackPublished : RoomEvent::localTrackUnpublished);
    }
    co_return;
}

QCoro::Task<void> FakeRoomClient::setMicrophoneEnabled(bool on) {
    if (FakeRoomService::Member* m = service_.member(room_, identity_)) {
        // The first call publishes the microphone, even with `on` false, and then it starts muted.
        // Later calls only mute or unmute, so false then true sends trackPublished and then
        // trackUnmuted.
        const bool first = !m->microphone;
        m->microphone = true;
        m->microphoneMuted = !on;
        service_.tell(room_, identity_,
                      first ? RoomEvent::trackPublished
                            : (on ? RoomEvent::trackUnmuted : RoomEvent::trackMuted));
    }
    co_return;
}

QCoro::Task<void> FakeRoomClient::setSpeakerphone(bool on) {
    speakerphone_ = on;
    co_return;
}

QCoro::Task<void> FakeRoomClient::switchCamera(CameraPosition position) {
    position_ = position;
    co_return;
}

QList<LocalPublication> FakeRoomClient::localPublications() const {
    QList<LocalPublication> out;
    const FakeRoomService::Member* m = service_.member(room_, identity_);
    // Listed once published, even while muted, and with no track behind it.
    if (m && m->microphone)
        out << LocalPublication{TrackSource::microphone, nullptr};
    if (local_)
        out << LocalPublication{TrackSource::camera, local_.get()};
    return out;
}

bool FakeRoomClient::localSpeaking() const {
    const FakeRoomService::Member* m = service_.member(room_, identity_);
    return m && m->speaking;
}

QList<RemoteParticipant> FakeRoomClient::remoteParticipants() const {
    return connected() ? service_.othersOf(*this) : QList<RemoteParticipant>{};
}

// Puts a key into this client's own provider behind the app's back, so that its frames and the
// others' may stop matching. Without a provider it does nothing.
void FakeRoomClient::alterKey(const Bytes& key, int index) {
    if (keys_)
        keys_->setRawSharedKey(key, index);
}

VideoTrack* FakeRoomClient::trackOf(const QString& identity) {
    // A reference into the map, so the new track is stored for good; the participant list and the
    // arriving frames then share one track per identity.
    VideoTrack*& t = remote_[identity];
    if (!t)
        t = new VideoTrack(identity + QStringLiteral("/camera"));
    return t;
}

void FakeRoomClient::receive(const QString& from, const QByteArray& bytes) {
    // Without keys the frame is ignored and not counted as dropped.
    if (!keys_)
        return;
    // Built with the sender's identity, matching the name the sealer used for the same frame.
    frames::FrameCryptor opener(keys_->ring(), frames::FrameCryptor::Direction::receive,
                                frames::FrameKind::video, from.toStdString());
    opener.setEnabled(true);
    const std::optional<frames::FrameBytes> opened = opener.transform(spanOf(bytes));
    if (!opened) {
        ++dropped_;
        return;
    }
    const std::optional<QColor> colour =
        colourOf(QByteArray(reinterpret_cast<const char*>(opened->data()), int(opened->size())));
    // Opening can succeed and still give text that is not a frame; this counts as dropped just
    // like a frame that did not open.
    if (!colour) {
        ++dropped_;
        return;
    }
    ++opened_;
    trackOf(from)->push(patternFrame(*colour));
}

} // namespace kit

#include "moc_fake_room_service.cpp"
