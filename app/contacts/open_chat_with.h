#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class ChatScreenEngine;

// Where a started chat is shown.
class ChatOpener {
public:
    virtual ~ChatOpener();
    // Shows the conversation in place of the current screen (`replace`) or on top of it.
    virtual void showConversation(const QString& conversationId, bool replace) = 0;
};

// Opens (or creates) the direct chat with the account and shows it. A refusal ends as a text:
// the peer without key packages, or the server's code through openErrorText. Anything else is
// raised to the caller.
struct OpenOutcome {
    bool opened = false;
    std::optional<QString> error;
};
QCoro::Task<OpenOutcome> openChatWith(ChatScreenEngine& engine, ChatOpener& opener,
                                      QString chatLocale, QString accountId, bool replace = true,
                                      std::optional<QString> username = std::nullopt);
