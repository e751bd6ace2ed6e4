#pragma once

#include "calls/call_types.h"
#include "chat/chat_types.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CallLog;
class ChatEngine;
class HttpCallsApi;

// The group call of the account.
struct GroupCallSession {
    QString callId;
    QString conversationId;
    QString callerAccountId;
    GroupCallState state = GroupCallState::ringing;
    bool video = false;
    std::optional<CallEnd> end;
};

// The group call state machine. Until group calls land it holds a session that others set,
// answers accept and decline on it, and never turns group calls on.
class GroupCallManager : public QObject {
    Q_OBJECT
public:
    GroupCallManager(ChatEngine* engine, std::shared_ptr<HttpCallsApi> calls, CallLog* log,
                     QObject* parent = nullptr);
    ~GroupCallManager() override;

    std::optional<GroupCallSession> current;
    // Whether a one-to-one call runs: a ring then counts as busy. Set by the one-to-one engine.
    std::function<bool()> busyElsewhere;

    // A group call session exists that has not ended.
    bool hasRunningCall() const { return current && current->state != GroupCallState::ended; }
    // Whether the account has group calls, from the calls server's configuration.
    bool groupCallsOn() const { return groupCallsOn_; }
    // Whether the account's group call in the conversation is joined.
    bool inCallIn(const QString& conversationId) const;
    bool rings() const { return current && current->state == GroupCallState::ringing; }

    // Re-reads the configuration; never fails.
    QCoro::Task<void> refreshConfig();
    QCoro::Task<void> accept();
    QCoro::Task<void> decline();
    // One group call signal; a ring becomes a ringing session.
    void handleSignal(const CallSignal& signal);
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
