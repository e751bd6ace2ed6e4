#pragma once

#include "calls/room/room_client.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>

class Clock;

namespace kit {

class FakeRoomClient;

// An in-process room service: rooms by the token's "room" claim, tokens checked like the real
// service (HS256 under the local server's room key, "exp" on the given clock, identity from
// "sub"), tracks shown to the others, and camera frames that each sender seals with its own key
// provider and each receiver must open with its own before they reach its track.
class FakeRoomService : public QObject {
    Q_OBJECT
public:
    FakeRoomService(QByteArray roomKey, const Clock& clock, QObject* parent = nullptr);
    ~FakeRoomService() override;

    // A client of this service, for a room factory.
    std::unique_ptr<RoomClient> client();
    // A token the service accepts until expSeconds (Unix time).
    static QString token(const QByteArray& key, const QString& room, const QString& identity,
                         qint64 expSeconds);

    // Every connected camera makes one frame and the service forwards it to the room.
    void sendFrames();
    // A frame in the clear with the room service's marker, from that participant to the others.
    void injectMarkerFrame(const QString& identity);
    void setSpeaking(const QString& identity, bool on);
    // n idle participants without media.
    void fill(const QString& room, int n);
    void failNextConnect() { failNext_ = true; }
    // The room disconnects everybody from outside.
    void dropAll(const QString& room);
    // Others see this participant's camera published but not subscribed, or not allowed.
    void withholdSubscription(const QString& identity) { unsubscribed_.insert(identity); }
    void withholdPermission(const QString& identity) { forbidden_.insert(identity); }
    void muteCamera(const QString& identity, bool muted);

    // Identities in the room, in joining order.
    QStringList people(const QString& room) const;
    // The clients that connected, in connecting order (dropped ones stay listed while alive).
    QList<FakeRoomClient*> clients() const;
    FakeRoomClient* clientOf(const QString& identity) const;

private:
    friend class FakeRoomClient;
    struct Member {
        QString identity;
        QPointer<FakeRoomClient> client;
        bool camera = false;
        bool cameraMuted = false;
        bool microphone = false;
        bool microphoneMuted = false;
        bool speaking = false;
        quint64 sequence = 0;
        QColor colour;
    };

    // The room the token opens and the identity it names; empty when refused.
    std::pair<QString, QString> check(const QString& token) const;
    void join(FakeRoomClient* client);
    void leave(FakeRoomClient* client);
    void tell(const QString& room, const QString& except, RoomEvent event);
    QList<RemoteParticipant> othersOf(const FakeRoomClient& client) const;
    Member* member(const QString& room, const QString& identity);
    void forward(const QString& room, const QString& from, const QByteArray& sealed);

    QByteArray key_;
    const Clock& clock_;
    QMap<QString, QList<Member>> rooms_;
    QList<QPointer<FakeRoomClient>> clients_;
    QSet<QString> unsubscribed_;
    QSet<QString> forbidden_;
    bool failNext_ = false;
    int colours_ = 0;
};

// One participant's client of the fake service; it records what the room asked of it.
class FakeRoomClient final : public RoomClient {
    Q_OBJECT
public:
    explicit FakeRoomClient(FakeRoomService& service);
    ~FakeRoomClient() override;

    QCoro::Task<void> connect(QString url, QString token, RoomSettings settings,
                              std::shared_ptr<RoomKeyProvider> keys) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> setCameraEnabled(bool on, CaptureSettings capture,
                                       CameraPosition position) override;
    QCoro::Task<void> setMicrophoneEnabled(bool on) override;
    QCoro::Task<void> setSpeakerphone(bool on) override;
    QCoro::Task<void> switchCamera(CameraPosition position) override;
    QList<LocalPublication> localPublications() const override;
    bool localSpeaking() const override;
    QList<RemoteParticipant> remoteParticipants() const override;

    const QString& identity() const { return identity_; }
    const QString& room() const { return room_; }
    bool connected() const { return !room_.isEmpty(); }
    const RoomSettings& settings() const { return settings_; }
    std::shared_ptr<RoomKeyProvider> keys() const { return keys_; }
    // Keys the provider held when the client joined.
    int keysAtJoin() const { return keysAtJoin_; }
    bool speakerphone() const { return speakerphone_; }
    CameraPosition position() const { return position_; }
    CaptureSettings capture() const { return capture_; }
    quint64 framesOpened() const { return opened_; }
    quint64 framesDropped() const { return dropped_; }
    // Replaces the key provider's raw key, as a member with a wrong key would hold it.
    void alterKey(const Bytes& key, int index);
    // The track this client shows for another participant's camera.
    VideoTrack* trackOf(const QString& identity);

private:
    friend class FakeRoomService;
    void receive(const QString& from, const QByteArray& bytes);

    FakeRoomService& service_;
    QString identity_;
    QString room_;
    RoomSettings settings_;
    std::shared_ptr<RoomKeyProvider> keys_;
    int keysAtJoin_ = 0;
    bool speakerphone_ = false;
    CameraPosition position_ = CameraPosition::front;
    CaptureSettings capture_;
    std::unique_ptr<VideoTrack> local_;
    QHash<QString, VideoTrack*> remote_;
    quint64 opened_ = 0;
    quint64 dropped_ = 0;
};

} // namespace kit
