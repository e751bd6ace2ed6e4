#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class VideoTrack;

// The WebRTC operations the call media needs of the platform, and nothing more. Objects of the
// stack (connections, senders, transceivers, tracks, streams, key providers, cryptors) are
// named by handles the stack gives out.
namespace webrtc {

using Handle = QString;

struct Track {
    Handle id;
    QString kind; // "audio" or "video"
};

struct Stream {
    Handle id;
    QList<Track> tracks;
    QList<Track> ofKind(const QString& kind) const;
};

struct IceServerConfig {
    QStringList urls;
    std::optional<QString> username;
    std::optional<QString> credential;
};

struct Configuration {
    QList<IceServerConfig> iceServers;
    QString sdpSemantics = QStringLiteral("unified-plan");
};

struct Transceiver {
    Handle id;
    Handle sender;
    Handle receiver;
    // The kind of the receiver's track.
    QString receiverKind;
};

struct TrackEvent {
    Track track;
    Handle receiver;
    QList<Stream> streams;
};

struct PeerHandlers {
    // "new", "checking", "connected", "completed", "disconnected", "failed", "closed".
    std::function<void(const QString& state)> iceConnectionState;
    // The candidate text ({"candidate", "sdpMid", "sdpMLineIndex"}); none at the end of gathering.
    std::function<void(const std::optional<QString>& candidate)> iceCandidate;
    std::function<void(const TrackEvent& event)> track;
};

// What a capture asks for: microphone, camera facing the user, or nothing of a kind.
struct Constraints {
    bool audio = false;
    bool video = false;
    std::optional<QString> facingMode;
};

struct KeyProviderSettings {
    bool sharedKey = true;
    QByteArray ratchetSalt;
    int ratchetWindowSize = 0;
    int failureTolerance = -1;
    int keyRingSize = 16;
    bool discardFrameWhenCryptorNotReady = true;
    QString keyDerivation = QStringLiteral("HKDF");
    int uncryptedMagicBytes = 0;
    friend bool operator==(const KeyProviderSettings&, const KeyProviderSettings&) = default;
};

enum class Direction { sendRecv, sendOnly, recvOnly, inactive };

class Stack {
public:
    virtual ~Stack();

    virtual QCoro::Task<Handle> createPeerConnection(Configuration configuration,
                                                     PeerHandlers handlers) = 0;
    virtual QCoro::Task<Stream> getUserMedia(Constraints constraints) = 0;
    virtual QCoro::Task<Stream> getDisplayMedia(Constraints constraints) = 0;
    // The decoded frames of a remote video track, for renderers; none where the stack decodes
    // nothing itself.
    virtual VideoTrack* videoTrack(const Handle& track) const {
        (void)track;
        return nullptr;
    }
    // The sender of the track on the connection.
    virtual QCoro::Task<Handle> addTrack(Handle connection, Handle track, Handle stream) = 0;
    virtual QCoro::Task<Transceiver> addVideoTransceiver(Handle connection, Direction direction,
                                                         QStringList streamIds) = 0;
    virtual QCoro::Task<QList<Transceiver>> transceivers(Handle connection) = 0;
    virtual QCoro::Task<void> setDirection(Handle transceiver, Direction direction) = 0;
    virtual QCoro::Task<void> setStreams(Handle sender, QStringList streamIds) = 0;
    // Also with none: the sender then sends nothing of its kind.
    virtual QCoro::Task<void> replaceTrack(Handle sender, std::optional<Handle> track) = 0;
    // The active flag of each encoding of the sender's parameters.
    virtual QCoro::Task<QList<bool>> encodingsActive(Handle sender) = 0;
    virtual QCoro::Task<void> setEncodingsActive(Handle sender, QList<bool> active) = 0;
    virtual QCoro::Task<QString> createOffer(Handle connection) = 0;
    virtual QCoro::Task<QString> createAnswer(Handle connection) = 0;
    virtual QCoro::Task<void> setLocalDescription(Handle connection, QString type, QString sdp) = 0;
    virtual QCoro::Task<void> setRemoteDescription(Handle connection, QString type,
                                                   QString sdp) = 0;
    virtual QCoro::Task<void> addCandidate(Handle connection, QString candidate,
                                           std::optional<QString> sdpMid,
                                           std::optional<int> sdpMLineIndex) = 0;
    virtual void setTrackEnabled(Handle track, bool enabled) = 0;
    virtual void stopTrack(Handle track) = 0;
    virtual void disposeStream(Handle stream) = 0;
    virtual QCoro::Task<void> closeConnection(Handle connection) = 0;
    // Device ids of the outputs of kind "audiooutput".
    virtual QCoro::Task<QStringList> audioOutputIds() = 0;
    virtual QCoro::Task<void> selectAudioOutput(QString deviceId) = 0;
    virtual QCoro::Task<void> switchCamera(Handle track) = 0;
    virtual QCoro::Task<bool> requestScreenCapture() = 0;
    virtual QCoro::Task<Handle> createKeyProvider(KeyProviderSettings settings) = 0;
    virtual QCoro::Task<void> setSharedKey(Handle provider, int index, QByteArray key) = 0;
    virtual QCoro::Task<void> disposeKeyProvider(Handle provider) = 0;
    // AES-GCM cryptors of one participant over the provider's keys.
    virtual QCoro::Task<Handle> createSenderCryptor(Handle sender, QString participant,
                                                    Handle provider) = 0;
    virtual QCoro::Task<Handle> createReceiverCryptor(Handle receiver, QString participant,
                                                      Handle provider) = 0;
    virtual QCoro::Task<void> setCryptorKeyIndex(Handle cryptor, int index) = 0;
    virtual QCoro::Task<void> setCryptorEnabled(Handle cryptor, bool enabled) = 0;
    virtual QCoro::Task<void> disposeCryptor(Handle cryptor) = 0;
};

} // namespace webrtc
