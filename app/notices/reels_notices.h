#pragma once

#include "notices/notice_action.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AppSettings;
class DiscoverApi;
class LocalNotices;
class Notices;

// Where a Discover notice leads.
struct ReelsTarget {
    QString kind; // live, reel, profile, wallet, studio, requests or activity
    QString id;
    QString extra;
    QString actingProfile;
    // Nothing until the Discover notices land.
    static std::optional<ReelsTarget> parse(const QString& text);
};

// Discover notice actions waiting for the home shell: handed to the attached handler, or queued
// (at most 10, the oldest dropped) and replayed when a handler attaches.
class ReelsInbox {
public:
    using Handler = std::function<void(const NoticeAction&)>;
    static constexpr int kMaxQueued = 10;

    void add(const NoticeAction& action);
    // Returns a token that names this handler for detach.
    int attach(Handler handler);
    // Forgets the handler only when it is the attached one.
    void detach(int token);
    qsizetype queued() const { return queue_.size(); }

private:
    Handler handler_;
    int token_ = 0;
    int nextToken_ = 0;
    QList<NoticeAction> queue_;
};
ReelsInbox& reelsInbox();

// The unseen counter of the current slot's Discover notices. One check runs at a time; a refresh
// asked meanwhile runs once more after it. Without a check (no Discover client yet) it stays 0.
class ReelsActivity : public QObject {
    Q_OBJECT
public:
    using Check = std::function<QCoro::Task<int>()>;
    using SettingsSource = std::function<AppSettings*()>;
    using NoticesSource = std::function<LocalNotices*()>;
    explicit ReelsActivity(QString slot, Check check = {}, QObject* parent = nullptr);
    // The counter of a slot's Discover client. The client has no notices to count until the
    // Discover subsystem lands, so it stays 0 unless a check is given.
    ReelsActivity(DiscoverApi& discover, SettingsSource settings, NoticesSource notices,
                  QString slot, QObject* parent = nullptr);

    void setCheck(Check check) { check_ = std::move(check); }

    int unseen() const { return unseen_; }
    QCoro::Task<void> refresh();
    void dispose() { disposed_ = true; }

signals:
    void changed();

private:
    QString slot_;
    Check check_;
    int unseen_ = 0;
    bool running_ = false;
    bool again_ = false;
    bool disposed_ = false;
};

// Shows the slot's Discover notices newer than its "reels_shown_up_to" and advances it. Until
// the Discover notices land there are none to show.
QCoro::Task<void> showNewReelsNotices(DiscoverApi& discover, Notices* notices,
                                      AppSettings& settings, QString slot);

// Full-screen ringing needs no permission on this desktop.
bool canRingFullScreen();
// Asks the lock-screen channel to open the full-screen notice settings; failures ignored.
QCoro::Task<void> openFullScreenSettings();
