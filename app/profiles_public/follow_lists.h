#pragma once

#include "discover/profile_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

class ReelSheetHost;

// One of a profile's two follow lists (the record of the same name is what it loads), loaded once
// when first shown, with a follow button on every row that is not one of my own profiles.
class FollowListTab final : public QObject {
    Q_OBJECT
    // "loading", "failed", "locked", "empty" or "list".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    // Per row: key, handle, title, subtitle, photo, initials, showButton, buttonKey, buttonText,
    // following.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    FollowListTab(ProfilesEnv env, QString handle, bool followers, QObject* parent = nullptr);
    ~FollowListTab() override;

    bool followers() const { return followers_; }
    // The first call loads; later calls do nothing.
    void start();
    QString state() const;
    QString stateText() const;
    QVariantList rows() const;
    // The button's state for a row: the override, else the row's own.
    bool followingOf(const QString& handle) const;
    int loads() const { return loads_; }

    Q_INVOKABLE void tapFollow(const QString& handle);
    Q_INVOKABLE void open(const QString& handle);
    QCoro::Task<void> follow(QString handle, bool wanted);

signals:
    void changed();

private:
    QCoro::Task<void> load();

    ProfilesEnv env_;
    QString handle_;
    bool followers_;
    bool started_ = false;
    bool failed_ = false;
    int loads_ = 0;
    std::optional<FollowList> list_;
    QHash<QString, bool> overrides_;
    QHash<QString, int> serials_;
};

// The followers and following lists of one profile, under the profile's handle.
class FollowListsScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
    Q_PROPERTY(QStringList tabKeys READ tabKeys CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
    Q_PROPERTY(QObject* followersList READ followersObject CONSTANT)
    Q_PROPERTY(QObject* followingList READ followingObject CONSTANT)

public:
    FollowListsScreen(ProfilesEnv env, QString handle, bool followersFirst,
                      QObject* parent = nullptr);
    ~FollowListsScreen() override;

    QString title() const;
    QStringList tabTitles() const;
    QStringList tabKeys() const;
    int currentTab() const { return current_; }
    // Showing a tab loads its list the first time.
    void setCurrentTab(int index);
    FollowListTab& followersList() const { return *followersList_; }
    FollowListTab& followingList() const { return *followingList_; }
    QObject* followersObject() const;
    QObject* followingObject() const;

signals:
    void changed();

private:
    ProfilesEnv env_;
    QString handle_;
    int current_ = -1;
    std::unique_ptr<FollowListTab> followersList_;
    std::unique_ptr<FollowListTab> followingList_;
};

// Pushes the follow lists of `handle`, the followers tab first when `followers`.
void openFollowLists(const ProfilesEnv& env, const QString& handle, bool followers);

// The dialog that explains a profile's hearts total; returns once it closes.
QCoro::Task<void> showHearts(ProfilesEnv env, ReelSheetHost& sheets, int64_t hearts, bool mine);
