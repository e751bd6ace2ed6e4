#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QObject;

// How Discover screens message or call an account: the home shell fills these in while it is
// shown and empties them when it goes; empty means no shell to do it.
struct ProfileMessaging {
    // Opens (or creates) the direct chat and places a voice call when the chat allows it,
    // else opens the chat.
    std::function<QCoro::Task<void>(QObject* context, QString accountId)> call;
    std::function<QCoro::Task<bool>(QString accountId)> canMessage;
    std::function<QCoro::Task<void>(QObject* context, QString accountId)> openChat;

    // The process-wide hooks.
    static ProfileMessaging& current();
};
