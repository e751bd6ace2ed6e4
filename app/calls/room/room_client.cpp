/*
 * Fills in the fixed settings of group call rooms, keeps the shared frame key ring with the index
 * to send under, and gives a client for builds without a room service. Keys go into the ring that
 * ring() shares out, so whoever holds it works on the same slots. In the client, turning on or off
 * what needs a room throws, while leaving, speaker and camera switching do nothing.
 */
#include "calls/room/room_client.h"

#include "calls/media/frame_crypto.h"
#include "calls/room/video_track.h"

#include <QCoro/QCoroTask>

RoomSettings RoomSettings::standard() {
    RoomSettings s;
    s.camera = {1280, 720, 30, 1'700'000};
    s.screen = {1920, 1080, 15, 2'500'000};
    s.firstPosition = CameraPosition::front;
    s.echoCancellation = true;
    s.noiseSuppression = true;
    s.autoGainControl = true;
    s.highPassFilter = false;
    s.typingNoiseDetection = true;
    s.videoCodec = QStringLiteral("vp8");
    s.simulcast = true;
    s.backupCodec = QStringLiteral("vp8");
    s.backupSimulcast = true;
    s.dtx = true;
    s.red = true;
    s.preConnectBuffer = false;
    s.adaptiveStream = true;
    s.dynacast = true;
    s.endToEndEncryption = true;
    s.cipher = QStringLiteral("aes-gcm");
    return s;
}

RoomKeyProvider::RoomKeyProvider()
    : ring_(std::make_shared<frames::FrameKeyRing>(frames::KeyMode::group)) {}

RoomKeyProvider::~RoomKeyProvider() = default;

void RoomKeyProvider::setRawSharedKey(const Bytes& key, int index) {
    const auto* data = reinterpret_cast<const uint8_t*>(key.constData());
    // The mask wraps the index into the ring: with 16 slots, 17 & 15 gives slot 1. It works only
    // while kKeySlots is a power of two.
    ring_->setKey(static_cast<uint64_t>(index & (frames::kKeySlots - 1)),
                  std::span<const uint8_t>(data, static_cast<size_t>(key.size())));
    ++keysSet_;
}

// Separate from storing a key: setRawSharedKey leaves the send index as it was, so a new key is
// sent under only after this call.
void RoomKeyProvider::setSendIndex(int index) {
    sendIndex_ = index & (frames::kKeySlots - 1);
}

RoomClient::~RoomClient() = default;

QCoro::Task<void> UnavailableRoomClient::connect(QString, QString, RoomSettings,
                                                 std::shared_ptr<RoomKeyProvider>) {
    throw RoomUnavailable();
    co_return;
}

QCoro::Task<void> UnavailableRoomClient::disconnect() {
    co_return;
}

QCoro::Task<void> UnavailableRoomClient::setCameraEnabled(bool, CaptureSettings, CameraPosition) {
    throw RoomUnavailable();
    co_return;
}

QCoro::Task<void> UnavailableRoomClient::setMicrophoneEnabled(bool) {
    throw RoomUnavailable();
    co_return;
}

QCoro::Task<void> UnavailableRoomClient::setSpeakerphone(bool) {
    co_return;
}

QCoro::Task<void> UnavailableRoomClient::switchCamera(CameraPosition) {
    co_return;
}
