#pragma once

// The business code's narrow view of one account's chat engine.

#include "chat/chat_types.h"
#include "platform/bytes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class ChatEngine;

// A plain description of one conversation, made afresh on every call.
struct BusinessThread {
    bool group = false;
    QString id;
    QStringList members; // account ids, each once, in the conversation's order
    bool ready = false;
    friend bool operator==(const BusinessThread&, const BusinessThread&) = default;
};

class BusinessChat : public QObject {
    Q_OBJECT
public:
    // Conversation, sender account, MLS-verified sender device, plaintext; true consumes it.
    using PayloadHook = std::function<bool(const QString& conversationId, const QString& sender,
                                           const QString& senderDevice, const Bytes& plaintext)>;

    using QObject::QObject;
    ~BusinessChat() override;

    virtual QString accountId() const = 0;
    virtual QString deviceId() const = 0;
    // Hidden conversations included.
    virtual std::optional<BusinessThread> thread(const QString& conversationId) const = 0;
    // Newest first, without hidden conversations and incoming requests.
    virtual QList<BusinessThread> threads() const = 0;
    virtual QList<ChatMessage> messages(const QString& conversationId) const = 0;
    // How many devices of the account sit in the conversation's MLS group.
    virtual QCoro::Task<int> devicesIn(QString conversationId, QString accountId) = 0;
    // Never fails: the engine swallows its own errors.
    virtual QCoro::Task<void> sendControl(QString conversationId, Bytes payload) = 0;
    // The new message's id.
    virtual QCoro::Task<QString> sendAutomatic(QString conversationId, QString text) = 0;
    virtual void hide(const QString& conversationId) = 0;
    // A group of this account's own devices; the id of the new conversation.
    virtual QCoro::Task<QString> createTeamGroup() = 0;
    virtual QCoro::Task<void> reconcileDevices() = 0;
    // None removes the hook.
    virtual void setPayloadHook(std::optional<PayloadHook> hook) = 0;

signals:
    void changed();
    void arrived(const ChatMessage& message);
};

class EngineBusinessChat final : public BusinessChat {
    Q_OBJECT
public:
    static inline const QString kTeamGroupTitle = QStringLiteral("Varnok Business");

    // The engine outlives the bridge.
    explicit EngineBusinessChat(ChatEngine& engine, QObject* parent = nullptr);

    QString accountId() const override;
    QString deviceId() const override;
    std::optional<BusinessThread> thread(const QString& conversationId) const override;
    QList<BusinessThread> threads() const override;
    QList<ChatMessage> messages(const QString& conversationId) const override;
    QCoro::Task<int> devicesIn(QString conversationId, QString accountId) override;
    QCoro::Task<void> sendControl(QString conversationId, Bytes payload) override;
    QCoro::Task<QString> sendAutomatic(QString conversationId, QString text) override;
    void hide(const QString& conversationId) override;
    QCoro::Task<QString> createTeamGroup() override;
    QCoro::Task<void> reconcileDevices() override;
    void setPayloadHook(std::optional<PayloadHook> hook) override;

private:
    ChatEngine& engine_;
};
