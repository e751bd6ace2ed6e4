#pragma once

#include "platform/time.h"
#include "shell/app_environment.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>

class Account;
class DesktopLinkScreenModel;
class DesktopLinker;
class DeviceAccountHost;
class AddAccountPage;
class AppLockGate;
class AppNavigator;
class BootClock;
class AppScope;
class AppSettings;
struct AccountSlot;
class ChatEngine;
class LinkSource;
class QUrl;
template <typename T> class SharedTask;
class BackupService;
struct NoticeAction;
class HomeShellState;
class ReduceMotion;
class OnboardingController;
class PhoneAccounts;
class QQuickWindow;
class SerialQueue;

// The app's composition root: account slots, the start-up road, sign-out and switching, and
// which of its three phases the window shows.
class QuillmoorAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString slot READ slot NOTIFY changed)
    Q_PROPERTY(QString shellKey READ shellKey NOTIFY changed)
    Q_PROPERTY(QObject* linkScreen READ linkScreen NOTIFY changed)
    // The onboarding flow's controller under the test harness; the link screen shows otherwise.
    Q_PROPERTY(QObject* onboarding READ onboardingObject NOTIFY changed)
    Q_PROPERTY(QObject* home READ home NOTIFY changed)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    Q_PROPERTY(SnackMessenger* messenger READ messenger CONSTANT)
    Q_PROPERTY(QObject* addAccountPage READ addAccountPage NOTIFY changed)
    Q_PROPERTY(bool gateLocked READ gateLocked NOTIFY changed)
    // The lock cover's model, and the password prompt that lies above it (none without one).
    Q_PROPERTY(QObject* lockGate READ lockGate CONSTANT)
    Q_PROPERTY(QObject* lockPrompt READ lockPrompt CONSTANT)
    Q_PROPERTY(AppScope* scope READ scope CONSTANT)
    Q_PROPERTY(AppNavigator* navigator READ navigator CONSTANT)

