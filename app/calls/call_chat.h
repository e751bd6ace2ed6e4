#pragma once

#include "chat/chat_types.h"
#include "platform/bytes.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class ChatEngine;

// What the call engines need of the account's chat: who this is, which conversations may call,
// the call signals in and out, and the conversation's call key. The engines' tests stand a fake
// in its place.
class CallChat : public QObject {
    Q_OBJECT
public:
    // One call signal to send; absent values are not sent.
    struct Outgoing {
        QString conversationId;
        QString callId;
        QString kind;
        bool video = false;
        std::optional<QString> sdp;
        std::optional<QString> candidate;
        std::optional<bool> camera;
        std::optional<bool> screen;
    };
    // The call key of a conversation and the MLS epoch it was exported in.
    struct Key {
        Bytes key;
        int64_t epoch = 0;
    };

    using QObject::QObject;
    ~CallChat() override;

    virtual QString accountId() const = 0;
    virtual QString deviceId() const = 0;
    // A direct (not group) conversation whose chat is ready.
    virtual bool isReadyDirect(const QString& conversationId) const = 0;
    virtual bool callsAllowed(const QString& conversationId) const = 0;
    virtual bool acceptsCallFrom(const QString& accountId) const = 0;
    virtual QString peerOf(const QString& conversationId) const = 0;
    virtual QCoro::Task<void> send(Outgoing signal) = 0;
    virtual QCoro::Task<Key> callKey(QString conversationId, QString callId) = 0;
    virtual QCoro::Task<std::optional<CallSignal>> takePendingRing() = 0;

signals:
    // A decoded call signal of another member's device or of this account's other devices.
    void signal(const CallSignal& signal);
    // Any change of the chat (a commit that moved an epoch among them).
    void changed();
};

// The chat engine as the call engines see it; nothing is asked once the engine is gone.
std::unique_ptr<CallChat> callChatOf(ChatEngine* engine);
