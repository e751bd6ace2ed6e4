#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class HttpCallsApi;
class VideoTrack;

// The media path as the call engine sees it.
enum class MediaLink { connected, interrupted, failed };
// An audio output, in the order the routes are listed.
enum class AudioRoute { earpiece, speaker, bluetooth, headset };

// The device id that selects a route, and back; none for ids of no route.
QString audioRouteDeviceId(AudioRoute route);
std::optional<AudioRoute> audioRouteOfDeviceId(const QString& id);

// The media of one one-to-one call: the peer connection, capture and the frame encryption
// under the call key. It exchanges nothing with the peer itself: the call engine carries its
// offer, answer and candidates as call signals. One object serves one call.
//
// This base has no media stack: it negotiates nothing (offers and answers fail), so a call
// made with it ends through the engine's connect timer. The stack's media overrides it.
class WebRtcCallMedia : public QObject {
    Q_OBJECT
public:
    explicit WebRtcCallMedia(std::shared_ptr<HttpCallsApi> api, QObject* parent = nullptr);
    ~WebRtcCallMedia() override;

    // Opens the connection and gives the local offer (always with a video section).
    virtual QCoro::Task<QString> createOffer(bool video);
    // Opens the connection, applies the peer's offer and gives the local answer.
    virtual QCoro::Task<QString> acceptOffer(QString sdp, bool video);
    virtual QCoro::Task<void> acceptAnswer(QString sdp);
    // A candidate text as "ice" signals carry it; queued until the remote description is set.
    virtual QCoro::Task<void> addCandidate(QString candidate);
    // The call key at key index epoch & 15; before opening it is kept until the connection.
    virtual QCoro::Task<void> setKey(int64_t epoch, Bytes key);
    virtual QCoro::Task<void> setCamera(bool on);
    virtual QCoro::Task<void> setScreenShare(bool on);
    virtual QCoro::Task<void> setMuted(bool muted);
    virtual QCoro::Task<void> switchCamera();
    virtual QCoro::Task<void> setAudioRoute(AudioRoute route);
    virtual QCoro::Task<QList<AudioRoute>> audioRoutes();
    // Releases everything; the link and candidate signals stop.
    virtual QCoro::Task<void> close();
    // A video transceiver exists (made by the offer, or found in the peer's offer).
    virtual bool hasVideoPath() const { return false; }
    // The peer's decoded video, once it arrived; none without a stack that decodes it.
    virtual VideoTrack* remoteVideo() const { return nullptr; }
    // The own camera's frames while it is on, for the preview.
    virtual VideoTrack* previewVideo() const { return nullptr; }

    const std::shared_ptr<HttpCallsApi>& api() const { return api_; }

signals:
    void link(MediaLink link);
    // A local ICE candidate as its candidate text.
    void localCandidate(const QString& candidate);
    // The remote video or the own camera may have come or gone.
    void videoChanged();

private:
    std::shared_ptr<HttpCallsApi> api_;
};