public:
    enum class Phase { restoring, onboarding, signedIn };

    explicit QuillmoorAppState(AppEnvironment env, QObject* parent = nullptr);
    ~QuillmoorAppState() override;

    // The production environment: this user's app-data folder, the system clock, the OS secret
    // store. `window` is the one the app is shown in.
    static std::unique_ptr<QuillmoorAppState> forProduction(QQuickWindow& window);

    // Starts the start-up chain; nothing is awaited.
    void start();

    Phase phase() const { return phase_; }
    QString phaseName() const;
    QString slot() const { return slot_; }
    QString shellKey() const { return QStringLiteral("shell-") + slot_; }
    QObject* linkScreen() const;
    QObject* home() const;
    PhoneAccounts& phones() { return *phones_; }
    DeviceAccountHost& host() { return *host_; }
    AppSettings& settings() { return *settings_; }
    // The desktop's wish for fewer animations; none where the environment gives none.
    ReduceMotion* reduceMotion() const { return env_.reduceMotion.get(); }
    // The app lock asked for: set when the settings load with the lock on.
    bool locked() const { return locked_; }
    // The lock covers the app only when signed in and never during a one-to-one call.
    bool gateLocked() const;
    // The gate asks the device authentication, one request at a time; success clears the lock.
    Q_INVOKABLE void unlock();
    AppLockGate* gate() const { return gate_.get(); }
    QObject* lockGate() const;
    QObject* lockPrompt() const;
    DesktopLinker* linker() const;
    OnboardingController* onboarding() const;
    // An existing account came in through the onboarding flow: the restore page is offered once.
    bool offerRestore() const { return offerRestore_; }
    ChatRun* chat() const { return chat_.get(); }
    // The one snack bar shown, empty when none.
    QString snack() const { return snack_; }
    // The window's one snack bar, which `say` and every screen show their texts on.
    SnackMessenger* messenger() const { return messenger_.get(); }
    // The frame around the navigator that every screen reads.
    AppScope* scope() const { return scope_.get(); }
    // The pages pushed above the home view.
    AppNavigator* navigator() const { return navigator_.get(); }
    // The running slot's backup service; none until it has started.
    BackupService* backup() const { return backup_.get(); }

    QCoro::Task<void> restore();
    QCoro::Task<void> onboarded();
    // The onboarding flow's done callback.
    Q_INVOKABLE void onboardingDone();
    void toOnboarding(bool atStart, bool restoreRetry = false);

    // Ways out of an account.
    QCoro::Task<void> signOut();
    QCoro::Task<void> signOutSlot(QString slot);
    QCoro::Task<void> deleted(QString slot);

    // Account changes after start-up, one at a time.
    QCoro::Task<void> switchTo(QString slot);
    // Signs a new account in on a page of its own in a free slot, then switches to it.
    QCoro::Task<void> addAccount();
    // The add-account page while it is shown.
    QObject* addAccountPage() const;
    // Shows the text in the one snack bar, replacing the one shown.
    void say(const QString& text);
    // The accounts sheet over the window; it goes once the user chose.
    void showAccounts();
    // The key for going back one screen: the page on top of the navigator leaves as its own
    // way back makes it, else the home's; false when there is nothing to leave.
    bool goBack();

    // Links from outside: a public profile, a group link or a user invite (app_routing.cpp).
    void onLink(const QUrl& url);
    // Opens the conversation on the chats tab over the home view; nothing without a chat or for
    // a conversation the engine does not hold.
    void openChat(const QString& conversationId);
    // The call screen, when a chat runs and none is open.
    void openCall();
    // Actions waiting for a chat to run, oldest first.
    const QList<NoticeAction>& queuedNotices() const { return queuedNotices_; }
    const std::optional<QString>& pendingInvite() const { return pendingInvite_; }
    // The slots this run registered the device's wake-up token with.
    const QSet<QString>& tokenSentTo() const { return tokenSentTo_; }
    // One sweep over the other slots, shared by the callers that ask while it runs
    // (background_fetch.cpp).
    QCoro::Task<void> syncOthers();
    // The unread messages of every conversation the engine holds, requests included.
    static int unread(const ChatEngine& engine);

signals:
    void changed();
    void snackChanged();
    void settingsLoaded();

