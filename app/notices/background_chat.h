#pragma once

#include "chat/chat_services.h"
#include "notices/background_worker.h"

#include <memory>
#include <optional>

class ChatEngine;
class ChatNotifier;
class FolderLease;
class IdentityApi;
class LocalNotices;
class SessionManager;

// What the background chats of one worker share: the chat's environment (its clock, timers,
// secret store, support folder and server addresses) and the identity server's address.
struct BackgroundChatEnv {
    ChatEnvironment chat;
    QString identityBase;
};

// One slot opened by the fetch worker: the engine with its history, the slot's notices and a
// notifier that keeps rings; no push socket, call managers or timers.
class BackgroundChat final : public FetchChat {
public:
    // None when the slot cannot be opened; each failing step is recorded for the slot with its
    // step word. A folder that another engine of this process holds is skipped without a record:
    // that engine receives the messages itself.
    static QCoro::Task<std::unique_ptr<BackgroundChat>> open(BackgroundChatEnv env, QString slot,
                                                             std::optional<QString> label,
                                                             std::optional<QString> language);
    ~BackgroundChat() override;

    QCoro::Task<void> run(NoticeAction action) override;
    QCoro::Task<void> close() override;
    bool failed() const override { return failed_; }
    bool ringing() const override;
    bool unreadUnnoticed() const override;
    QCoro::Task<void> endCall() override;
    QCoro::Task<void> newMessageUnread() override;

    ChatEngine& engine() const { return *engine_; }

private:
    BackgroundChat() = default;

    BackgroundChatEnv env_;
    QString slot_;
    std::unique_ptr<FolderLease> lease_;
    std::unique_ptr<IdentityApi> identity_;
    std::unique_ptr<SessionManager> sessions_;
    std::unique_ptr<LocalNotices> notices_;
    std::unique_ptr<ChatEngine> engine_;
    std::unique_ptr<ChatNotifier> notifier_;
    int failuresAtOpen_ = 0;
    bool failed_ = false;
};

// The fetch worker's environment over the real stores and servers.
FetchEnv backgroundFetchEnv(BackgroundChatEnv env);
