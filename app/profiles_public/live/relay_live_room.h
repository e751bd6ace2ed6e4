#pragma once

#include "profiles_public/live/live_room.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class CameraBackend;
class Microphone;
class QWebSocket;
namespace livecodec {
class Decoder;
class Encoder;
struct EncodedFrame;
} // namespace livecodec

// Where a room may be joined: wss, or ws to this machine. The token goes nowhere else.
bool liveRoomUrlAllowed(const QUrl& url);

// A live room over the local server's relay: control frames in JSON text, media and data in
// binary frames. The host encodes its camera and microphone; a viewer decodes the host's.
class RelayLiveRoom final : public LiveRoom {
    Q_OBJECT
public:
    struct Options {
        LiveRoomSettings settings = liveRoomSettings();
        // False sends received sound to a silent sink (tests).
        bool playSound = true;
    };
    explicit RelayLiveRoom(Options options, QObject* parent = nullptr);
    ~RelayLiveRoom() override;

    QCoro::Task<void> connect(QString url, QString token) override;
    QCoro::Task<void> disconnect() override;
    bool hasLocalParticipant() const override { return joined_ && !closed_; }
    QCoro::Task<void> setMicrophoneEnabled(bool on) override;
    QCoro::Task<LiveVideoTrack*> setCameraEnabled(bool on) override;
    QCoro::Task<void> publishData(QByteArray bytes, bool reliable) override;
    QCoro::Task<void> switchCamera(bool front) override;
    QStringList remoteParticipants() const override { return remote_; }

    const QString& identity() const { return identity_; }
    // Why the relay closed the room ("ended", "reported", "host_gone"), when it said.
    const QString& closedReason() const { return closedReason_; }
    LiveVideoTrack* remoteVideo() const { return remoteVideo_.get(); }
    LiveVideoTrack* localVideo() const { return localVideo_.get(); }

signals:
    void settled(bool joined);

private:
    void onText(const QString& text);
    void onBinary(const QByteArray& frame);
    void onClosed();
    void sendEncoded(const livecodec::EncodedFrame& frame);
    void ensureEncoder();
    void ensureDecoder();
    QCoro::Task<void> openCamera(bool front);

    Options options_;
    std::unique_ptr<QWebSocket> ws_;
    QString token_;
    QString identity_;
    QStringList remote_;
    QString closedReason_;
    bool joined_ = false;
    bool closed_ = false;
    std::unique_ptr<livecodec::Encoder> encoder_;
    std::unique_ptr<livecodec::Decoder> decoder_;
    std::unique_ptr<CameraBackend> camera_;
    std::unique_ptr<Microphone> microphone_;
    std::unique_ptr<LiveVideoTrack> localVideo_;
    std::unique_ptr<LiveVideoTrack> remoteVideo_;
    bool videoPublished_ = false;
};