private:
    QCoro::Task<void> startUp();
    QCoro::Task<void> loadSettings();
    // Returns once a running settings load has ended; at once when none runs.
    QCoro::Task<void> settingsReady();
    QCoro::Task<void> hidden();
    QCoro::Task<void> shown();
    // A notice tap or action: queued while no chat runs.
    QCoro::Task<void> onNotice(NoticeAction action);
    // Starts the slot's backup once its chat runs; offers the restore page when asked to.
    QCoro::Task<void> startBackup(std::shared_ptr<Account> account, std::shared_ptr<ChatRun> run);
    QCoro::Task<void> openInvite(QString username);
    // Routing of links and notice actions (app_routing.cpp).
    void followLinks();
    QCoro::Task<void> readLaunchLink(std::shared_ptr<LinkSource> source);
    // Replays the queue once a chat runs; actions of a slot no longer listed are dropped.
    void replayQueued();
    // What a forgotten slot leaves in the routing state.
    void forgetRouting(const QString& slot);
    // Background work for the other slots (background_fetch.cpp).
    QCoro::Task<void> sweep();
    QCoro::Task<void> sweepPass();
    // Runs the action in the slot's background engine; failures are printed and swallowed.
    QCoro::Task<void> fetchOne(AccountSlot slot, NoticeAction action);
    QCoro::Task<void> fetchSteps(AccountSlot slot, NoticeAction action);
    QCoro::Task<void> reelsOthers();
    QCoro::Task<void> reelsOf(QString slot);
    // The language the slots' notices are worded in.
    QString noticeLanguage() const;
    // Puts the settings' accent, theme mode and text scale into the design tokens.
    void applyFrame();
    // Takes the running chat off the state, the frame and the home.
    std::shared_ptr<ChatRun> takeChat();
    void makeLockGate();
    void clearLock();
    // Sets the lock when shown again after more than a minute away with the lock on.
    void lockAfterAway();
    const BootClock& bootClock() const;
    QCoro::Task<void> forgetSettingsOf(QString slot);
    QCoro::Task<std::optional<QString>> storedAccountOfSlotZero();
    void enter(const QString& slot);
    QCoro::Task<void> startChat();
    QCoro::Task<void> wipeReusedSlotZero(std::shared_ptr<Account> account);
    std::shared_ptr<Account> accountFor(const QString& slot);
    std::shared_ptr<Account> makeAccount(const QString& slot, bool withDeleted);
    QCoro::Task<void> forget(QString slot);
    QCoro::Task<void> deletePushToken(std::shared_ptr<Account> account);
    QCoro::Task<bool> switchStep(QString slot);
    void setPhase(Phase phase);
    void disposeLinker();
    void disposeOnboarding();
    // The signed-in shell goes, before the account it reaches can.
    void retireHome();
    QObject* onboardingObject() const;
    // Takes the chats tab off the home; the tab goes after the screens that show it.
    void dropChatTab();

    // Coroutines and callbacks check this before touching the state again.
    class Alive {
    public:
        Alive(QuillmoorAppState* state, const std::shared_ptr<bool>& flag)
            : state_(state)
            , flag_(flag) {}
        explicit operator bool() const { return *flag_; }
        bool operator!() const { return !*flag_; }
        QuillmoorAppState* operator->() const { return state_; }
        operator QuillmoorAppState*() const { return *flag_ ? state_ : nullptr; }

    private:
        QuillmoorAppState* state_;
        std::shared_ptr<bool> flag_;
    };
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    AppEnvironment env_;
    std::unique_ptr<DeviceAccountHost> host_;
    std::unique_ptr<PhoneAccounts> phones_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<SnackMessenger> messenger_;
    std::unique_ptr<AppScope> scope_;
    std::unique_ptr<AppNavigator> navigator_;
    bool settingsLoading_ = false;
    bool locked_ = false;
    // On the boot clock.
    std::optional<std::chrono::microseconds> hiddenAt_;
    std::unique_ptr<AppLockGate> gate_;
    QList<NoticeAction> queuedNotices_;
    std::optional<QString> pendingInvite_;
    std::shared_ptr<BackupService> backup_;
    // The restore page is offered once the backup service exists; showing the window again then
    // starts no due backup.
    bool offerRestore_ = false;
    std::unordered_map<QString, std::shared_ptr<Account>> accounts_;
    std::unique_ptr<SerialQueue> exclusive_;
    QString slot_ = QStringLiteral("0");
    Phase phase_ = Phase::restoring;
    std::shared_ptr<ChatRun> chat_;
    std::shared_ptr<ChatTabHost> chatTab_;
    QPointer<DesktopLinker> linker_;
    QPointer<OnboardingController> onboarding_;
    QPointer<DesktopLinkScreenModel> linkScreen_;
    QPointer<HomeShellState> home_;
    QPointer<AddAccountPage> page_;
    QPointer<AddAccountPage> closedPage_;
    QString snack_;
    // Routing and background work.
    std::optional<QString> lastLinkUsername_;
    std::optional<Time> lastLinkAt_;
    std::unique_ptr<SharedTask<void>> syncing_;
    bool syncAgain_ = false;
    QSet<QString> tokenSentTo_;
    // The running chat's folder, held while its chat may write it.
    std::shared_ptr<class FolderLease> chatLease_;
    std::unique_ptr<class SystemClock> ownClock_;
    std::unique_ptr<class SystemTimers> ownTimers_;
    std::unique_ptr<SecureValues> ownSecure_;
    // "tambrisol.main": background workers hand their jobs to the running app through it.
    std::unique_ptr<class ReceivePort> appPort_;
};
