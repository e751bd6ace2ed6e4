#pragma once

#include "accounts/phone_accounts.h"
#include "api/http_messaging_api.h"
#include "api/push_client.h"
#include "calls/call_manager.h"
#include "notices/notice_action.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace webrtc {
class Stack;
}

class AccountActions;
class AppSounds;
class CallChat;
class CallLog;
class ChatEngine;
class ChatNotifier;
class Clock;
class DeviceSoundPlayer;
class ExpressionStore;
class GroupCallChat;
class HttpCallsApi;
class ContactSync;
class LocalNotices;
class LocalStore;
class MlsVault;
class PushTokenProvider;
class PushWakeups;
class RoomClient;
class SecureStateKeyStore;
class SecureValues;
class Timers;
class Verifier;
class VerifierEngine;
struct Session;

// What the chat of every account of this process is started with: time, the secret store, the
// server addresses and the device's account slots.
struct ChatEnvironment {
    Clock* clock = nullptr;
    Timers* timers = nullptr;
    SecureValues* secrets = nullptr;
    // The per-user application support folder; each slot's chat folder lives below it.
    QString supportFolder;
    QString messagingBase;
    QString mediaBase;
    QString callsBase;
    QString defaultCountry = QStringLiteral("SE");
    // The device's account slots; empty when not given.
    std::function<QCoro::Task<QList<AccountSlot>>()> accountSlots;
    // How the push client opens its socket; the real socket when empty.
    PushClient::Connect connectPush;
    // How a vault is opened; MlsVault::openIn when empty (tests give devices of their own).
    std::function<QCoro::Task<std::shared_ptr<MlsVault>>(
        QString identity, SecureStateKeyStore& keys, std::shared_ptr<LocalStore> store)>
        openVault;
    // How the messaging client is made; HttpMessagingApi over the base address when empty.
    std::function<std::shared_ptr<HttpMessagingApi>(const QString& base, TokenSource tokens)>
        makeMessagingApi;
    // How a group call room's client is made; the unavailable client when empty (this build
    // bundles no room service).
    std::function<std::unique_ptr<RoomClient>()> roomClients;
    // The push-token provider of this run; none (no wake-ups) when empty or when it yields none.
    std::function<std::shared_ptr<PushTokenProvider>()> pushTokens;
    // How the stack of a one-to-one call's media is made; the installed stack when empty.
    // Calls get the stack only under the test harness (calls are taken on the phone otherwise).
    std::function<std::shared_ptr<webrtc::Stack>()> callStacks;
};

// The running chat of one signed-in account: the engine with its vault and server clients, the
// push client, verifier, call managers, call log, sounds, expression store and notices around
// it, the periodic refresh and expiry, notice actions, and an ordered stop.
class ChatServices : public QObject {
    Q_OBJECT
public:
    using SignOut = std::function<QCoro::Task<void>()>;
    using OpenCall = std::function<void()>;
    using OpenChat = std::function<void(const QString& conversationId)>;

    static constexpr std::chrono::seconds kRefreshEvery{300};
    static constexpr std::chrono::seconds kExpireEvery{60};

    ~ChatServices() override;

    // The foreground account's messaging client, or none; readers take a copy.
    static std::shared_ptr<HttpMessagingApi> currentMessagingApi();

    // The whole chat of the active account; none is never given (failures are raised).
    static QCoro::Task<std::unique_ptr<ChatServices>>
    startDeviceChat(ChatEnvironment env, Session session, TokenSource tokens, SignOut signOut,
                    AccountActions& actions);
    // A bare engine of another slot: no push, calls, notices or timers. A vault of another
    // device identity fails with MlsVaultBroken here.
    static QCoro::Task<std::unique_ptr<ChatEngine>> openAccountEngine(ChatEnvironment env,
                                                                      QString slot, Session session,
                                                                      TokenSource tokens,
                                                                      QString folder);

    struct StartArgs {
        QString accountId;
        QString deviceId;
        QString folder;
        SecureStateKeyStore* keys = nullptr;
        std::function<QCoro::Task<std::optional<QString>>(QString)> lookupUsername;
        std::optional<QString> myUsername;
        SignOut signOut;
        std::shared_ptr<PushTokenProvider> pushTokens;
        TokenSource tokens;
        std::shared_ptr<LocalStore> store; // the chat folder's store when given
    };
    static QCoro::Task<std::unique_ptr<ChatServices>> start(ChatEnvironment env, StartArgs args);

    struct EngineArgs {
        QString accountId;
        QString deviceId;
        SecureStateKeyStore* keys = nullptr;
        TokenSource tokens;
        QString directory;
        bool fresh = true;
        std::function<QCoro::Task<std::optional<QString>>(QString)> lookupUsername;
        std::optional<QString> myUsername;
        std::shared_ptr<LocalStore> store;
    };
    static QCoro::Task<std::unique_ptr<ChatEngine>> openEngine(ChatEnvironment env,
                                                               EngineArgs args);

