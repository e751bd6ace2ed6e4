#pragma once

#include "calls/group_call_info.h"
#include "calls/http_calls_api.h"
#include "chat/chat_types.h"
#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class ChatEngine;

// What the group call engine needs of the account's chat; the engine's tests stand a fake in
// its place.
class GroupCallChat : public QObject {
    Q_OBJECT
public:
    struct Key {
        Bytes key;
        int64_t epoch = 0;
    };

    using QObject::QObject;
    ~GroupCallChat() override;

    virtual QString accountId() const = 0;
    virtual QString deviceId() const = 0;
    virtual bool isBlocked(const QString& accountId) const = 0;
    virtual bool acceptsCallFrom(const QString& accountId) const = 0;
    // A ready group conversation.
    virtual bool canJoinGroupCall(const QString& conversationId) const = 0;
    // Also an admin where only admins may start group calls.
    virtual bool canStartGroupCall(const QString& conversationId) const = 0;
    // A group whose calls only admins may start.
    virtual bool adminsOnly(const QString& conversationId) const = 0;
    virtual std::optional<GroupCallInfo> runningGroupCall(const QString& conversationId) const = 0;
    virtual QString nameIn(const QString& conversationId, const QString& accountId) const = 0;
    virtual QCoro::Task<void> sendGroupCallSignal(QString conversationId, QString callId,
                                                  QString kind, std::optional<int64_t> seconds,
                                                  bool video) = 0;
    virtual QCoro::Task<Key> callKey(QString conversationId, QString callId) = 0;

signals:
    void signal(const CallSignal& signal);
    void changed();
};

// The calls server as the group engine asks it.
class GroupCallServer {
public:
    virtual ~GroupCallServer();
    // SfuRefused for every failure.
    virtual QCoro::Task<SfuToken> sfuToken(QString callId, QString conversationId) = 0;
    virtual QCoro::Task<bool> groupCallsOn() = 0;
};

// Nothing is asked once the engine is gone.
std::unique_ptr<GroupCallChat> groupCallChatOf(ChatEngine* engine);
std::unique_ptr<GroupCallServer> groupCallServerOf(std::shared_ptr<HttpCallsApi> api);
