#pragma once

#include "discover/profile_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class DiscoverApi;
class ProfileHeader;
class ReelGridTab;
class ReelSheetHost;
class ScheduledLivesSection;
class ShelvesSection;

// The page of one public profile as another user (or its owner) sees it: the header with the
// call, follow and message buttons, and the videos and reposts tabs, or the lock panel of a
// private profile. The page is loaded once; follow changes live in overrides on top of it.
class PublicProfileScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString handle READ handle CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(bool showMenu READ showMenu NOTIFY changed)
    Q_PROPERTY(QString menuTooltip READ menuTooltip CONSTANT)
    Q_PROPERTY(QObject* header READ headerObject NOTIFY changed)
    Q_PROPERTY(bool showLockPanel READ showLockPanel NOTIFY changed)
    Q_PROPERTY(bool showTabs READ showTabs NOTIFY changed)
    Q_PROPERTY(QString lockedTitle READ lockedTitle CONSTANT)
    Q_PROPERTY(QString lockedText READ lockedText CONSTANT)
    Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
    Q_PROPERTY(QStringList tabKeys READ tabKeys CONSTANT)
    Q_PROPERTY(QObject* videosTab READ videosTabObject NOTIFY changed)
    Q_PROPERTY(QObject* repostsTab READ repostsTabObject NOTIFY changed)
    // The shelves above the tabs; none on a locked profile.
    Q_PROPERTY(QObject* shelves READ shelvesObject NOTIFY changed)
    // The announced lives under the header; none on a locked profile.
    Q_PROPERTY(QObject* scheduled READ scheduledObject NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QObject* sheets READ sheetsObject CONSTANT)

public:
    PublicProfileScreen(DiscoverApi& discover, QString handle, QObject* parent = nullptr);
    PublicProfileScreen(ProfilesEnv env, QString handle, QObject* parent = nullptr);
    ~PublicProfileScreen() override;

    DiscoverApi& discover() const { return *env_.discover; }
    QString handle() const { return handle_; }
    // "@" and the handle.
    QString title() const;
    QString backLabel() const;
    QString state() const;
    QString failedText() const;
    bool showMenu() const { return page_.has_value(); }
    QString menuTooltip() const;
    ProfileHeader* header() const { return header_.get(); }
    QObject* headerObject() const;
    bool showLockPanel() const { return page_ && page_->locked; }
    bool showTabs() const { return page_ && !page_->locked; }
    QString lockedTitle() const;
    QString lockedText() const;
    QStringList tabTitles() const;
    QStringList tabKeys() const;
    ReelGridTab* videosTab() const { return videos_.get(); }
    ReelGridTab* repostsTab() const { return reposts_.get(); }
    QObject* videosTabObject() const;
    QObject* repostsTabObject() const;
    ShelvesSection* shelves() const { return shelves_.get(); }
    QObject* shelvesObject() const;
    ScheduledLivesSection* scheduled() const { return scheduled_.get(); }
    QObject* scheduledObject() const;
    bool busy() const { return busy_; }
    ReelSheetHost& sheets() const { return *sheets_; }
    QObject* sheetsObject() const;

    // The effective follow state and the followers count the header shows.
    bool following() const;
    bool requested() const;
    int64_t followersShown() const;
    bool canMessage() const { return canMessage_; }
    bool canCall() const { return canCall_; }
    const std::optional<ProfilePage>& page() const { return page_; }

    // The menu's entries ("share", "block"), by word.
    QStringList menuWords() const;
    // The menu as a sheet on `sheets`; the chosen entry runs.
    Q_INVOKABLE void openMenu();
    QCoro::Task<void> menu();
    QCoro::Task<void> follow();
    QCoro::Task<void> message();
    QCoro::Task<void> call();
    QCoro::Task<void> block();

signals:
    void changed();
    // The screen asks to be taken off the stack (after a block), when no navigator does it.
    void closeRequested();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> askReach();
    QCoro::Task<void> talk(bool calling);
    void rebuildHeader();
    void close();

    ProfilesEnv env_;
    QString handle_;
    std::optional<ProfilePage> page_;
    bool failed_ = false;
    bool loaded_ = false;
    std::optional<bool> followingOverride_;
    std::optional<bool> requestedOverride_;
    bool canMessage_ = false;
    bool canCall_ = false;
    bool busy_ = false;
    // The newest follow tap; only its answer or failure applies.
    int followSerial_ = 0;
    std::unique_ptr<ReelSheetHost> sheets_;
    std::unique_ptr<ProfileHeader> header_;
    std::unique_ptr<ReelGridTab> videos_;
    std::unique_ptr<ReelGridTab> reposts_;
    std::unique_ptr<ShelvesSection> shelves_;
    std::unique_ptr<ScheduledLivesSection> scheduled_;
    // Woken once the page load settles, for the reach question.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
