#pragma once

#include "discover/live_records.h"
#include "profiles_public/live/live_room.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class ReelSheetHost;
class Timers;

// The gift sheet of a live: the id of a gift the service accepted and charged, or none. While it
// is empty the gift action opens the wallet's own sheet; tests put theirs here.
using LiveGiftSheet =
    std::function<QCoro::Task<std::optional<QString>>(QObject* screen, QString liveId)>;
LiveGiftSheet& liveGiftSheet();

// The one screen of a live, as its host or as a viewer: the video, the on-air count, hearts and
// gifts floating over it, and the dock of the role's actions.
class LiveRoomScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool host READ host CONSTANT)
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool ended READ ended NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showVideo READ showVideo NOTIFY changed)
    Q_PROPERTY(QObject* video READ videoObject NOTIFY changed)
    Q_PROPERTY(int viewers READ viewers NOTIFY changed)
    Q_PROPERTY(QString onAirText READ onAirText NOTIFY changed)
    Q_PROPERTY(qint64 hearts READ hearts NOTIFY changed)
    Q_PROPERTY(QVariantList floatingHearts READ floatingHearts NOTIFY heartsMoved)
    Q_PROPERTY(QString shownGift READ shownGift NOTIFY changed)
    Q_PROPERTY(QString shownGiftName READ shownGiftName NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool showTitle READ showTitle CONSTANT)
    Q_PROPERTY(QString hostHandle READ hostHandle CONSTANT)
    Q_PROPERTY(QString hostAvatar READ hostAvatar CONSTANT)
    Q_PROPERTY(bool hostVerified READ hostVerified CONSTANT)
    Q_PROPERTY(QString closeTip READ closeTip CONSTANT)
    Q_PROPERTY(QVariantList dock READ dock NOTIFY changed)
    Q_PROPERTY(QObject* sheets READ sheetsObject CONSTANT)

public:
    // A floating heart's whole way up, the burst of a gift, and the step of the hearts' clock.
    static constexpr int kHeartMs = 1800;
    static constexpr int kGiftMs = 2200;
    static constexpr int kHeartTickMs = 30;
    // More hearts than this still count but draw nothing.
    static constexpr int kMaxFloating = 30;

    LiveRoomScreen(ProfilesEnv env, LiveStream stream, bool host, LiveRoomFactory rooms,
                   Timers* timers = nullptr, QObject* parent = nullptr);
    ~LiveRoomScreen() override;

    bool host() const { return host_; }
    bool connecting() const { return !failed_ && !ended_ && !track_; }
    bool failed() const { return failed_; }
    bool ended() const { return ended_; }
    QString statusText() const;
    bool showVideo() const { return track_ && !ended_; }
    QObject* videoObject() const { return track_.data(); }
    LiveVideoTrack* video() const { return track_.data(); }
    int viewers() const { return viewers_; }
    QString onAirText() const;
    qint64 hearts() const { return hearts_; }
    QVariantList floatingHearts() const;
    QList<int> floatingIds() const;
    QString shownGift() const { return gift_.value_or(QString()); }
    QString shownGiftName() const;
    QString title() const { return stream_.title; }
    bool showTitle() const { return !stream_.title.isEmpty(); }
    QString hostHandle() const;
    QString hostAvatar() const;
    bool hostVerified() const { return stream_.host.verified; }
    QString closeTip() const;
    QVariantList dock() const;
    ReelSheetHost& sheets() const { return *sheets_; }
    QObject* sheetsObject() const;
    LiveRoom* room() const { return room_.get(); }

    // Joins (viewer), connects, and for the host turns on the microphone and the camera.
    QCoro::Task<void> start();
    Q_INVOKABLE void act(const QString& key);
    Q_INVOKABLE void close();
    Q_INVOKABLE void openHost();
    QCoro::Task<void> sendHeart();
    QCoro::Task<void> sendGift();
    void showGift(const QString& id);
    QCoro::Task<void> report();
    // The close button: the host is asked first. True when the screen goes.
    QCoro::Task<bool> end();
    QCoro::Task<void> flip();
    // A data message from anyone in the room.
    void onData(const QByteArray& bytes);

signals:
    void changed();
    void heartsMoved();
    void closeRequested();

private:
    void listen();
    void countViewers();
    void floatHeart();
    QCoro::Task<void> runHearts();
    void leave();

    ProfilesEnv env_;
    LiveStream stream_;
    bool host_;
    LiveRoomFactory rooms_;
    Timers* timers_;
    std::unique_ptr<ReelSheetHost> sheets_;
    std::unique_ptr<LiveRoom> room_;
    QPointer<LiveVideoTrack> track_;
    bool failed_ = false;
    bool ended_ = false;
    bool front_ = true;
    bool started_ = false;
    bool left_ = false;
    int viewers_ = 0;
    qint64 hearts_ = 0;
    struct Heart {
        int id;
        int elapsedMs;
    };
    QList<Heart> floating_;
    int nextHeart_ = 0;
    bool heartsRunning_ = false;
    std::optional<QString> gift_;
    int giftGeneration_ = 0;
    // The gifts a burst may show: the service's and those the sheet charged here.
    QSet<QString> knownGifts_;
};

// The viewer's way into a live: the room screen in the viewer role.
LiveRoomScreen* makeLiveViewerScreen(ProfilesEnv env, LiveStream stream, LiveRoomFactory rooms,
                                     Timers* timers = nullptr);
// Pushes a live as its viewer ("liveRoom") and returns once it closed.
QCoro::Task<void> openLiveViewer(ProfilesEnv env, LiveStream stream, LiveRoomFactory rooms,
                                 Timers* timers = nullptr);
