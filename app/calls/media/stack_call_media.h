#pragma once

#include "calls/media/webrtc_call_media.h"
#include "calls/media/webrtc_stack.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class NativeChannels;

// A call media that was closed while it was still opening: what the opening made is released
// and it gives no offer or answer.
class MediaClosed : public std::runtime_error {
public:
    MediaClosed()
        : std::runtime_error("call media closed") {}
};

// The call media over a WebRTC stack: one peer connection with the microphone, one video sender
// for the camera or the screen, the remote stream, and the frame encryption of every sender and
// receiver under the call key.
class StackCallMedia final : public WebRtcCallMedia {
    Q_OBJECT
public:
    StackCallMedia(std::shared_ptr<HttpCallsApi> api, std::shared_ptr<webrtc::Stack> stack,
                   NativeChannels& channels, QObject* parent = nullptr);
    ~StackCallMedia() override;

    QCoro::Task<QString> createOffer(bool video) override;
    QCoro::Task<QString> acceptOffer(QString sdp, bool video) override;
    QCoro::Task<void> acceptAnswer(QString sdp) override;
    QCoro::Task<void> addCandidate(QString candidate) override;
    QCoro::Task<void> setKey(int64_t epoch, Bytes key) override;
    QCoro::Task<void> setCamera(bool on) override;
    QCoro::Task<void> setScreenShare(bool on) override;
    QCoro::Task<void> setMuted(bool muted) override;
    QCoro::Task<void> switchCamera() override;
    QCoro::Task<void> setAudioRoute(AudioRoute route) override;
    QCoro::Task<QList<AudioRoute>> audioRoutes() override;
    QCoro::Task<void> close() override;
    bool hasVideoPath() const override { return videoPath_.has_value(); }
    VideoTrack* remoteVideo() const override;
    VideoTrack* previewVideo() const override;

    const std::optional<webrtc::Stream>& localVideo() const { return localVideo_; }
    const std::optional<webrtc::Stream>& remoteStream() const { return remoteStream_; }
    bool camera() const { return camera_; }
    bool screen() const { return screen_; }
    int keyIndex() const { return keyIndex_; }
    // Receives the remote stream when one arrives.
    std::function<void(const webrtc::Stream&)> onRemoteStream;

    // The provider's settings: the same on every device that takes part in calls.
    static webrtc::KeyProviderSettings keySettings();

private:
    QCoro::Task<void> open(bool video);
    // Creates the offer or answer ("offer" or "answer") and sets it as local description.
    QCoro::Task<QString> describeLocally(QString type);
    // Throws MediaClosed, after releasing what the opening made, once close has run.
    QCoro::Task<void> stopIfClosed();
    QCoro::Task<void> encrypt(webrtc::Handle sender, QString participant);
    QCoro::Task<void> putOnVideo(std::optional<webrtc::Handle> track);
    QCoro::Task<void> setSending(bool active);
    QCoro::Task<void> onTrack(webrtc::TrackEvent event);
    QCoro::Task<std::optional<webrtc::Handle>> startCamera();
    void stopCamera();
    void stopScreen();
    QCoro::Task<void> flushCandidates();
    QCoro::Task<void> addNow(QString candidate);
    QCoro::Task<void> tellCallService();
    QCoro::Task<void> releaseAll();

    std::shared_ptr<webrtc::Stack> stack_;
    NativeChannels& channels_;
    std::optional<webrtc::Handle> connection_;
    std::optional<webrtc::Handle> keyProvider_;
    std::optional<webrtc::Stream> microphone_;
    std::optional<webrtc::Stream> localVideo_;
    std::optional<webrtc::Stream> remoteStream_;
    QList<webrtc::Handle> cryptors_;
    int keyIndex_ = 0;
    std::optional<webrtc::Transceiver> videoPath_;
    std::optional<webrtc::Stream> screenStream_;
    bool camera_ = false;
    bool screen_ = false;
    bool muted_ = false;
    std::optional<Bytes> pendingKey_;
    bool videoSenderEncrypted_ = false;
    QStringList queuedCandidates_;
    bool remoteDescriptionSet_ = false;
    bool opening_ = false;
    bool closed_ = false;
};
