#include "calls/group/live_kit_group_room.h"

#include "calls/room/video_track.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>

namespace {

const QString kGroupCallService = QStringLiteral("tambrisol/call_service");

} // namespace

LiveKitGroupRoom::LiveKitGroupRoom(ClientFactory clients, NativeChannels& channels, QObject* parent)
    : QObject(parent)
    , clients_(std::move(clients))
    , channels_(channels) {}

LiveKitGroupRoom::~LiveKitGroupRoom() = default;

QCoro::Task<void> LiveKitGroupRoom::connect(QString url, QString token, Bytes key, int keyIndex) {
    // The key goes in before the client exists, so no frame either way leaves or shows clear.
    keys_ = std::make_shared<RoomKeyProvider>();
    keys_->setRawSharedKey(key, keyIndex);
    keys_->setSendIndex(keyIndex);
    client_ = clients_();
    QPointer<LiveKitGroupRoom> self(this);
    QObject::connect(client_.get(), &RoomClient::roomEvent, this, [this](RoomEvent) {
        if (!streamsClosed_)
            emit changes();
    });
    QObject::connect(client_.get(), &RoomClient::disconnected, this, [this] {
        if (!leaving_ && !streamsClosed_)
            emit closed();
    });
    RoomClient* client = client_.get();
    auto joining = client->connect(url, token, RoomSettings::standard(), keys_);
    co_await std::move(joining);
    if (!self)
        co_return;
    auto telling = tellCallService();
    co_await std::move(telling);
}

QCoro::Task<void> LiveKitGroupRoom::addKey(Bytes key, int keyIndex) {
    if (keys_ && client_)
        keys_->setRawSharedKey(key, keyIndex);
    co_return;
}

QCoro::Task<void> LiveKitGroupRoom::sendWithKey(int keyIndex) {
    if (keys_ && client_)
        keys_->setSendIndex(keyIndex);
    co_return;
}

QCoro::Task<void> LiveKitGroupRoom::setCamera(bool on) {
    QPointer<LiveKitGroupRoom> self(this);
    if (client_) {
        auto turning = client_->setCameraEnabled(on, RoomSettings::standard().camera, position_);
        co_await std::move(turning);
        if (!self)
            co_return;
    }
    camera_ = on;
    auto telling = tellCallService();
    co_await std::move(telling);
    if (self && !streamsClosed_)
        emit changes();
}

QCoro::Task<void> LiveKitGroupRoom::setMicrophone(bool on) {
    if (!client_)
        co_return;
    auto turning = client_->setMicrophoneEnabled(on);
    co_await std::move(turning);
}

QCoro::Task<void> LiveKitGroupRoom::setSpeaker(bool on) {
    if (!client_)
        co_return;
    auto setting = client_->setSpeakerphone(on);
    co_await std::move(setting);
}

QCoro::Task<void> LiveKitGroupRoom::switchCamera() {
    if (!client_ || !localVideo())
        co_return;
    const CameraPosition next =
        position_ == CameraPosition::back ? CameraPosition::front : CameraPosition::back;
    QPointer<LiveKitGroupRoom> self(this);
    auto switching = client_->switchCamera(next);
    co_await std::move(switching);
    if (!self)
        co_return;
    position_ = next;
    if (!streamsClosed_)
        emit changes();
}

QCoro::Task<void> LiveKitGroupRoom::leave() {
    leaving_ = true;
    QPointer<LiveKitGroupRoom> self(this);
    try {
        auto stopping = channels_.invoke(kGroupCallService, QStringLiteral("stop"));
        co_await std::move(stopping);
    } catch (...) {
    }
    if (!self)
        co_return;
    std::unique_ptr<RoomClient> client = std::move(client_);
    streamsClosed_ = true;
    if (client) {
        QObject::disconnect(client.get(), nullptr, this, nullptr);
        auto leaving = client->disconnect();
        co_await std::move(leaving);
    }
}

QList<GroupPeer> LiveKitGroupRoom::peers() const {
    QList<GroupPeer> out;
    if (!client_)
        return out;
    const QList<RemoteParticipant> people = client_->remoteParticipants();
    out.reserve(people.size());
    for (const RemoteParticipant& p : people) {
        GroupPeer peer;
        peer.identity = p.identity;
        peer.speaking = p.speaking;
        bool audioSeen = false;
        for (const RemotePublication& pub : p.publications) {
            if (pub.source == TrackSource::camera && pub.kind == TrackKind::video && !pub.muted)
                peer.camera = true;
            if (pub.kind == TrackKind::audio && !audioSeen) {
                audioSeen = true;
                peer.muted = pub.muted;
            }
            if (!peer.track && pub.kind == TrackKind::video && pub.source == TrackSource::camera &&
                pub.subscriptionAllowed && pub.subscribed && !pub.muted && pub.track)
                peer.track = pub.track;
        }
        out.push_back(std::move(peer));
    }
    return out;
}

bool LiveKitGroupRoom::localSpeaking() const {
    return client_ && client_->localSpeaking();
}

VideoTrack* LiveKitGroupRoom::localVideo() const {
    if (!camera_ || !client_)
        return nullptr;
    for (const LocalPublication& pub : client_->localPublications())
        if (pub.source == TrackSource::camera && pub.track)
            return pub.track;
    return nullptr;
}

QCoro::Task<void> LiveKitGroupRoom::tellCallService() {
    try {
        ChannelMap flags{{QStringLiteral("camera"), camera_}, {QStringLiteral("screen"), false}};
        auto telling = channels_.invoke(kGroupCallService, QStringLiteral("update"), flags);
        co_await std::move(telling);
    } catch (...) {
    }
}
