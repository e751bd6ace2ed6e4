#pragma once

#include "discover/profile_records.h"
#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <optional>

class Clock;

// How long ago a visit was, in whole units rounded down: now, minutes, hours, then days from 24
// hours on. A visit from the future reads as now.
QString visitAge(const DiscoverL10n& texts, Time at, Time now);

// The week chart as QML draws it: per bar x, width, height and accent.
QVariantList weekBarsList(const std::vector<int64_t>& values, double h);

// Profile views: the switch, and while it is on the visits of the last 30 days and the visitors
// who show by name. Loaded once; a change of the switch shows the server's answer.
class ProfileViewsScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString periodText READ periodText NOTIFY changed)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
    Q_PROPERTY(QString whoLookedText READ whoLookedText CONSTANT)
    // Per visitor: key, handle, name, handleText, photo, initials, age.
    Q_PROPERTY(QVariantList visitors READ visitors NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    ProfileViewsScreen(ProfilesEnv env, const Clock* clock = nullptr, QObject* parent = nullptr);
    ~ProfileViewsScreen() override;

    QString title() const;
    QString state() const;
    QString failedText() const;
    bool on() const { return views_ && views_->on; }
    bool saving() const { return saving_; }
    QString hint() const;
    QString totalText() const;
    QString periodText() const;
    QVariantList bars() const;
    QString whoLookedText() const;
    QVariantList visitors() const;
    QString emptyText() const;
    const std::optional<ProfileViews>& views() const { return views_; }

    Q_INVOKABLE void tapSwitch(bool on);
    Q_INVOKABLE void openVisitor(const QString& handle);
    QCoro::Task<void> set(bool on);

signals:
    void changed();

private:
    QCoro::Task<void> load();

    ProfilesEnv env_;
    const Clock* clock_;
    Time builtAt_;
    std::optional<ProfileViews> views_;
    bool failed_ = false;
    bool saving_ = false;
};

// The summary card the studio places in the profile header: the reel views, then the visits
// (or "on all your reels"), followers and following, and the week chart while views are on.
class ProfileViewsCard final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString firstLine READ firstLine NOTIFY changed)
    Q_PROPERTY(QString secondLine READ secondLine NOTIFY changed)
    Q_PROPERTY(bool showBars READ showBars NOTIFY changed)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)

public:
    struct Inputs {
        int64_t reelViews = 0;
        int64_t followers = 0;
        int64_t following = 0;
        std::optional<ProfileViews> views;
        std::function<void()> open;
    };

    ProfileViewsCard(ProfilesEnv env, Inputs inputs, QObject* parent = nullptr);
    ~ProfileViewsCard() override;

    void setInputs(Inputs inputs);
    QString firstLine() const;
    QString secondLine() const;
    bool showBars() const { return inputs_.views && inputs_.views->on; }
    QVariantList bars() const;
    QString accessibleLabel() const;

    Q_INVOKABLE void tap();

signals:
    void changed();

private:
    ProfilesEnv env_;
    Inputs inputs_;
};

// Pushes the profile-views page ("profileViews") and yields once it has gone.
QCoro::Task<void> openProfileViews(ProfilesEnv env);
