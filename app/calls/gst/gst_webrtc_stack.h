#pragma once

// The WebRTC stack of calls over GStreamer's webrtcbin. No GStreamer header is included here:
// the app sees the stack through webrtc::Stack only.
#include "calls/media/frame_crypto.h"
#include "calls/media/webrtc_stack.h"

#include <QByteArray>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class VideoTrack;

namespace calls::gst {

// Test-only settings of the stack; the app makes its stack with none.
struct StackKnobs {
    // Test sources whatever devices the machine has: a tone, a moving pattern, a second pattern
    // as the screen; remote audio is counted and discarded.
    bool testSources = false;
    // Only relay candidates are used.
    bool relayOnly = false;
    // Alters each call key this stack installs (a stack that holds the wrong key).
    std::function<QByteArray(QByteArray)> keyHook;
};

// What a test reads of a stack. Counts are of frames past the cryptors and decoders.
struct RemoteTrackInfo {
    webrtc::Handle id;
    QString kind;
    // Frames that reached the decoder.
    quint64 decoded = 0;
    // Size of the last decoded video frame.
    QSize size;
};

class GstWebRtcStack final : public webrtc::Stack {
public:
    explicit GstWebRtcStack(StackKnobs knobs = {});
    ~GstWebRtcStack() override;

    QCoro::Task<webrtc::Handle> createPeerConnection(webrtc::Configuration configuration,
                                                     webrtc::PeerHandlers handlers) override;
    QCoro::Task<webrtc::Stream> getUserMedia(webrtc::Constraints constraints) override;
    QCoro::Task<webrtc::Stream> getDisplayMedia(webrtc::Constraints constraints) override;
    QCoro::Task<webrtc::Handle> addTrack(webrtc::Handle connection, webrtc::Handle track,
                                         webrtc::Handle stream) override;
    QCoro::Task<webrtc::Transceiver> addVideoTransceiver(webrtc::Handle connection,
                                                         webrtc::Direction direction,
                                                         QStringList streamIds) override;
    QCoro::Task<QList<webrtc::Transceiver>> transceivers(webrtc::Handle connection) override;
    QCoro::Task<void> setDirection(webrtc::Handle transceiver,
                                   webrtc::Direction direction) override;
    QCoro::Task<void> setStreams(webrtc::Handle sender, QStringList streamIds) override;
    QCoro::Task<void> replaceTrack(webrtc::Handle sender,
                                   std::optional<webrtc::Handle> track) override;
    QCoro::Task<QList<bool>> encodingsActive(webrtc::Handle sender) override;
    QCoro::Task<void> setEncodingsActive(webrtc::Handle sender, QList<bool> active) override;
    QCoro::Task<QString> createOffer(webrtc::Handle connection) override;
    QCoro::Task<QString> createAnswer(webrtc::Handle connection) override;
    QCoro::Task<void> setLocalDescription(webrtc::Handle connection, QString type,
                                          QString sdp) override;
    QCoro::Task<void> setRemoteDescription(webrtc::Handle connection, QString type,
                                           QString sdp) override;
    QCoro::Task<void> addCandidate(webrtc::Handle connection, QString candidate,
                                   std::optional<QString> sdpMid,
                                   std::optional<int> sdpMLineIndex) override;
    void setTrackEnabled(webrtc::Handle track, bool enabled) override;
    void stopTrack(webrtc::Handle track) override;
    void disposeStream(webrtc::Handle stream) override;
    QCoro::Task<void> closeConnection(webrtc::Handle connection) override;
    QCoro::Task<QStringList> audioOutputIds() override;
    QCoro::Task<void> selectAudioOutput(QString deviceId) override;
    QCoro::Task<void> switchCamera(webrtc::Handle track) override;
    QCoro::Task<bool> requestScreenCapture() override;
    QCoro::Task<webrtc::Handle> createKeyProvider(webrtc::KeyProviderSettings settings) override;
    QCoro::Task<void> setSharedKey(webrtc::Handle provider, int index, QByteArray key) override;
    QCoro::Task<void> disposeKeyProvider(webrtc::Handle provider) override;
    QCoro::Task<webrtc::Handle> createSenderCryptor(webrtc::Handle sender, QString participant,
                                                    webrtc::Handle provider) override;
    QCoro::Task<webrtc::Handle> createReceiverCryptor(webrtc::Handle receiver, QString participant,
                                                      webrtc::Handle provider) override;
    QCoro::Task<void> setCryptorKeyIndex(webrtc::Handle cryptor, int index) override;
    QCoro::Task<void> setCryptorEnabled(webrtc::Handle cryptor, bool enabled) override;
    QCoro::Task<void> disposeCryptor(webrtc::Handle cryptor) override;

    // For tests and diagnostics.
    int connections() const;
    QList<webrtc::Handle> connectionIds() const;
    // Pipelines alive: one per connection and one per capturing track.
    int pipelines() const;
    std::optional<frames::FrameCounters> cryptorCounters(const webrtc::Handle& cryptor) const;
    // The counters of every cryptor of one direction and kind alive now, summed.
    frames::FrameCounters framesOf(frames::FrameCryptor::Direction direction,
                                   frames::FrameKind kind) const;
    std::optional<frames::FrameKind> cryptorKind(const webrtc::Handle& cryptor) const;
    // The cryptors of one direction, in the order they were made.
    QList<webrtc::Handle> cryptors(frames::FrameCryptor::Direction direction) const;
    QList<RemoteTrackInfo> remoteTracks(const webrtc::Handle& connection) const;
    // The decoded frames of a remote video track, for renderers; null once its call closed.
    VideoTrack* videoTrack(const webrtc::Handle& track) const override;
    // The candidate texts the connection gathered so far.
    QStringList localCandidates(const webrtc::Handle& connection) const;
    // The key index byte of the last frame each receiver cryptor opened; -1 before any.
    int lastOpenedIndex(const webrtc::Handle& cryptor) const;

    // The implementation's, opaque here.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace calls::gst
