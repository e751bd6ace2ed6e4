#pragma once

#include "calls/call_types.h"
#include "calls/group/live_kit_group_room.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CallLog;
class Clock;
class GroupCallChat;
class GroupCallServer;
class Timers;
struct CallSignal;
struct SfuToken;

// Why a group call operation was refused: "busy", "group_calls_off", "admins_only",
// "calls_off", "not_ready", "not_running", "not_member", "retry_later", "call_id_in_use",
// "full", "video_full" or "unavailable".
class GroupCallRefused : public std::exception {
public:
    explicit GroupCallRefused(QString code);
    const QString& code() const { return code_; }
    // "GroupCallRefused(<code>)".
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString code_;
    std::string what_;
};

// The account's one group call; an ended one stays until dismiss so the screens can show it.
struct GroupCallSession {
    GroupCallSession() = default;
    GroupCallSession(QString callId, QString conversationId, bool outgoing, QString startedBy,
                     GroupCallState state, bool video, Time startedAt);

    QString callId; // lower-case UUID version 4
    QString conversationId;
    QString startedBy;
    bool outgoing = false;
    bool video = false;
    Time startedAt;
    GroupCallState state = GroupCallState::ringing;
    std::optional<CallEnd> end;
    std::optional<QString> error;
    std::optional<Time> connectedAt;
    bool muted = false;
    bool camera = false;
    bool speaker = true;
    // The last try to turn the camera on met 16 cameras already on.
    bool videoFull = false;
    QList<GroupPeer> peers;
    std::optional<int64_t> keyEpoch;
    std::optional<QString> activeSpeaker;
};

// The group calls of one account: rings through the group chat, a room token from the calls
// server, and a place in the call's media room under the conversation's call key. Every way out
// of a call leaves one record in the call log. Everything runs on the UI thread; after each wait
// the work goes on only while its session is still the current, unended one.
class GroupCallManager : public QObject {
    Q_OBJECT
public:
    using RoomFactory = std::function<std::unique_ptr<LiveKitGroupRoom>()>;
    static constexpr std::chrono::seconds ringTimeout{45};
    static constexpr std::chrono::seconds keySwitchDelay{2};
    static constexpr int kMaxRemotePeers = 31; // 32 people with this device
    static constexpr int kMaxCameras = 16;

    // chat and server may be null (no chat running): then nothing rings and nothing starts.
    GroupCallManager(GroupCallChat* chat, std::shared_ptr<GroupCallServer> server, CallLog* log,
                     RoomFactory rooms, Clock& clock, Timers& timers, QObject* parent = nullptr);
    ~GroupCallManager() override;

    std::optional<GroupCallSession> call;
    // Whether a one-to-one call runs; installed by the one-to-one engine.
    std::function<bool()> busyElsewhere;

    LiveKitGroupRoom* room() const { return room_.get(); }
    GroupCallChat* chat() const { return chat_; }
    bool hasRunningCall() const { return call && call->state != GroupCallState::ended; }
    bool groupCallsOn() const { return groupCallsOn_; }
    bool rings() const { return call && call->state == GroupCallState::ringing; }
    bool inCallIn(const QString& conversationId) const;
    // Remote cameras on, and one more for the own camera.
    int camerasOn() const;

    QCoro::Task<GroupCallSession> start(QString conversationId, bool video);
    QCoro::Task<GroupCallSession> join(QString conversationId);
    QCoro::Task<void> accept();
    QCoro::Task<void> decline();
    QCoro::Task<void> leave();
    void dismiss();
    void handleSignal(const CallSignal& signal);
    QCoro::Task<void> refreshConfig();
    QCoro::Task<void> setCamera(bool on);
    QCoro::Task<void> setMuted(bool muted);
    QCoro::Task<void> setSpeaker(bool on);
    QCoro::Task<void> switchCamera();
    // Stops everything without signalling or logging.
    void dispose();
    // Replaces the session as it stands, for hosts that show states without a chat.
    void setCurrent(std::optional<GroupCallSession> session);

    // A new call id: 16 random bytes as a lower-case UUID version 4.
    static QString newCallId();

signals:
    void changed();

private:
    // The session with this serial is the current one and has not ended.
    bool alive(quint64 serial) const;
    void replaceCall(GroupCallSession session);
    void notify();
    void checkFree() const;
    QCoro::Task<SfuToken> token(QString callId, QString conversationId);
    QCoro::Task<void> joinRoom(quint64 serial);
    QCoro::Task<void> enter(quint64 serial, SfuToken token, bool announce);
    QCoro::Task<void> sayLeft(GroupCallSession session, bool last);
    QCoro::Task<void> sendQuietly(GroupCallSession session, QString kind,
                                  std::optional<int64_t> seconds);
    void roomChanged(quint64 serial);
    void roomClosed(quint64 serial);
    void finish(CallEnd end, std::optional<QString> error = std::nullopt);
    void releaseRoom();
    QCoro::Task<void> maybeRekey();
    QCoro::Task<void> ringTimer(quint64 serial, quint64 generation);
    QCoro::Task<void> keySwitchTimer(quint64 roomSerial, quint64 generation, int index);

    GroupCallChat* chat_;
    std::shared_ptr<GroupCallServer> server_;
    CallLog* log_;
    RoomFactory rooms_;
    Clock& clock_;
    Timers& timers_;
    std::unique_ptr<LiveKitGroupRoom> room_;
    QList<QMetaObject::Connection> chatLinks_;
    QList<QMetaObject::Connection> roomLinks_;
    bool groupCallsOn_ = false;
    bool disposed_ = false;
    quint64 serial_ = 0;
    quint64 roomSerial_ = 0;
    quint64 ringGeneration_ = 0;
    quint64 keyGeneration_ = 0;
};
