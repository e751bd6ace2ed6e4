#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class AccountActions;
class BackupService;
struct BackupKeyChoice;
struct AuthenticatorSetup;
class AppNavigator;
class AppLifecycle;
class AppSettings;
class ChatEngine;
class Clock;
class FrameSource;
class DeviceAuth;
class DiscoverL10n;
class DiscoverApi;
class ProfileTabModel;
class ReelsActivity;
class SettingsAccount;
class SettingsDiscover;
class SettingsEngine;
class LocaleScope;
class PlusL10n;
class ShellL10n;
struct BuildContext;
struct PublicProfile;

// A page still to come: its title and a way back.
class StandInPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
public:
    StandInPageModel(QString title, QString backLabel, QObject* parent = nullptr)
        : QObject(parent)
        , title_(std::move(title))
        , backLabel_(std::move(backLabel)) {}
    QString title() const { return title_; }
    QString backLabel() const { return backLabel_; }

private:
    QString title_;
    QString backLabel_;
};

// Builds the profile tab of one signed-in shell and every settings page it opens, and pushes
// each page on the app navigator under its own kind.
class SettingsWiring : public QObject {
    Q_OBJECT
public:
    struct Context {
        AppSettings* settings = nullptr;
        AccountActions* account = nullptr;
        // The running chat's engine, or null.
        std::function<ChatEngine*()> engine;
        DiscoverApi* discover = nullptr;
        ReelsActivity* activity = nullptr;
        // The activity list; none: a titled stand-in.
        std::function<QObject*()> activityPage;
        AppNavigator* navigator = nullptr;
        std::function<void(const QString&)> say;
        std::function<void()> signOut;
        // The language the pages are worded in now.
        std::function<QString()> localeName;
        // Opens the accounts sheet; none where the device keeps no account registry.
        std::function<void()> showAccounts;
        // The owner check of the app lock, linking and deletion; none refuses them all.
        std::shared_ptr<DeviceAuth> deviceAuth;
        // Where linking and the seen computers take their time.
        const Clock* clock = nullptr;
        // The web address invite links point at.
        QString webBase;
        // Pages that reload when the app comes back to the front listen here; none: they do not.
        AppLifecycle* lifecycle = nullptr;
        // The link screen's camera; the default video input when unset.
        std::function<std::unique_ptr<FrameSource>()> frames;
        // The running slot's backup service; none: the chat settings show no backup entry.
        std::function<BackupService*()> backup;
        // The acting profile's studio, embedded in the profile tab with the tab's reload for
        // when the profile goes; none: the tab shows an empty box.
        std::function<QObject*(PublicProfile profile, std::function<void()> noProfile,
                               QObject* parent)>
            makeStudio;
        // Opens a page of the reels area ("studio", "savedReels") and yields once it closed;
        // none: those entries open a stand-in.
        std::function<QCoro::Task<void>(QString kind)> openDiscover;
    };

    explicit SettingsWiring(Context context, QObject* parent = nullptr);
    ~SettingsWiring() override;

    ProfileTabModel* profileTab();
    // Pushes the page of `kind` and returns once it has left the stack.
    QCoro::Task<void> open(QString kind);

private:
    QObject* pageFor(const QString& kind);
    QObject* discoverPageFor(const QString& kind);
    QObject* makeHome(bool showStudio, std::function<void()> onStudioOpened, QObject* parent);
    SettingsEngine* engine();
    // The catalogues of the language chosen now; kept for the whole run, since pages hold them.
    const ShellL10n* texts();
    const DiscoverL10n* discoverTexts();
    const PlusL10n* plusTexts();
    QString localeName() const;
    // A context worded in the language chosen now, for pages built on the app's catalogues.
    BuildContext contextNow();
    QCoro::Task<bool> ownerCheck(QString reason);
    std::function<QCoro::Task<bool>(QString)> ownerChecker();
    QCoro::Task<bool> openAuthenticatorSetup(AuthenticatorSetup setup);
    QCoro::Task<void> openLinkScreen();
    BackupService* backup() const;
    QObject* backupPage();
    // The key setup page over the backup page; none when it was left without a choice.
    QCoro::Task<std::optional<BackupKeyChoice>> chooseBackupKey();
    void openRestore();

    Context ctx_;
    std::unique_ptr<SettingsAccount> account_;
    std::unique_ptr<SettingsDiscover> discover_;
    std::unique_ptr<SettingsEngine> engineFace_;
    ChatEngine* facedEngine_ = nullptr;
    std::map<QString, std::unique_ptr<LocaleScope>> scopes_;
    QPointer<ProfileTabModel> tab_;
};
