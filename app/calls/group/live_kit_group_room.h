#pragma once

#include "calls/room/room_client.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class NativeChannels;
#include "calls/room/video_track.h"

// Another person in the room as last read from it.
struct GroupPeer {
    QString identity; // account id ":" device id
    bool camera = false;
    bool muted = true;
    bool speaking = false;
    QPointer<VideoTrack> track;
    friend bool operator==(const GroupPeer& a, const GroupPeer& b) {
        return a.identity == b.identity && a.camera == b.camera && a.muted == b.muted &&
               a.speaking == b.speaking && a.track == b.track;
    }
};

// This device's place in one group call room: the room client with the fixed settings, the
// shared frame key and the call service told about the camera. Connected once, left once.
class LiveKitGroupRoom : public QObject {
    Q_OBJECT
public:
    using ClientFactory = std::function<std::unique_ptr<RoomClient>()>;

    LiveKitGroupRoom(ClientFactory clients, NativeChannels& channels, QObject* parent = nullptr);
    ~LiveKitGroupRoom() override;

    QCoro::Task<void> connect(QString url, QString token, Bytes key, int keyIndex);
    QCoro::Task<void> addKey(Bytes key, int keyIndex);
    QCoro::Task<void> sendWithKey(int keyIndex);
    QCoro::Task<void> setCamera(bool on);
    QCoro::Task<void> setMicrophone(bool on);
    QCoro::Task<void> setSpeaker(bool on);
    QCoro::Task<void> switchCamera();
    QCoro::Task<void> leave();

    QList<GroupPeer> peers() const;
    bool localSpeaking() const;
    VideoTrack* localVideo() const;
    bool camera() const { return camera_; }
    CameraPosition position() const { return position_; }
    RoomClient* client() const { return client_.get(); }
    std::shared_ptr<RoomKeyProvider> keys() const { return keys_; }

signals:
    // After every change of people, tracks, mutes or speakers.
    void changes();
    // The room disconnected without leave.
    void closed();

private:
    QCoro::Task<void> tellCallService();

    ClientFactory clients_;
    NativeChannels& channels_;
    std::unique_ptr<RoomClient> client_;
    std::shared_ptr<RoomKeyProvider> keys_;
    bool leaving_ = false;
    bool streamsClosed_ = false;
    bool camera_ = false;
    CameraPosition position_ = CameraPosition::front;
};
