#pragma once

#include "accounts/device_account_host.h"
#include "shell/server_config.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AccountActions;
class AppSettings;
class AppLifecycle;
class BootClock;
class DeviceLockPrompt;
class CallLog;
class CallManager;
class ChatEngine;
class ChatScreenEngine;
class ExpressionStore;
class LinkSource;
class LocalNotices;
struct NoticeAction;
class QQuickWindow;
class QObject;
class ReduceMotion;
class DesktopUpdateSource;
class DeviceAuth;
class DevicePasskeys;
class Clock;
class FileLocalStore;
class LocalStore;
class IdentityApi;
class SecureValues;
class SnackMessenger;
class Timers;
struct Session;

// The running chat of the active slot, as the shell drives it. The chat start-up of the chat
// engine gives one; the shell runs without it until then.
class ChatRun {
public:
    virtual ~ChatRun() = default;
    virtual void background() = 0;
    virtual void foreground() = 0;
    virtual QCoro::Task<void> stop(bool signedOut, bool lastAccount) = 0;
    // A one-to-one call session exists and has not ended.
    virtual bool inCall() const { return false; }
    // The own profile's name, for the slot's label.
    virtual std::optional<QString> ownName() const = 0;
    // The engine the chats tab shows; none while the chat runs without one.
    virtual ChatEngine* engine() const { return nullptr; }
    // What the app frame hands the screens while the chat runs; none without.
    virtual CallManager* callManager() const { return nullptr; }
    virtual ExpressionStore* expressions() const { return nullptr; }
    // The slot's notices through the operating system; none where it raises none.
    virtual LocalNotices* notices() const { return nullptr; }
    // The account's call log; none without one.
    virtual CallLog* callLog() const { return nullptr; }
    // A notice action of this account; the running services decide, a bare run does nothing.
    virtual QCoro::Task<void> handle(NoticeAction action, std::function<void()> openCall,
                                     std::function<void(const QString&)> openChat);
    // Whether the engine holds the conversation.
    virtual bool knowsThread(const QString& conversationId) const;
    // The app settings the chat's sounds read their switches from.
    virtual void useSettings(AppSettings*) {}
    // Opens or creates the direct conversation with the account; its id.
    virtual QCoro::Task<QString> openDirect(QString accountId);
};

// What the chats tab needs while it shows: its navigation object for QML and whatever that
// reaches, torn down in one piece.
class ChatTabHost {
public:
    virtual ~ChatTabHost() = default;
    virtual QObject* tab() const = 0;
    // The engine the screens of the tab read; none without one.
    virtual ChatScreenEngine* screenEngine() const { return nullptr; }
    // The window's snack bar, which the tab's screens say things through.
    virtual void useMessenger(SnackMessenger*) {}
    // Pushes the conversation on the tab's own stack.
    virtual void showConversation(const QString&) {}
};

// Everything the root state reaches outside itself. main builds it for production; tests build it
// with fakes.
struct AppEnvironment {
    using StartDeviceChat = std::function<QCoro::Task<std::shared_ptr<ChatRun>>(
        QString slot, Session session, TokenSource tokens,
        std::function<QCoro::Task<void>()> signOut, AccountActions& account)>;
    // The account id + ":" + device id of the device state stored in a slot's chat folder, read
    // without saving anything; nothing without a state or key.
    using StoredIdentity = std::function<QCoro::Task<std::optional<QString>>(QString slot)>;

    SecureValues* secure = nullptr;
    QString appData;
    std::shared_ptr<FileLocalStore> store;
    // Where "settings.json" is read and written; `store` when unset.
    std::shared_ptr<LocalStore> settingsStore;
    ServerConfig servers;
    const Clock* clock = nullptr;
    Timers* timers = nullptr;
    QString computerName;
    std::shared_ptr<IdentityApi> api;
    DeviceAccountHost::KeyFactory keys;
    DeviceAccountHost::MessagingFactory messaging;
    DeviceAccountHost::EngineOpener openEngine;
    // Empty until the chat engine offers its start-up: every start then fails cleanly.
    StartDeviceChat startDeviceChat;
    // The chats tab over a running chat; it keeps the run alive as long as it lives. The home
    // shows its stand-in while this is empty or gives nothing.
    std::function<std::unique_ptr<ChatTabHost>(std::shared_ptr<ChatRun> run)> makeChatTab;
    StoredIdentity storedIdentity;
    // Measures time away for the app lock; the system's boot clock when unset.
    const BootClock* bootClock = nullptr;
    // Refusing when unset; production checks the login password through `lockPrompt`.
    std::shared_ptr<DeviceAuth> deviceAuth;
    // The prompt the root shows above the lock cover; none without one.
    std::shared_ptr<DeviceLockPrompt> lockPrompt;
    // The platform passkey authenticator of every slot; unavailable on Linux when unset.
    std::shared_ptr<DevicePasskeys> passkeys;
    // The window's and the application's hide and show; none keeps the app always shown.
    std::shared_ptr<AppLifecycle> lifecycle;
    // Where token changes take effect after the next frame; none: at once.
    QQuickWindow* window = nullptr;
    // The platform's own text scale factor: 1 on Linux.
    double systemTextScale = 1.0;
    // The update source of the home shells; none asks nothing (tests, the harness).
    std::function<DesktopUpdateSource*()> updateSource;
    // Links opened with the app; none where the platform hands over none.
    std::shared_ptr<LinkSource> linkSource;
    // The desktop's wish for fewer animations; none never asks.
    std::shared_ptr<ReduceMotion> reduceMotion;
    // What a background engine does with a notice action; runOnEngine when empty.
    std::function<QCoro::Task<void>(ChatEngine& engine, LocalNotices* notices, NoticeAction action)>
        runOnEngine;
};