    static std::unique_ptr<ChatServices>
    assemble(ChatEnvironment env, std::unique_ptr<ChatEngine> engine, SignOut signOut,
             std::unique_ptr<DeviceSoundPlayer> player, QString pushAddress,
             std::shared_ptr<LocalStore> store, TokenSource tokens);

    ChatEngine& engine() const { return *engine_; }
    PushClient& push() const { return *push_; }
    Verifier& verifier() const { return *verifier_; }
    CallManager& callManager() const { return *callManager_; }
    AppSounds& sounds() const { return *sounds_; }
    CallLog& callLog() const { return *callLog_; }
    ExpressionStore& expressions() const { return *expressions_; }
    LocalNotices* localNotices() const { return localNotices_.get(); }
    ChatNotifier* chatNotifier() const { return chatNotifier_.get(); }
    PushWakeups* pushWakeups() const { return pushWakeups_.get(); }
    bool inBackground() const { return inBackground_; }
    bool stopped() const { return stopped_; }

    // Device ready, sync and device reconciliation; false on a server failure.
    QCoro::Task<bool> refresh();
    // Refreshes 5, 20, 60 and 150 s from now; a second approval starts the four again.
    void afterLinkApproved();
    // A notice action by its job word; never fails to its caller.
    QCoro::Task<void> handle(NoticeAction action, OpenCall openCall, OpenChat openChat);
    void useNotices(std::unique_ptr<LocalNotices> notices);
    void foreground();
    void background();
    QCoro::Task<void> stop(bool lastAccount = true, bool signedOut = false);

    // The steps stop ran, in order (for diagnostics).
    const QStringList& stopSteps() const { return stopSteps_; }
    // How many refreshes have begun.
    int refreshes() const { return refreshes_; }

private:
    // A timer's stop: it ends the sleep at once, so a stopped timer's wait goes with the stop.
    using TimerToken = SleepCancel;

    ChatServices(ChatEnvironment env);
    static std::shared_ptr<LocalStore> stateStore(std::shared_ptr<LocalStore> store,
                                                  const QString& folder);
    static QCoro::Task<void> every(ChatServices* self, std::shared_ptr<TimerToken> token,
                                   std::chrono::seconds period, bool expiry);
    static QCoro::Task<void> once(ChatServices* self, std::shared_ptr<TimerToken> token,
                                  std::chrono::seconds delay);
    // Static with a guarded pointer: the services may stop and go while the first refresh waits.
    static QCoro::Task<void> startUp(QPointer<ChatServices> self);
    QCoro::Task<void> handleNow(NoticeAction action, OpenCall openCall, OpenChat openChat);
    QCoro::Task<void> lockAgain();
    void watchCall();
    void watchGroupCall();
    void clearConversation(const std::optional<QString>& conversationId);

    ChatEnvironment env_;
    // Member order is the order of destruction in reverse: the engine outlives everything
    // that reaches it.
    std::unique_ptr<ChatEngine> engine_;
    std::unique_ptr<VerifierEngine> verifierSource_;
    std::unique_ptr<PushClient> push_;
    std::unique_ptr<Verifier> verifier_;
    std::shared_ptr<HttpCallsApi> callsApi_;
    std::unique_ptr<CallLog> callLog_;
    std::unique_ptr<CallChat> callChat_;
    std::unique_ptr<GroupCallChat> groupCallChat_;
    std::unique_ptr<CallManager> callManager_;
    std::unique_ptr<AppSounds> sounds_;
    std::unique_ptr<ExpressionStore> expressions_;
    std::unique_ptr<PushWakeups> pushWakeups_;
    std::unique_ptr<LocalNotices> localNotices_;
    // The account's contact discovery, while a device address book exists.
    std::shared_ptr<ContactSync> contactSync_;
    std::unique_ptr<ChatNotifier> chatNotifier_;
    std::shared_ptr<LocalStore> store_;
    bool inBackground_ = false;
    std::optional<QString> shownRing_;
    std::optional<CallState> lastCallState_;
    std::optional<QString> shownGroupRing_;
    std::optional<GroupCallState> lastGroupState_;
    QMetaObject::Connection linkSubscription_;
    QMetaObject::Connection callWatch_;
    std::vector<std::shared_ptr<TimerToken>> oneShots_;
    std::shared_ptr<TimerToken> refreshTimer_;
    std::shared_ptr<TimerToken> expiryTimer_;
    QStringList stopSteps_;
    int refreshes_ = 0;
    bool stopped_ = false;
};
