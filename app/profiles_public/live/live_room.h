#pragma once

#include "calls/room/room_client.h"
#include "calls/room/video_track.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QVideoSink;

// A live's settings are a group call's, without end-to-end encryption.
using LiveRoomSettings = RoomSettings;
LiveRoomSettings liveRoomSettings();

// A video track of a live: the host's own camera (mirrored when it faces the user) or the
// host's picture as a viewer receives it.
class LiveVideoTrack final : public VideoTrack {
    Q_OBJECT
    Q_PROPERTY(bool mirrored READ mirrored NOTIFY mirroredChanged)
public:
    LiveVideoTrack(QString id, bool local, QObject* parent = nullptr);
    bool local() const { return local_; }
    bool mirrored() const { return local_ && front_; }
    void setFront(bool front);
    // Frames from now on also go to the sink; none stops that.
    Q_INVOKABLE void attach(QVideoSink* sink);

signals:
    void mirroredChanged();

private:
    bool local_;
    bool front_ = true;
    QPointer<QVideoSink> sink_;
};

// One room of a live stream: who is in it, the host's camera and microphone, the shown video
// and the data messages of everybody. Signals come on the UI thread.
class LiveRoom : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LiveRoom() override;

    // Fails when the room cannot be joined.
    virtual QCoro::Task<void> connect(QString url, QString token) = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    // The local participant exists from a successful connect until the room closes.
    virtual bool hasLocalParticipant() const = 0;
    virtual QCoro::Task<void> setMicrophoneEnabled(bool on) = 0;
    // The camera's track; none when nothing was published.
    virtual QCoro::Task<LiveVideoTrack*> setCameraEnabled(bool on) = 0;
    virtual QCoro::Task<void> publishData(QByteArray bytes, bool reliable) = 0;
    // Turns the local camera track to the camera facing that way; fails when there is none.
    virtual QCoro::Task<void> switchCamera(bool front) = 0;
    // The other participants' identities, in the room's order.
    virtual QStringList remoteParticipants() const = 0;

signals:
    void trackSubscribed(LiveVideoTrack* track);
    void participantConnected(const QString& identity);
    void participantDisconnected(const QString& identity);
    void dataReceived(const QByteArray& bytes);
    void disconnected();
};

using LiveRoomFactory = std::function<std::unique_ptr<LiveRoom>()>;

// A new room over the local server's relay with the live settings.
std::unique_ptr<LiveRoom> newRoom();
