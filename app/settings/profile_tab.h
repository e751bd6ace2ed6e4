#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class SettingsDiscover;
struct PublicProfile;
class ShellL10n;
struct SettingsDiscoverMe;

// The profile tab: the creator studio when the account may post and has a public profile, else
// the settings home under the tab's title; progress only while the first load runs with nothing
// remembered for the client.
class ProfileTabModel : public QObject {
    Q_OBJECT
    // "studio", "progress" or "settings".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString settingsTip READ settingsTip CONSTANT)
    Q_PROPERTY(QString accountsTip READ accountsTip CONSTANT)
    Q_PROPERTY(QString activityBadge READ activityBadge NOTIFY changed)
    Q_PROPERTY(bool showAccounts READ showAccounts CONSTANT)
    Q_PROPERTY(QObject* home READ home CONSTANT)
    // The embedded studio while the view is "studio"; null otherwise or without a maker.
    Q_PROPERTY(QObject* studio READ studio NOTIFY changed)
public:
    struct Inputs {
        SettingsDiscover* discover = nullptr;
        std::function<int()> unseen;
        // Emits changed() when the unseen count changes.
        QObject* activity = nullptr;
        bool accountsScope = false;
        // Runs after every successful load with its record.
        std::function<void(const SettingsDiscoverMe&)> keepCallHoursInStep;
        std::function<void()> openActivity;
        std::function<void()> openSettings;
        std::function<void()> showAccounts;
        // Makes the settings home of the tab's settings view: with the studio entry, and the
        // reload to run after the studio was opened.
        std::function<QObject*(std::function<void()> reload, QObject* parent)> makeHome;
        // Makes the studio of a public profile, with the tab's reload for when it goes.
        std::function<QObject*(PublicProfile profile, std::function<void()> noProfile,
                               QObject* parent)>
            makeStudio;
        const ShellL10n* texts = nullptr;
    };

    explicit ProfileTabModel(Inputs inputs, QObject* parent = nullptr);
    ~ProfileTabModel() override;

    QString view() const;
    QString title() const;
    QString settingsTip() const;
    QString accountsTip() const;
    QString activityBadge() const;
    bool showAccounts() const { return in_.accountsScope; }
    QObject* home() const { return home_; }
    QObject* studio() const { return studio_; }

    // Starts a new load of the account's Discover record while the tab is shown.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openActivity();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void accounts();

signals:
    void changed();

private:
    // Makes the studio when the view turns to it and drops it when the view leaves it.
    void placeStudio();

    Inputs in_;
    QObject* home_ = nullptr;
    QPointer<QObject> studio_;
    bool loading_ = false;
    int round_ = 0;
};
