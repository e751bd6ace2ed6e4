#pragma once

#include "notices/notice_action.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class PhoneAccounts;

// The notices one slot raises through the operating system's notification service.
class LocalNotices {
public:
    virtual ~LocalNotices();

    // The response that launched the app, or none.
    virtual std::optional<NotificationResponse> launchResponse() = 0;
    // Cancels this slot's message notices; failures of the service are ignored.
    virtual void clearMessages() = 0;
    // Cancels the call notice (notice id 1).
    virtual void endCall() = 0;
    // Forgets the conversation's pending lines and cancels its notice.
    virtual void clearConversation(const QString& conversationId) = 0;
    // The incoming-call notice (id 1) with answer and decline; payload "call:" slot ":"
    // conversation ":" call id.
    virtual void incomingCall(const QString& callId, const QString& conversationId,
                              const std::optional<QString>& callerName, bool video) = 0;
    // Ends the call notice and shows a missed call; payload "chat:" slot ":" conversation.
    virtual void missedCall(const QString& conversationId, const QString& callerName) = 0;
    // One message line of a conversation.
    virtual void message(const QString& conversationId, const QString& title,
                         const QString& text) = 0;

    using OnAction = std::function<void(const NotificationResponse&)>;
    using Factory = std::function<QCoro::Task<std::unique_ptr<LocalNotices>>(
        std::optional<QString> label, QString language, OnAction onAction, QString slot)>;

    // None under the test harness, and on this desktop build until the notification service
    // lands; an installed factory (tests) decides instead.
    static QCoro::Task<std::unique_ptr<LocalNotices>>
    create(std::optional<QString> label, QString language, OnAction onAction, QString slot);
    // Installs (or, empty, removes) the factory that create asks.
    static void setFactory(Factory factory);
};

// The chat code raises its notices through this face.
using Notices = LocalNotices;

// The notices to use: the same ones for now (a label prefix comes with the notification work).
Notices* labelledNotices(LocalNotices* notices, const std::optional<QString>& label,
                         const QString& language);

// The slot's label, else its masked phone, else the app's name; none when there is only one
// slot or for the active slot.
std::optional<QString> accountLabelForNotices(const PhoneAccounts& accounts, const QString& slot);
