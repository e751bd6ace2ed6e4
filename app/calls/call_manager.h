#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CallLog;
class ChatEngine;
class HttpCallsApi;
class WebRtcCallMedia;

enum class CallState { ringingOut, ringingIn, connecting, connected, ended };
enum class CallEnd { noAnswer, remoteEnded, declined, busy, hungUp, failed };
enum class GroupCallState { ringing, joining, joined, ended };

// The one-to-one call of the account.
struct CallSession {
    QString callId;
    QString conversationId;
    QString peerAccountId;
    CallState state = CallState::ringingIn;
    bool video = false;
    std::optional<CallEnd> end;
};

// The group call of the account.
struct GroupCallSession {
    QString callId;
    QString conversationId;
    QString callerAccountId;
    GroupCallState state = GroupCallState::ringing;
    bool video = false;
    std::optional<CallEnd> end;
};

// The group call state machine. Until the calls work lands it holds a session that others set,
// answers accept and decline on it, and never turns group calls on.
class GroupCallManager : public QObject {
    Q_OBJECT
public:
    GroupCallManager(ChatEngine* engine, std::shared_ptr<HttpCallsApi> calls, CallLog* log,
                     QObject* parent = nullptr);
    ~GroupCallManager() override;

    std::optional<GroupCallSession> current;
    // Whether the account has group calls, from the calls server's configuration.
    bool groupCallsOn() const { return groupCallsOn_; }
    // Whether the account's group call in the conversation is joined.
    bool inCallIn(const QString& conversationId) const;
    bool rings() const { return current && current->state == GroupCallState::ringing; }

    // Re-reads the configuration; never fails.
    QCoro::Task<void> refreshConfig();
    QCoro::Task<void> accept();
    QCoro::Task<void> decline();
    // Takes a ring the engine kept for later.
    void ring(GroupCallSession session);
    void dispose();
    void setCurrent(std::optional<GroupCallSession> session);

signals:
    void changed();

private:
    QPointer<ChatEngine> engine_;
    std::shared_ptr<HttpCallsApi> calls_;
    CallLog* log_;
    bool groupCallsOn_ = false;
    bool disposed_ = false;
};

// The one-to-one call state machine; it owns the group call manager.
class CallManager : public QObject {
    Q_OBJECT
public:
    using MediaFactory = std::function<std::unique_ptr<WebRtcCallMedia>()>;

    // engine and group may be null (no chat running).
    CallManager(ChatEngine* engine, MediaFactory media, std::unique_ptr<GroupCallManager> group,
                CallLog* log, QObject* parent = nullptr);
    ~CallManager() override;

    std::optional<CallSession> current;
    GroupCallManager* group() const { return group_.get(); }
    bool ringsIncoming() const { return current && current->state == CallState::ringingIn; }

    // Takes the engine's pending ring, if any, as a received ring; group rings go to the group
    // call manager.
    QCoro::Task<void> resumePendingRing();
    QCoro::Task<void> accept();
    QCoro::Task<void> decline();
    // A one-to-one or group session exists that has not ended.
    bool anyBusy() const;
    void dispose();
    bool disposed() const { return disposed_; }
    void setCurrent(std::optional<CallSession> session);

signals:
    void changed();

private:
    QPointer<ChatEngine> engine_;
    MediaFactory mediaFactory_;
    std::unique_ptr<GroupCallManager> group_;
    CallLog* log_;
    std::unique_ptr<WebRtcCallMedia> media_;
    bool disposed_ = false;
};
