/*
 * Opens a direct chat as a coroutine: the engine delivers the thread, the opener shows it, and a
 * refusal comes back as text in the outcome.
 */
#include "contacts/open_chat_with.h"

#include "api/api_error.h"
#include "chat/chat_screen_engine.h"
#include "contacts/open_chat.h"
#include "l10n/chat/chat_l10n.h"

ChatOpener::~ChatOpener() = default;

// The strings are taken by value to outlive the wait; `engine` and `opener` are references, so the
// caller must keep both alive until the task ends.
QCoro::Task<OpenOutcome> openChatWith(ChatScreenEngine& engine, ChatOpener& opener,
                                      QString chatLocale, QString accountId, bool replace,
                                      std::optional<QString> username) {
    const auto chat = lookupChatL10n(Locale(chatLocale));
    // Remembered before the request, so the name stays even when opening fails.
    if (username)
        engine.rememberName(accountId, *username);
    OpenOutcome out;
    try {
        auto opening = engine.openDirect(accountId);
        const ChatThread t = co_await std::move(opening);
        opener.showConversation(t.conversation.id, replace);
        out.opened = true;
    } catch (const PeerUnreachable&) {
        out.error = chat->peerUnavailable();
    } catch (const ApiError& e) {
        out.error = openErrorText(*chat, e.error());
    }
    co_return out;
}
