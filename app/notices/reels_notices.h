#pragma once

#include "discover/notice_records.h"
#include "notices/notice_action.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class DiscoverApi;
class LocalNotices;
class Notices;
class ShellL10n;

// Where a Discover notice leads, and as whom to open it.
struct ReelsTarget {
    QString kind; // live, reel, profile, wallet, studio, requests or activity
    QString id;
    QString extra;
    QString actingProfile; // empty: the main profile
    // "reels:kind:id:extra", with ":profile" when one is set.
    QString encode() const;
    // Nothing for a text without the "reels:" start or with an empty kind; missing parts are
    // empty and parts past the fifth are ignored.
    static std::optional<ReelsTarget> parse(const QString& text);
    ReelsTarget forProfile(const std::optional<QString>& profile) const;
    friend bool operator==(const ReelsTarget&, const ReelsTarget&) = default;
};

// Notices of one kind and subject (a reel's likes, the new followers), newest first.
struct ReelsNoticeGroup {
    QString key;
    std::optional<QString> profileId; // both none for the acting profile
    std::optional<QString> handle;
    QList<ReelsNotice> notices;
    QString kind() const { return notices.first().kind; }
    // Distinct actors (by handle) after the first.
    int others() const;
};

struct ReelsCheck {
    QList<ReelsNoticeGroup> groups;
    int64_t newest = 0;
    int64_t unseen = 0;
};

QList<ReelsNoticeGroup> groupReelsNotices(const QList<ReelsNotice>& notices,
                                          const QString& keyPrefix,
                                          const std::optional<QString>& handle,
                                          const std::optional<QString>& profileId);
ReelsTarget reelsTargetOf(const ReelsNotice& notice);
QString reelsText(const ShellL10n& shell, const QString& kind, const QString& name, int others,
                  int64_t coins, const QString& gift);
QString reelsGroupText(const ShellL10n& shell, const ReelsNoticeGroup& group);
// The notices of every public profile of the account newer than the cursor, grouped, newest
// group first. A failure of the acting profile's pages is raised; another profile's drops it.
QCoro::Task<ReelsCheck> checkReelsNotices(DiscoverApi& discover, int64_t shownUpTo, Time now);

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
    // The counter of a slot's Discover client: each check raises the new notices (unless the
    // window is on screen) and reads the unseen count; a switch of acting profile checks again.
    ReelsActivity(DiscoverApi& discover, SettingsSource settings, NoticesSource notices,
                  QString slot, QObject* parent = nullptr);

    void setCheck(Check check) { check_ = std::move(check); }
    // What a running check must outlive the activity with (the shell's client).
    void keepWhileChecking(std::shared_ptr<const void> kept) {
        keepWhileChecking_ = std::move(kept);
    }
    // Whether the app is in front: then the check raises no notices.
    std::function<bool()> onScreen;

    int unseen() const { return unseen_; }
    QCoro::Task<void> refresh();
    // The activity list showed notices up to this id.
    QCoro::Task<void> seen(int64_t newestId);
    void dispose();

signals:
    void changed();

private:
    void setUnseen(int count);

    QString slot_;
    Check check_;
    std::shared_ptr<const void> keepWhileChecking_;
    DiscoverApi* discover_ = nullptr;
    SettingsSource settings_;
    QMetaObject::Connection profileSwitch_;
    int unseen_ = 0;
    bool running_ = false;
    bool again_ = false;
    bool disposed_ = false;
};

// Raises one notice per new group, oldest first, and moves the slot's "reels_shown_up_to" to
// the newest notice fetched; yields the server's unseen count.
QCoro::Task<int64_t> showNewReelsNotices(DiscoverApi& discover, Notices* notices,
                                         AppSettings& settings, QString slot, bool show = true);

// Full-screen ringing needs no permission on this desktop.
bool canRingFullScreen();
// Asks the lock-screen channel to open the full-screen notice settings; failures ignored.
QCoro::Task<void> openFullScreenSettings();
