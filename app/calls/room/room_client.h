#pragma once

#include "calls/room/video_track.h"
#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <stdexcept>

namespace frames {
class FrameKeyRing;
}

enum class TrackSource { camera, microphone, screen };
enum class TrackKind { audio, video };
enum class CameraPosition { front, back };

struct CaptureSettings {
    int width = 0;
    int height = 0;
    int fps = 0;
    int maxBitrate = 0; // bit/s
    friend bool operator==(const CaptureSettings&, const CaptureSettings&) = default;
};

// The settings of every group call room; the room passes them whole to its client.
struct RoomSettings {
    CaptureSettings camera;
    CaptureSettings screen;
    CameraPosition firstPosition = CameraPosition::front;
    bool echoCancellation = false;
    bool noiseSuppression = false;
    bool autoGainControl = false;
    bool highPassFilter = false;
    bool typingNoiseDetection = false;
    QString videoCodec;
    bool simulcast = false;
    QString backupCodec;
    bool backupSimulcast = false;
    bool dtx = false;
    bool red = false;
    bool preConnectBuffer = false;
    bool adaptiveStream = false;
    bool dynacast = false;
    bool endToEndEncryption = false;
    QString cipher;

    // 720p30 camera, 1080p15 screen, VP8 simulcast, DTX and RED, AES-GCM end to end.
    static RoomSettings standard();
    friend bool operator==(const RoomSettings&, const RoomSettings&) = default;
};

// The shared frame key of a room: one key for everybody, PBKDF2 under the group salt, 16 slots,
// frames before the first key dropped. Keys are set on the UI thread, frames use them anywhere.
class RoomKeyProvider {
public:
    RoomKeyProvider();
    ~RoomKeyProvider();
    // Derives and stores the key at index (0..15).
    void setRawSharedKey(const Bytes& key, int index);
    // The index this device seals its own frames under.
    void setSendIndex(int index);
    int sendIndex() const { return sendIndex_; }
    std::shared_ptr<frames::FrameKeyRing> ring() const { return ring_; }
    // Keys set so far, in order, as (index); lets tests see that a key came before a frame.
    int keysSet() const { return keysSet_; }

private:
    std::shared_ptr<frames::FrameKeyRing> ring_;
    int sendIndex_ = 0;
    int keysSet_ = 0;
};

// The room service refused or is missing.
class RoomUnavailable : public std::runtime_error {
public:
    RoomUnavailable()
        : std::runtime_error("no room service") {}
};

struct RemotePublication {
    TrackKind kind = TrackKind::audio;
    TrackSource source = TrackSource::microphone;
    bool muted = false;
    bool subscriptionAllowed = true;
    bool subscribed = false;
    QPointer<VideoTrack> track;
};

struct RemoteParticipant {
    QString identity;
    bool speaking = false;
    QList<RemotePublication> publications;
};

struct LocalPublication {
    TrackSource source = TrackSource::microphone;
    QPointer<VideoTrack> track; // none for audio
};

// What happened in the room; every one of them is a change of the people or their tracks.
enum class RoomEvent {
    participantConnected,
    participantDisconnected,
    trackPublished,
    trackUnpublished,
    trackSubscribed,
    trackUnsubscribed,
    trackMuted,
    trackUnmuted,
    activeSpeakersChanged,
    localTrackPublished,
    localTrackUnpublished,
};

// A client of a media room service (an SFU). Signals come on the UI thread.
class RoomClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RoomClient() override;

    // Joins the room; RoomUnavailable or another error when that fails.
    virtual QCoro::Task<void> connect(QString url, QString token, RoomSettings settings,
                                      std::shared_ptr<RoomKeyProvider> keys) = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    virtual QCoro::Task<void> setCameraEnabled(bool on, CaptureSettings capture,
                                               CameraPosition position) = 0;
    virtual QCoro::Task<void> setMicrophoneEnabled(bool on) = 0;
    virtual QCoro::Task<void> setSpeakerphone(bool on) = 0;
    virtual QCoro::Task<void> switchCamera(CameraPosition position) = 0;
    virtual QList<LocalPublication> localPublications() const = 0;
    virtual bool localSpeaking() const = 0;
    // In the room's order.
    virtual QList<RemoteParticipant> remoteParticipants() const = 0;

signals:
    void roomEvent(RoomEvent event);
    void disconnected();
};

// The only client this build has: no room service is bundled, so every connect fails.
class UnavailableRoomClient final : public RoomClient {
    Q_OBJECT
public:
    using RoomClient::RoomClient;
    QCoro::Task<void> connect(QString url, QString token, RoomSettings settings,
                              std::shared_ptr<RoomKeyProvider> keys) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> setCameraEnabled(bool on, CaptureSettings capture,
                                       CameraPosition position) override;
    QCoro::Task<void> setMicrophoneEnabled(bool on) override;
    QCoro::Task<void> setSpeakerphone(bool on) override;
    QCoro::Task<void> switchCamera(CameraPosition position) override;
    QList<LocalPublication> localPublications() const override { return {}; }
    bool localSpeaking() const override { return false; }
    QList<RemoteParticipant> remoteParticipants() const override { return {}; }
};
