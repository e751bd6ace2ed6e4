#pragma once

#include "calls/call_types.h"
#include "calls/group/group_call_manager.h"
#include "calls/media/webrtc_call_media.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CallChat;
class CallLog;
class Clock;
class Timers;
struct CallSignal;

// One one-to-one call as the screens see it. The manager notifies after every change.
struct CallSession {
    QString callId;
    Time startedAt;
    QString conversationId;
    QString peer;
    bool outgoing = false;
    bool video = false;
    bool camera = false;
    bool screen = false;
    bool remoteCamera = false;
    bool remoteScreen = false;
    CallState state = CallState::ringingIn;
    std::optional<CallEnd> end;
    bool muted = false;
    std::optional<AudioRoute> audioRoute;
    QList<AudioRoute> audioRoutes;
    // MLS epoch of the media key in use.
    std::optional<int64_t> keyEpoch;
    std::optional<Time> connectedAt;
    // The media link is interrupted during an active call.
    bool reconnecting = false;
};

// The one-to-one call state machine of the account: call signals in and out through the
// encrypted direct chat, the call media, its key from the conversation's group, and one record
// in the call log per call that ends. It also answers "busy" to rings during any call.
class CallManager : public QObject {
    Q_OBJECT
public:
    using MediaFactory = std::function<std::unique_ptr<WebRtcCallMedia>()>;
    static constexpr std::chrono::seconds ringTimeout{45};
    static constexpr std::chrono::seconds connectTimeout{30};

    // chat and group may be null (no chat running).
    CallManager(CallChat* chat, MediaFactory media, std::unique_ptr<GroupCallManager> group,
                CallLog* log, Clock& clock, Timers& timers, QObject* parent = nullptr);
    ~CallManager() override;

    // The current session; an ended one stays until dismiss.
    std::optional<CallSession> call;
    WebRtcCallMedia* media() const { return media_.get(); }
    GroupCallManager* group() const { return group_.get(); }
    bool ringsIncoming() const { return call && call->state == CallState::ringingIn; }
    // A one-to-one session that has not ended, or a group session that has not.
    bool anyBusy() const;
    bool canVideo() const;

    // Places a call; StateError when refused, or the failure of sending the ring.
    QCoro::Task<CallSession> start(QString conversationId, bool video);
    QCoro::Task<void> accept();
    QCoro::Task<void> decline();
    QCoro::Task<void> hangUp();
    void dismiss();
    QCoro::Task<void> setMuted(bool muted);
    QCoro::Task<void> setCamera(bool on);
    QCoro::Task<void> setScreenShare(bool on);
    QCoro::Task<void> switchCamera();
    QCoro::Task<void> setAudioRoute(AudioRoute route);
    QCoro::Task<void> refreshAudioRoutes();
    // Takes the chat's kept ring, if any, as if it had just arrived.
    QCoro::Task<void> resumePendingRing();
    // Stops everything without ending a running call: no record, nothing sent.
    void dispose();
    bool disposed() const { return disposed_; }
    // Replaces the session as it stands, for hosts that show states without a chat.
    void setCurrent(std::optional<CallSession> session);

signals:
    void changed();

private:
    QCoro::Task<void> onSignal(CallSignal signal);
    QCoro::Task<void> onRing(CallSignal signal);
    QCoro::Task<void> startMedia(QString callId);
    // Sends one signal of the current session; false when it failed.
    QCoro::Task<bool> signal(QString callId, QString kind, std::optional<QString> sdp = {},
                             std::optional<QString> candidate = {});
    QCoro::Task<void> signalQuietly(QString callId, QString kind,
                                    std::optional<QString> candidate = {});
    QCoro::Task<void> sendMediaFlags(QString callId);
    void onLink(const QString& callId, MediaLink link);
    void finish(CallEnd end);
    QCoro::Task<void> applyKey(QString callId);
    QCoro::Task<void> maybeRekey();
    QCoro::Task<void> defaultAudioRoute(QString callId);
    void startRingTimer(const QString& callId);
    void startConnectTimer(const QString& callId);
    QCoro::Task<void> ringTimer(QString callId, int generation);
    QCoro::Task<void> connectTimer(QString callId, int generation);
    void closeMedia();
    // The session with this id exists and has not ended.
    bool isRunning(const QString& callId) const;
    static QString newCallId();

    CallChat* chat_;
    MediaFactory mediaFactory_;
    std::unique_ptr<GroupCallManager> group_;
    CallLog* log_;
    Clock& clock_;
    Timers& timers_;
    std::unique_ptr<WebRtcCallMedia> media_;
    QList<QMetaObject::Connection> chatLinks_;
    QList<QMetaObject::Connection> mediaLinks_;
    int ringGeneration_ = 0;
    int connectGeneration_ = 0;
    bool rekeying_ = false;
    bool disposed_ = false;
};
