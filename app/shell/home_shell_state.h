#pragma once

#include "profile/profile_messaging.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class BackupService;
class DesktopUpdateSource;
class Timers;
class UpdatePrompt;
class AccountActions;
class AppLifecycle;
class AppNavigator;
class AppSettings;
class AccountRowModel;
class DeviceAuth;
class BusinessRunner;
class PhoneAccounts;
class ProfileCardModel;
class ChatRun;
class ChatScreenEngine;
class Clock;
class DiscoverApi;
class HttpMessagingApi;
class LinkedDeviceWatch;
class SecureValues;
class SnackMessenger;
class MissedCalls;
class CallsTabModel;
class ReelsActivity;
class ReelsTab;
class ReelsWiring;
class ReelSheetHost;
class VideoPlayer;
class SettingsWiring;
class ShareTargets;
class Timers;
struct NoticeAction;
struct ReelsTarget;

// The signed-in home: four areas (chats, calls, reels, profile) and what each shows. While it
// lives it owns the slot's Discover client and its activity counter, takes pending profile and
// group links, routes Discover notice taps and watches for newly linked computers.
class HomeShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY changed)
    Q_PROPERTY(QStringList tabKeys READ tabKeys CONSTANT)
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY changed)
    // Per tab: the icon drawn, and the badge text (empty: no badge).
    Q_PROPERTY(QStringList tabIcons READ tabIcons CONSTANT)
    Q_PROPERTY(QStringList tabBadges READ tabBadges NOTIFY changed)
    Q_PROPERTY(QStringList tabTooltips READ tabTooltips NOTIFY changed)
    Q_PROPERTY(bool showAppBar READ showAppBar NOTIFY changed)
    Q_PROPERTY(bool showNavBar READ showNavBar NOTIFY changed)
    // Which of the three fills the area: the running chat's tab, the stand-in or the profile.
    Q_PROPERTY(bool showChatTab READ showChatTab NOTIFY changed)
    Q_PROPERTY(bool showCallsTab READ showCallsTab NOTIFY changed)
    Q_PROPERTY(QObject* callsTab READ callsTabObject NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(bool showProfile READ showProfile NOTIFY changed)
    Q_PROPERTY(bool showReels READ showReels NOTIFY changed)
    // The reels feed; made when the area is first shown, null without an account.
    Q_PROPERTY(QObject* reelsTab READ reelsTabObject NOTIFY changed)
    // The sheets and dialogs the reels screens and the chat picker raise, above every page.
    Q_PROPERTY(QObject* sheets READ sheetsObject NOTIFY changed)
    Q_PROPERTY(QString appBarTitle READ appBarTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(QString profileLabel READ profileLabel NOTIFY changed)
    // The profile tab's model; null without an account.
    Q_PROPERTY(QObject* profileTab READ profileTab CONSTANT)
    // The one question about full-screen ringing, while it is asked.
    Q_PROPERTY(bool fullScreenPrompt READ fullScreenPrompt NOTIFY changed)
    // The linked-device watch, whose new-computer dialog the shell shows; none without an account.
    Q_PROPERTY(QObject* linkedWatch READ linkedWatch NOTIFY changed)
    Q_PROPERTY(QString fullScreenTitle READ fullScreenTitle NOTIFY changed)
    Q_PROPERTY(QString fullScreenText READ fullScreenText NOTIFY changed)
    Q_PROPERTY(QString fullScreenLater READ fullScreenLater NOTIFY changed)
    Q_PROPERTY(QString fullScreenTurnOn READ fullScreenTurnOn NOTIFY changed)
    // The running chat's tab; null shows the stand-in instead.
    Q_PROPERTY(QObject* chatTab READ chatTab NOTIFY changed)
    // The slot's business runner (the removal dialog); null without an account and servers.
    Q_PROPERTY(QObject* business READ businessObject NOTIFY changed)
    // The update question; null without an update source.
    Q_PROPERTY(QObject* updatePrompt READ updatePrompt CONSTANT)
    // The settings row of the account in use; null without an account registry.
    Q_PROPERTY(QObject* accountRow READ accountRow CONSTANT)
    // The own-profile card of the settings home; null while no chat runs.
    Q_PROPERTY(QObject* profileCard READ profileCard NOTIFY changed)

public:
    enum Area { chats, calls, reels, profile };

    // What the shell reaches of its slot and of the app around it.
    struct Parts {
        QString slot;
        QString label;
        // Tokens, the account record and the linked devices; none: no Discover client and no
        // linked-device watch.
        AccountActions* account = nullptr;
        // The media server's base address; the Discover client sits under "/discover".
        QString mediaBase;
        // The identity and messaging servers of the business client; without them the shell
        // runs no business.
        QString identityBase;
        QString messagingBase;
        // The web address invite links point at.
        QString webBase;
        // Makes the business runner instead of the servers above (the gallery's stand-in).
        std::function<BusinessRunner*(QObject* parent)> businessRunner;
        // The settings of the app frame; the shell keeps defaults of its own without.
        AppSettings* settings = nullptr;
        AppNavigator* navigator = nullptr;
        // Shows of the window: the linked-device check and the activity refresh run again.
        AppLifecycle* lifecycle = nullptr;
        const Clock* clock = nullptr;
        // Where the linked-device watch keeps the computers it has seen; none: it reports none.
        SecureValues* secure = nullptr;
        // The messaging server client the chat start-up publishes; the process-wide one when
        // unset.
        std::function<std::shared_ptr<HttpMessagingApi>()> messagingClient;
        // The join sheet of a group link; true when the group was joined.
        std::function<QCoro::Task<bool>(QString token)> joinGroup;
        // Whether calls may ring full screen without asking; the platform's answer when unset.
        std::function<bool()> canRingFullScreen;
        // The window's snack bar and the account's sign-out, for the settings pages.
        std::function<void(const QString&)> say;
        // The same bar, for messages that outlive the screen that wrote them.
        SnackMessenger* snacks = nullptr;
        std::function<void()> signOut;
        // The owner check of the settings pages; none refuses it.
        std::shared_ptr<DeviceAuth> deviceAuth;
        // Where newer builds are announced; none asks nothing.
        DesktopUpdateSource* updateSource = nullptr;
        // The timers of the business client and of the periodic update check.
        Timers* timers = nullptr;
        // The device's account slots and the opening of their sheet; none: no sheet, no row.
        PhoneAccounts* phones = nullptr;
        std::function<void()> showAccounts;
        // Makes the reels feed's players; Qt's when unset.
        std::function<std::unique_ptr<VideoPlayer>()> reelPlayers;
        // Shows a conversation from the calls tab; none: rows open nothing.
        std::function<void(const QString& conversationId)> openChat;
        // The running slot's backup service, none until it has started.
        std::function<BackupService*()> backup;
    };

    // How often the update check runs while the shell is shown.
    static constexpr std::chrono::seconds kUpdateEvery{21600};

    HomeShellState(QString slot, QString label, QObject* parent = nullptr);
    explicit HomeShellState(Parts parts, QObject* parent = nullptr);
    ~HomeShellState() override;

    // Once the shell is shown: the checks after its first frame, the reels-profile binding, the
    // profile links, the reels inbox and the first activity check.
    void start();
    // The shell leaves: hooks it still holds, the reels inbox, the link listeners, the
    // reels-profile binding and the activity counter. Once; the destructor runs it too.
    void dispose();

    int index() const { return index_; }
    void setIndex(int index);
    QStringList tabKeys() const;
    QStringList tabLabels() const;
    QStringList tabIcons() const;
    // The calls tab counts its unseen missed calls (none while it is selected); the profile tab
    // the unseen Discover activity.
    QStringList tabBadges() const;
    QStringList tabTooltips() const;
    // A screen opened from the chats tab owns the window: no app bar, no navigation bar.
    bool showAppBar() const { return (index_ == chats || index_ == calls) && !chatCovering(); }
    bool showNavBar() const { return !chatCovering(); }
    bool showChatTab() const { return index_ == chats && chatTab_; }
    bool showCallsTab() const { return index_ == calls && callsTab_; }
    CallsTabModel* callsTab() const { return callsTab_.get(); }
    QObject* callsTabObject() const;
    // Every area but the profile shows the stand-in until it has a screen of its own.
    bool showEmpty() const {
        return index_ != profile && !showChatTab() && !showReels() && !showCallsTab();
    }
    bool showProfile() const { return index_ == profile; }
    bool showReels() const { return index_ == reels && reelsTab_; }
    ReelsTab* reelsTab() const { return reelsTab_.get(); }
    QObject* reelsTabObject() const;
    QObject* sheetsObject() const;
    ReelsWiring* reelsWiring() const { return reelsWiring_.get(); }
    QString appBarTitle() const;
    QString emptyText() const;
    QString emptyIcon() const;
    QString profileLabel() const { return label_; }
    void setLabel(const QString& label);
    QObject* chatTab() const { return chatTab_; }
    BusinessRunner* business() const { return business_; }
    QObject* businessObject() const;
    // Made on first use; none without an account.
    QObject* profileTab();
    SettingsWiring* settingsWiring();
    void setChatTab(QObject* tab);
    // The key for going back: the chats tab's top screen leaves; false when nothing was above
    // the list, or another area is shown.
    bool goBack();
    // With a running chat's engine the shell fills the process-wide hooks (share and profile
    // messaging); without one it empties those that still hold its own values.
    void bindChat(ChatScreenEngine* engine, ProfileMessaging messaging = {});
    ShareTargets* shareTargets() const { return shareTargets_.get(); }
    ProfileMessaging* profileMessaging() const { return profileMessaging_.get(); }
    // The slot's chat services arrived (or went): pending group links are taken up and the
    // activity is checked.
    void setServices(ChatRun* services);

    // Made on first use; none without an account.
    DiscoverApi* discover();
    ReelsActivity* reelsActivity();
    LinkedDeviceWatch* linked();
    QObject* linkedWatch() const;
    // Whether the shell listens to the reels inbox right now.
    bool attachedToReels() const { return reelsToken_ != 0; }

    void onProfileLink();
    void onGroupLink();
    void onReels(const NoticeAction& action);
    QCoro::Task<void> openReels(ReelsTarget target);
    void checkReels();
    void checkLinked();
    // Asks once per settings file whether calls may ring full screen, where the platform needs
    // a permission for it; this desktop never does.
    QCoro::Task<void> askFullScreen();
    bool fullScreenPrompt() const { return fullScreenPrompt_; }
    QString fullScreenTitle() const;
    QString fullScreenText() const;
    QString fullScreenLater() const;
    QString fullScreenTurnOn() const;
    // The prompt's answer: "Turn on" true; "Later" and a dismissal false.
    Q_INVOKABLE void answerFullScreen(bool turnOn);
    // A long press on a tab of the navigation bar: the profile tab's opens the accounts sheet.
    Q_INVOKABLE void holdTab(int index);
    QObject* accountRow() const;
    QObject* profileCard() const;

signals:
    void changed();
    void fullScreenAnswered(bool turnOn);

public:
    QObject* updatePrompt() const;
    // Asks the update source, at most one dialog at a time.
    void checkUpdate();

private:
    bool chatCovering() const;
    void makeProfileCard();
    void editProfile();
    QCoro::Task<void> checkUpdatesEvery(std::shared_ptr<bool> alive);
    // Runs `step` after the next frame: on the next turn of the event loop.
    void afterFrame(std::function<void()> step);
    QCoro::Task<void> joinByLink(QString token);
    // The join sheet of a group link over the window; true when the group was joined.
    QCoro::Task<bool> joinSheet(QString token);
    // Missed calls over the services' call log, or over none.
    void watchMissedCalls();
    void makeCallsTab();
    void makeReelsTab();
    // Pushes the public profile of a handle, from a link or a reel.
    void openPublicProfile(const QString& handle);
    // The feed plays only while its area is selected and the window is shown.
    void suspendReels();

    QString slot_;
    QString label_;
    Parts parts_;
    // The lifecycle may go before a shell that is already disposed.
    QPointer<AppLifecycle> lifecycle_;
    int index_ = chats;
    QPointer<QObject> chatTab_;
    QPointer<ChatScreenEngine> chatScreen_;
    std::unique_ptr<ShareTargets> shareTargets_;
    std::unique_ptr<ProfileMessaging> profileMessaging_;
    // Kept by the pages that raise sheets in it, which may outlive the shell while they slide out.
    std::shared_ptr<ReelSheetHost> sheets_;
    // Shared with the pages that read it, which may outlive the shell while they slide out.
    std::shared_ptr<DiscoverApi> discover_;
    std::unique_ptr<AppSettings> ownSettings_;
    // The pages and sheets of the reels area; the tab below shows its sheets.
    std::unique_ptr<ReelsWiring> reelsWiring_;
    // Reads the client above, so it goes first.
    std::unique_ptr<ReelsTab> reelsTab_;
    ReelsActivity* reels_ = nullptr;
    std::unique_ptr<LinkedDeviceWatch> linked_;
    SettingsWiring* settings_ = nullptr;
    ChatRun* services_ = nullptr;
    // A child; gone once the shell is disposed.
    BusinessRunner* business_ = nullptr;
    std::unique_ptr<MissedCalls> missed_;
    std::unique_ptr<CallsTabModel> callsTab_;
    std::function<void()> unbindReelsProfile_;
    int reelsToken_ = 0;
    bool started_ = false;
    bool disposed_ = false;
    bool fullScreenPrompt_ = false;
    UpdatePrompt* update_ = nullptr;
    AccountRowModel* accountRow_ = nullptr;
    // Holds its source over the running chat's engine.
    ProfileCardModel* profileCard_ = nullptr;
    // Cleared at dispose: the periodic update check ends at its next wake.
    std::shared_ptr<bool> updateTimer_ = std::make_shared<bool>(true);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
