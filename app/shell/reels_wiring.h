#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ActivityScreen;
class AppLifecycle;
class AppNavigator;
class ReelsActivity;
struct ProfilesEnv;
struct ReelsTarget;
struct ReelsTargetScreens;
class Clock;
class DiscoverApi;
class DiscoverL10n;
class ReelSheetHost;
class ReelsTab;
class SharedReel;
class SnackMessenger;
class StudioScreen;
class DeviceVideoTools;
struct NewReelRequest;
struct PublicProfile;
class Timers;
class VideoPlayer;
struct DiscoverMe;
struct EntryContext;
struct ReelPageContext;
struct ProfilesEnv;

// The pages the reels area opens on the app navigator: the search page, reels full screen, and
// the screens of other areas by their kind (a titled stand-in until they exist). It also holds
// the window's sheet host, shown above every page.
class ReelsWiring final : public QObject {
    Q_OBJECT
public:
    struct Parts {
        AppNavigator* navigator = nullptr;
        // Kept by every page made here, which may slide out after the shell has gone.
        std::shared_ptr<DiscoverApi> client;
        const Clock* clock = nullptr;
        Timers* timers = nullptr;
        std::function<void(const QString&)> say;
        SnackMessenger* snacks = nullptr;
        std::function<void(const QString& handle)> openProfile;
        std::function<std::unique_ptr<VideoPlayer>()> players;
        // The web address profile links name.
        QString webBase;
        // The window's sheet host; none: the wiring makes its own.
        std::shared_ptr<ReelSheetHost> sheets;
        // The verification page reloads when the app comes back; none: it does not.
        AppLifecycle* lifecycle = nullptr;
        // The studio menu's "accounts"; none where the device keeps no account registry.
        std::function<void()> showAccounts;
    };

    explicit ReelsWiring(Parts parts, QObject* parent = nullptr);
    ~ReelsWiring() override;

    ReelSheetHost& sheets() const { return *sheets_; }
    const DiscoverL10n& texts() const;
    // What the pages of a viewer share, with `source` as the watch reports' word.
    ReelPageContext pageContext(const QString& source) const;
    EntryContext entryContext();

    // The header's lives, search and upload.
    void wireTab(ReelsTab& tab);
    void openSearch();
    void openReels(const std::vector<std::shared_ptr<SharedReel>>& reels, int index,
                   const QString& source);
    void openCreate();
    // The same, yielding once the viewer has closed (a profile page reloads then).
    QCoro::Task<void> watchReels(std::vector<std::shared_ptr<SharedReel>> reels, int index,
                                 QString source);
    // Pushes the stand-in of a screen still to come and waits until it has closed; false.
    QCoro::Task<bool> openEntryPage(QString kind, DiscoverMe me);
    // Reels pushed full screen play only while on top and the window is shown.
    void suspendPages(bool hidden);
    // A studio of the acting profile with every page it opens; the profile tab embeds one, with
    // its reload for when the acting profile has no public profile any more.
    StudioScreen* makeStudio(PublicProfile profile, std::function<void()> noProfile = {},
                             QObject* parent = nullptr);

    // What a notice target opens from `context` (the screen that asks).
    ReelsTargetScreens targetScreens(QObject* context);
    // Opens a notice's target and yields once its screen has closed.
    QCoro::Task<void> openTarget(ReelsTarget target, ReelsActivity* counter, QObject* context);
    // The activity list over the counter, its taps opening their targets.
    ActivityScreen* makeActivity(ReelsActivity* counter);
    // What a public-profile screen opened from here is made with.
    ProfilesEnv profilesEnv() const;

private:
    QCoro::Task<void> showEntryPage(QString kind);
    // The form after the clip editor, with the composed video and its draft.
    QCoro::Task<bool> openNewReelFrom(NewReelRequest request);
    DeviceVideoTools& tools();
    QCoro::Task<void> openStudioPage(PublicProfile profile);
    // Yields true once the form saved a profile or a picture.
    QCoro::Task<bool> openProfileForm(std::optional<PublicProfile> profile);
    // Pushes an owned page model and returns once it has closed.
    QCoro::Task<void> pushAndWait(QString kind, QObject* model);

    Parts parts_;
    // Kept by the pages that raise sheets in it, like the client.
    std::shared_ptr<ReelSheetHost> sheets_;
    std::shared_ptr<DeviceVideoTools> tools_;
};
