#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QObject;
struct CanMessage;

// How Discover screens message or call a profile's owner; the home shell makes one while its chat
// runs and puts it in `profileMessagingHook`. A context that is gone counts as a closed screen.
struct ProfileMessaging {
    // Whether the account can be messaged, and whether that would be a message request.
    std::function<QCoro::Task<CanMessage>(QString accountId)> canMessage;
    // Opens (or creates) the direct chat above the current screen.
    std::function<QCoro::Task<void>(QObject* context, QString accountId)> openChat;
    // Places a voice call in the direct chat when the chat allows it, else opens the chat.
    std::function<QCoro::Task<void>(QObject* context, QString accountId)> call;
};
