#pragma once

#include "profile/profile_messaging.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class ChatScreenEngine;
class ShareTargets;

// The signed-in home: four areas (chats, calls, reels, profile) and what each shows.
class HomeShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY changed)
    Q_PROPERTY(QStringList tabKeys READ tabKeys CONSTANT)
    Q_PROPERTY(QStringList tabLabels READ tabLabels CONSTANT)
    Q_PROPERTY(bool showAppBar READ showAppBar NOTIFY changed)
    Q_PROPERTY(bool showNavBar READ showNavBar NOTIFY changed)
    Q_PROPERTY(QString appBarTitle READ appBarTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString profileLabel READ profileLabel NOTIFY changed)
    // The running chat's tab; null shows the stand-in instead.
    Q_PROPERTY(QObject* chatTab READ chatTab NOTIFY changed)

public:
    enum Area { chats, calls, reels, profile };

    explicit HomeShellState(QString slot, QString label, QObject* parent = nullptr);
    ~HomeShellState() override;

    int index() const { return index_; }
    void setIndex(int index);
    QStringList tabKeys() const;
    QStringList tabLabels() const;
    // A screen opened from the chats tab owns the window: no app bar, no navigation bar.
    bool showAppBar() const { return (index_ == chats || index_ == calls) && !chatCovering(); }
    bool showNavBar() const { return !chatCovering(); }
    QString appBarTitle() const;
    QString emptyText() const;
    QString profileLabel() const { return label_; }
    void setLabel(const QString& label);
    QObject* chatTab() const { return chatTab_; }
    void setChatTab(QObject* tab);
    // With a running chat's engine the shell fills the process-wide hooks (share and profile
    // messaging); without one it empties those that still hold its own values.
    void bindChat(ChatScreenEngine* engine, ProfileMessaging messaging = {});
    ShareTargets* shareTargets() const { return shareTargets_.get(); }
    ProfileMessaging* profileMessaging() const { return profileMessaging_.get(); }

signals:
    void changed();

private:
    bool chatCovering() const;

    QString slot_;
    QString label_;
    int index_ = chats;
    QPointer<QObject> chatTab_;
    std::unique_ptr<ShareTargets> shareTargets_;
    std::unique_ptr<ProfileMessaging> profileMessaging_;
};

// "99+" past 99, nothing for zero or less.
QString badgeCount(int count);
