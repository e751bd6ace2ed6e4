#pragma once

#include "profiles_public/live/live_room.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace kit {

// What a fake live room does and what was asked of it; it outlives the room.
struct LiveRoomScript {
    bool connectFails = false;
    bool microphoneFails = false;
    bool cameraFails = false;
    bool noCameraPublication = false;
    bool publishFails = false;
    bool switchFails = false;
    QStringList remote; // present at connect

    QString url, token;
    int connects = 0;
    int disconnects = 0;
    bool microphoneOn = false;
    bool cameraOn = false;
    QList<QPair<QByteArray, bool>> published; // bytes, reliable
    QList<bool> switches;                     // front
    bool disposed = false;
};

// A scripted room for view-model tests and galleries: participants come and go, tracks carry
// generated frames, data arrives and the room drops when the test says.
class FakeLiveRoom final : public LiveRoom {
    Q_OBJECT
public:
    explicit FakeLiveRoom(std::shared_ptr<LiveRoomScript> script);
    ~FakeLiveRoom() override;

    QCoro::Task<void> connect(QString url, QString token) override;
    QCoro::Task<void> disconnect() override;
    bool hasLocalParticipant() const override { return connected_; }
    QCoro::Task<void> setMicrophoneEnabled(bool on) override;
    QCoro::Task<LiveVideoTrack*> setCameraEnabled(bool on) override;
    QCoro::Task<void> publishData(QByteArray bytes, bool reliable) override;
    QCoro::Task<void> switchCamera(bool front) override;
    QStringList remoteParticipants() const override { return remote_; }

    void join(const QString& identity);
    void leave(const QString& identity);
    void receive(const QByteArray& bytes) { emit dataReceived(bytes); }
    // The host's video arrives, with one generated frame.
    LiveVideoTrack* subscribe();
    void drop();
    LiveVideoTrack* localTrack() const { return local_.get(); }

private:
    std::shared_ptr<LiveRoomScript> script_;
    QStringList remote_;
    bool connected_ = false;
    std::unique_ptr<LiveVideoTrack> local_;
    std::unique_ptr<LiveVideoTrack> remoteTrack_;
};

// A room factory over one script, remembering the last room made.
struct FakeLiveRooms {
    std::shared_ptr<LiveRoomScript> script = std::make_shared<LiveRoomScript>();
    QPointer<FakeLiveRoom> last;
    int made = 0;
    LiveRoomFactory factory();
};

} // namespace kit
